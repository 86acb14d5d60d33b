// The X11 back end against a private Xvfb server: a form shown in an X window
// must look exactly like the headless render of the same form.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/backend_x11.h"
#include "platform/gui/button.h"
#include "platform/gui/combo_box.h"
#include "platform/gui/dc.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/hint_window.h"
#include "platform/gui/popup_menu.h"
#include "platform/gui/window_manager.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/gui/xvfb_server_test.h"

// Runs the GUI layer inside a private X server and checks the outcome through Xlib, as another
// client or a window manager would see it. The tests cover pixels, mouse input, resolution, lock
// keys, window manager hints, modal ownership and override-redirect popups. X answers
// asynchronously, so tests poll with a time limit instead of checking once, and each is skipped
// when the server cannot start. The back end must exist before the TApplication that uses it and
// outlive it.
extern char** environ;

namespace gui {
namespace {

using XvfbServer = TXvfbTestServer;

// A sample control that puts a sunken frame, a solid fill, a curve and wrapped text into one
// picture, so that the comparison covers several kinds of drawing.
class TPainted : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void CreateParams(TCreateParams& p) override {
    TCustomControl::CreateParams(p);
    p.ExStyle |= WS_EX_CLIENTEDGE;
  }
  void Paint() override {
    TCanvas* c = Canvas();
    c->Brush()->SetColor(clWindow);
    c->FillRect(ClientRect());
    c->Pen()->SetColor(clNavy);
    c->Brush()->SetColor(clYellow);
    c->Ellipse(5, 5, 60, 40);
    c->Font()->SetName("Arial");
    c->Font()->SetHeight(-13);
    // Set after the ellipse, which needs the solid yellow brush; a clear brush lets the text be
    // drawn without a filled background.
    c->Brush()->SetStyle(bsClear);
    // The 300 by 120 control loses 2 pixels on each side to its frame, leaving a client area of
    // 296 by 116. The text rectangle is therefore 65, 5, 291, 111, to the right of the ellipse.
    TRect r = Rect(65, 5, ClientWidth() - 5, ClientHeight() - 5);
    DrawText(c->Handle(), "Ferrovane imports your &contacts into Larkspan.", &r, DT_WORDBREAK);
  }
};

// Builds the same form for either back end and leaves showing it to the caller. Cancel is added
// last, and the click test relies on that.
TForm* BuildForm(TApplication* app) {
  auto* form = app->CreateForm<TForm>();
  form->SetBounds(40, 30, 320, 200);
  form->SetCaption("Xvfb test");
  auto* painted = new TPainted(form);
  painted->SetParent(form);
  painted->SetBounds(10, 10, 300, 120);
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetBounds(150, 150, 75, 25);
  ok->SetCaption("OK");
  ok->SetDefault(true);
  auto* cancel = new TButton(form);
  cancel->SetParent(form);
  cancel->SetBounds(235, 150, 75, 25);
  cancel->SetCaption("Cancel");
  return form;
}

TEST(X11Backend, FormUnderXvfbEqualsItsHeadlessRender) {
  XvfbServer server;
  if (!server.Start("800x600x24")) GTEST_SKIP() << "Xvfb is not available";

  TBitmap expected;
  {
    // The headless application ends with this block, because the window manager is a single object
    // with one back end pointer and the X11 application needs it next. Only the bitmap is carried
    // over.
    THeadlessBackend headless;
    TApplication app(&headless);
    TForm* form = BuildForm(&app);
    form->Show();
    expected = RenderWindow(form);
  }

  TX11Backend x11(server.Name());
  TApplication app(&x11);
  TForm* form = BuildForm(&app);
  form->Show();
  EXPECT_EQ(DifferingPixelsUnderX(x11, app, form, expected), 0);
  auto* d = static_cast<Display*>(x11.NativeDisplay());
  // The picture is not trivially uniform.
  EXPECT_NE(expected.Pixels().Get(0, 0), expected.Pixels().Get(40, 30));

  // Input through X reaches the controls: a click on Cancel arrives as a click.
  auto* cancel = dynamic_cast<TButton*>(form->Controls(form->ControlCount() - 1));
  // Windowed controls are listed in the order of insertion, so the last index is Cancel. Null here
  // means that the last child is no longer a button.
  ASSERT_NE(cancel, nullptr);
  int clicks = 0;
  cancel->OnClick = [&](TObject*) { ++clicks; };
  Window w = x11.NativeWindow(form);
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = d;
    ev.xbutton.window = w;
    // Coordinates are relative to the form's X window. Cancel covers 235 to 310 across and 150 to
    // 175 down, so 240, 160 falls inside it.
    ev.xbutton.x = 240;
    ev.xbutton.y = 160;
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    // The server passes a sent event to the clients that selected the given mask on the window, so
    // press and release each need their own.
    XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
  }
  XFlush(d);
  // Waits at most 200 times 25 ms, about five seconds, and stops at the first click.
  for (int i = 0; i < 200 && clicks == 0; ++i) {
    x11.WaitForInput(25);
    app.ProcessMessages();
  }
  EXPECT_EQ(clicks, 1);
}

TEST(X11Backend, DotsPerInchComeFromXftDpiElseTheScreensSize) {
  {
    XvfbServer server;
    if (!server.Start("800x600x24")) GTEST_SKIP() << "Xvfb is not available";
    TX11Backend x11(server.Name());
    EXPECT_EQ(x11.PixelsPerInch(), 96);
  }
  XvfbServer server;
  if (!server.Start("960x600x24", 144)) GTEST_SKIP() << "Xvfb is not available";
  {
    TX11Backend x11(server.Name());
    EXPECT_EQ(x11.PixelsPerInch(), 144) << "from the screen's millimetres";
    TApplication app(&x11);
    TBitmap b(2, 2, pf24bit);
    // A memory bitmap has no window, yet its DC must report the resolution of the application's
    // back end.
    EXPECT_EQ(GetDeviceCaps(b.Canvas()->Handle(), LOGPIXELSY), 144);
  }
  // The desktop's Xft.dpi resource wins over the screen's size.
  Display* d = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(d, nullptr);
  // An unrelated entry comes first, so the value has to be found by name and not by position.
  const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t120\n";
  // Xlib reads this root window property when a display is opened, so it must be in place before
  // the next back end connects.
  XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(d, False);
  XCloseDisplay(d);
  TX11Backend x11(server.Name());
  // The server still reports a size that means 144, so 120 can only have come from the resource.
  EXPECT_EQ(x11.PixelsPerInch(), 120);
}

}  // namespace
TEST(X11Backend, LockKeysAreReadFromTheServer) {
  XvfbServer server;
  if (!server.Start("640x480x24")) GTEST_SKIP() << "Xvfb is not available";
  // Caps Lock turned on by another client before the program starts.
  Display* other = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(other, nullptr);
  // The first mask selects the modifiers to change and the second gives their new state, so Caps
  // Lock is locked here and, with 0, released further down.
  XkbLockModifiers(other, XkbUseCoreKbd, LockMask, LockMask);
  XSync(other, False);
  // Key states live in the shared window manager. Clearing them ensures that a toggle seen below
  // comes from the server and not from an earlier test.
  TWindowManager::Instance().ResetKeys();
  {
    TX11Backend x11(server.Name());
    // Virtual key 0x14 is Caps Lock and bit 1 is its toggle. No messages are pumped in between, so
    // the state must be read while the back end is constructed.
    EXPECT_EQ(GetKeyState(0x14) & 1, 1);
  }
  XkbLockModifiers(other, XkbUseCoreKbd, LockMask, 0);
  XSync(other, False);
  {
    TX11Backend x11(server.Name());
    // The toggle set by the first back end was not reset in between, so the second one has to
    // clear it itself.
    EXPECT_EQ(GetKeyState(0x14) & 1, 0);
  }
  XCloseDisplay(other);
  // Leaves no toggles behind for tests that run later in the same process.
  TWindowManager::Instance().ResetKeys();
}

}  // namespace gui

namespace gui {
namespace {

// Runs the X event loop until done() holds or five seconds of polling pass.
template <class Pred>
bool PumpUntil(TX11Backend& x11, TApplication& app, Pred done) {
  for (int i = 0; i < 200 && !done(); ++i) {
    app.ProcessMessages();
    x11.WaitForInput(25);
  }
  // Input that arrived during the last wait is handled before the final verdict. The predicate is
  // called repeatedly, so it must not depend on being asked only once.
  app.ProcessMessages();
  return done();
}

// Imitates a window manager's close button: a WM_PROTOCOLS client message whose first value is the
// WM_DELETE_WINDOW atom.
void SendClose(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = d;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  // With an empty event mask the message goes to the client that created the window, whatever
  // events it selected.
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

// Returns the five fields in the order flags, functions, decorations, input mode and status, or an
// empty vector when the property is not set.
std::vector<long> MotifHints(Display* d, Window w) {
  Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(d, w, motif, 0, 5, False, motif, &type, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands back 32-bit property items as an array of long, even where long has 64 bits, so
    // the data is read as long.
    auto* v = reinterpret_cast<long*>(data);
    out.assign(v, v + count);
    XFree(data);
  }
  return out;
}

// A private X server with the application on it and its main form, a
// single-border form not yet shown.
class X11MainForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running, but TearDown still runs; it then resets null
    // pointers, which does nothing.
    if (!server.Start("800x600x24")) GTEST_SKIP() << "Xvfb is not available";
    x11 = std::make_unique<TX11Backend>(server.Name());
    application = std::make_unique<TApplication>(x11.get());
    d = static_cast<Display*>(x11->NativeDisplay());
    main = application->CreateForm<TForm>();
    main->SetBorderStyle(bsSingleForm);
  }
  void TearDown() override {
    // The application holds a pointer to the back end, so it has to go first.
    application.reset();
    x11.reset();
  }
  // Declared first and therefore destroyed last, so the server outlives the connection to it.
  XvfbServer server;
  std::unique_ptr<TX11Backend> x11;
  std::unique_ptr<TApplication> application;
  Display* d = nullptr;
  TForm* main = nullptr;
};

TEST_F(X11MainForm, WindowManagerHintsKeepFixedFormsPlacedAndModalFormsOwned) {
  TX11Backend& x11 = *this->x11;
  TApplication& app = *application;
  main->SetPosition(poScreenCenter);
  main->SetBounds(0, 0, 300, 200);
  main->Show();
  ASSERT_TRUE(PumpUntil(x11, app, [&] { return x11.Exposed(main); }));
  Window mw = x11.NativeWindow(main);

  // Centred, with equal minimum and maximum sizes.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(d, mw, &hints, &supplied));
  // Centring replaces the 0, 0 given above: (800 - 300) / 2 is 250 and (600 - 200) / 2 is 200.
  EXPECT_EQ(hints.x, 250);
  EXPECT_EQ(hints.y, 200);
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, 300);
  EXPECT_EQ(hints.max_width, 300);
  EXPECT_EQ(hints.min_height, 200);
  EXPECT_EQ(hints.max_height, 200);
  // Functions: move (4), minimise (8) and close (32); no resize, no maximise.
  EXPECT_EQ(MotifHints(d, mw), (std::vector<long>{1, 4 | 8 | 32, 0, 0, 0}));

  // A resize from outside is answered by asking for the fixed size again.
  XResizeWindow(d, mw, 500, 400);
  XFlush(d);
  // The size is asked from the server, since the correction is only a request until the server
  // carries it out.
  EXPECT_TRUE(PumpUntil(x11, app, [&] {
    XWindowAttributes a{};
    XGetWindowAttributes(d, mw, &a);
    return a.width == 300 && a.height == 200;
  }));
  // The form itself must not have taken over the 500 by 400 it was given from outside.
  EXPECT_EQ(main->Width(), 300);
  EXPECT_EQ(main->Height(), 200);

  // A modal dialog belongs to the main form; while it runs, the main form's
  // close button does nothing.
  TForm dialog(nullptr);
  dialog.SetBorderStyle(bsDialog);
  dialog.SetBounds(0, 0, 200, 100);
  Window owner = 0;
  // Both start at the opposite of what is expected, so the checks fail if OnShow never runs.
  bool terminated_during = true, main_visible_during = false;
  // ShowModal does not return until the dialog closes, so everything that must happen while it is
  // open is done from this handler.
  dialog.OnShow = [&](TObject*) {
    XGetTransientForHint(d, x11.NativeWindow(&dialog), &owner);
    SendClose(d, mw);
    XSync(d, False);  // the close message is now queued
    x11.WaitForInput(0);
    app.ProcessMessages();
    terminated_during = app.Terminated();
    main_visible_during = main->Visible();
    PostMessage(&dialog, WM_CLOSE, 0, 0);  // closes the dialog once its loop runs
  };
  // Closing the dialog through WM_CLOSE, without pressing a button, ends the modal loop with
  // mrCancel.
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(owner, mw);
  EXPECT_FALSE(terminated_during);
  EXPECT_TRUE(main_visible_during);

  // Enabled again, the main form closes (and the program ends) as before.
  SendClose(d, mw);
  // The same message now ends the program, which shows that the open dialog was what held it back
  // before.
  EXPECT_TRUE(PumpUntil(x11, app, [&] { return app.Terminated(); }));
}

// The override-redirect flag of every viewable top-level window but skip.
std::vector<bool> ShownWindowsRedirect(Display* d, Window skip) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<bool> out;
  // Top-level X windows are children of the root window. The list belongs to the caller and is
  // released with XFree below.
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (children[i] == skip || !XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    // One entry is added for each window, so the length of the result also tells how many are
    // shown.
    out.push_back(a.override_redirect == True);
  }
  if (children) XFree(children);
  return out;
}

TEST_F(X11MainForm, DropDownListsMenusAndHintsAreLeftAloneByTheWindowManager) {
  TX11Backend& x11 = *this->x11;
  TApplication& app = *application;
  main->SetBounds(20, 20, 300, 200);
  auto* combo = new TComboBox(main);
  combo->SetParent(main);
  combo->SetBounds(10, 10, 150, 21);
  combo->Items()->Add("Business Address Street");
  combo->Items()->Add("Home Address Street");
  main->Show();
  ASSERT_TRUE(PumpUntil(x11, app, [&] { return x11.Exposed(main); }));
  const Window mw = x11.NativeWindow(main);
  // Comparing with this single entry checks two things at once: exactly one other window is
  // visible, and it is override-redirect.
  const std::vector<bool> one_redirected{true};

  // The combo box's drop-down list.
  combo->SetDroppedDown(true);
  EXPECT_TRUE(PumpUntil(x11, app, [&] { return !ShownWindowsRedirect(d, mw).empty(); }));
  EXPECT_EQ(ShownWindowsRedirect(d, mw), one_redirected) << "the drop-down list";
  combo->SetDroppedDown(false);
  // The list must be gone before the next part, or the hint would be counted together with it.
  EXPECT_TRUE(PumpUntil(x11, app, [&] { return ShownWindowsRedirect(d, mw).empty(); }));

  // A hint.
  {
    THintWindow hint(nullptr);
    hint.ActivateHint(Rect(60, 60, 200, 80), "Imported contacts are private");
    EXPECT_TRUE(PumpUntil(x11, app, [&] { return !ShownWindowsRedirect(d, mw).empty(); }));
    EXPECT_EQ(ShownWindowsRedirect(d, mw), one_redirected) << "the hint";
    hint.ReleaseHint();
  }
  EXPECT_TRUE(PumpUntil(x11, app, [&] { return ShownWindowsRedirect(d, mw).empty(); }));

  // A popup menu, looked at from inside its own loop and closed with Escape.
  TPopupMenu menu(nullptr);
  auto* item = new TMenuItem(&menu);
  item->SetCaption("Check all");
  menu.Items()->Add(item);
  std::vector<bool> menu_windows;
  int idle = 0;
  // Popup runs its own loop until the menu closes, so the idle handler is the only place to look
  // at the open menu.
  app.OnIdle = [&](TObject*, bool& done) {
    XSync(d, False);
    menu_windows = ShownWindowsRedirect(d, mw);
    // Escape is sent once the menu is seen, or after 200 idle calls so that a menu that never
    // appears cannot hang the test; menu_windows is then empty and the check fails.
    if (!menu_windows.empty() || ++idle > 200) app.Key(VK_ESCAPE, true);
    // Asks for further idle calls; otherwise the loop could sleep before the menu's window is
    // visible.
    done = false;
  };
  menu.Popup(80, 80);
  // The handler refers to local variables, while the application lives on until TearDown, so it is
  // removed here.
  app.OnIdle = nullptr;
  EXPECT_EQ(menu_windows, one_redirected) << "the popup menu";
}

}  // namespace
}  // namespace gui
