// The real program on a private Xvfb, driven only by X events from its first
// page to Finish: copied into a program folder with LARKSPAN.INI, an Outlook
// CSV export and the demo Larkspan database, it is clicked and typed through
// the seven pages; then the address book and the mapping file are checked.
// Each step waits until the window shows the state the step leads to (a page's
// heading, a button on or off, a message box gone), compared pixel by pixel
// with the same window rendered headless, before the next click goes; a slow
// program makes the drive slower, and one that never gets there fails it.
// It runs in local mode and, through the tarn-server program on loopback, in
// remote mode.  Under CI (the CI variable set) a missing Xvfb fails the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/wizard_server_test_support.h"
#include "app/wizard_test_support.h"
#include "platform/gui/window_manager.h"
#include "ui/check_box.h"
#include "ui/check_list.h"
#include "ui/edit.h"

// Last: the X headers define macros that clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/gui/xvfb_server_test.h"

extern char** environ;

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

// How long one step of the drive may take: the program on a loaded machine,
// under the sanitizers, is slow, and a step that ends later only makes the
// test slower.  A step that never ends fails the test.
constexpr int kStepSeconds = 120;

// A top-level window of that title, or 0.
Window FindWindow(Display* d, const std::string& title) {
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent_return, &children, &count)) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Polls until the condition holds or the step's time is up.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + std::chrono::seconds(kStepSeconds);
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Window WaitForWindow(Display* d, const std::string& title) {
  Window found = 0;
  WaitFor([&] { return (found = FindWindow(d, title)) != 0; });
  return found;
}

bool WaitGone(Display* d, const std::string& title) {
  return WaitFor([&] { return FindWindow(d, title) == 0; });
}

// Button events, taken in the order sent.  The program hits the control at
// that point when it reads them, as it does a user's click: the drive sends
// one only once the window shows the state the click is meant for.
void SendButton(Display* d, Window w, int x, int y) {
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = d;
    ev.xbutton.window = w;
    ev.xbutton.root = DefaultRootWindow(d);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    XSendEvent(d, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
  }
  XFlush(d);
}

void SendKey(Display* d, Window w, KeySym sym, unsigned state = 0) {
  for (int type : {KeyPress, KeyRelease}) {
    XEvent ev{};
    ev.xkey.type = type;
    ev.xkey.display = d;
    ev.xkey.window = w;
    ev.xkey.root = DefaultRootWindow(d);
    ev.xkey.keycode = XKeysymToKeycode(d, sym);
    ev.xkey.state = state;
    ev.xkey.same_screen = True;
    XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
  }
  XFlush(d);
}

void TypeText(Display* d, Window w, const std::string& text) {
  for (char c : text) {
    const bool upper = c >= 'A' && c <= 'Z';
    SendKey(d, w, XStringToKeysym(std::string(1, upper ? static_cast<char>(c - 'A' + 'a') : c).c_str()),
            upper ? ShiftMask : 0);
  }
}

// Part of the wizard window as a step leaves it: points of its client area
// and the colours they must show.
struct Look {
  std::string name;
  std::vector<std::pair<gui::TPoint, gui::COLORREF>> pixels;
};

// The window's pixels as the X server holds them now.
class WindowImage {
 public:
  WindowImage(Display* d, Window w) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, w, &attributes))
      image_ = XGetImage(d, w, 0, 0, static_cast<unsigned>(attributes.width),
                         static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  }
  ~WindowImage() {
    if (image_ != nullptr) XDestroyImage(image_);
  }
  WindowImage(const WindowImage&) = delete;
  WindowImage& operator=(const WindowImage&) = delete;

  // True when every pixel of the look shows.  A look without pixels tells
  // nothing and never counts as shown.
  bool Shows(const Look& look) const {
    if (image_ == nullptr || look.pixels.empty()) return false;
    for (const auto& [p, colour] : look.pixels) {
      if (p.X >= image_->width || p.Y >= image_->height) return false;
      const unsigned long x = XGetPixel(image_, p.X, p.Y);
      if (gui::RGB((x >> 16) & 0xFF, (x >> 8) & 0xFF, x & 0xFF) != colour) return false;
    }
    return true;
  }

 private:
  XImage* image_ = nullptr;
};

// Waits until the window shows all the looks at once.
testing::AssertionResult WaitUntilShown(Display* d, Window w, std::initializer_list<const Look*> looks) {
  const auto all_shown = [&] {
    const WindowImage now(d, w);
    for (const Look* look : looks)
      if (!now.Shows(*look)) return false;
    return true;
  };
  if (WaitFor(all_shown)) return testing::AssertionSuccess();
  const WindowImage last(d, w);
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "the window never showed";
  for (const Look* look : looks) failure << " [" << look->name << (last.Shows(*look) ? "" : ": not shown") << "]";
  return failure;
}

// The wizard window built headless, as the program builds it: where its
// controls are, and how it looks after each step (a page's heading, a
// button's caption drawn enabled or disabled).
class Layout {
 public:
  Layout() {
    gui::THeadlessBackend backend;
    gui::TApplication application(&backend);
    auto* form = application.CreateForm<TfrmMain>();
    form->Show();
    application.ProcessMessages();
    const auto at = [&](gui::TControl* c) { return form->ScreenToClient(c->ClientToScreen({0, 0})); };
    for (gui::TControl* c : std::vector<gui::TControl*>{
             form->btnNext, form->btnFinish, form->edtUsername, form->edtPassword, form->btnLogin,
             form->btnDownloadFromOutlook, form->btnCheckAll, form->btnImportData, form->chkUpdateable}) {
      const gui::TPoint p = at(c);
      centres_[c->Name()] = {p.X + 8, p.Y + c->Height() / 2};
    }
    // The heading's row as far as the picture on the header's right.
    const gui::TPoint heading = at(form->lblHeading);
    const gui::TRect row{heading.X, heading.Y, at(form->imgInfo).X, heading.Y + form->lblHeading->Height()};
    for (const char* caption : {"Introduction", "Login", "Retrieve Outlook Contacts", "Select Outlook Contacts",
                                "Field Mapping", "Import Selected Outlook Contacts", "Finished"}) {
      form->lblHeading->SetCaption(caption);
      application.ProcessMessages();
      const gui::TBitmap shown = gui::RenderWindow(form);
      Look& look = headings_[caption];
      look.name = std::string("the heading \"") + caption + "\"";
      for (int y = row.Top; y < row.Bottom; ++y)
        for (int x = row.Left; x < row.Right; ++x) look.pixels.push_back({{x, y}, shown.Pixels().Get(x, y)});
    }
    // The select page shows Check All.
    form->nbWizard->SetActivePage(form->tabSelectContacts);
    for (gui::TControl* c : std::vector<gui::TControl*>{form->btnNext, form->btnFinish, form->btnCheckAll}) {
      // Off first: that takes the focus away, whose frame is no part of
      // the caption.
      c->SetEnabled(false);
      application.ProcessMessages();
      const gui::TBitmap off = gui::RenderWindow(form);
      c->SetEnabled(true);
      application.ProcessMessages();
      const gui::TBitmap on = gui::RenderWindow(form);
      // An enabled caption is drawn in the button text colour, a disabled one
      // embossed in shadow and highlight; the pixels that tell them apart do
      // not change with focus or the mouse over the button.
      const gui::COLORREF text = gui::ColorToRGB(gui::clBtnText), shadow = gui::ColorToRGB(gui::clBtnShadow);
      Look& enabled = enabled_[c->Name()];
      Look& disabled = disabled_[c->Name()];
      enabled.name = c->Name() + " enabled";
      disabled.name = c->Name() + " disabled";
      const gui::TPoint origin = at(c);
      for (int y = origin.Y; y < origin.Y + c->Height(); ++y)
        for (int x = origin.X; x < origin.X + c->Width(); ++x) {
          const gui::COLORREF a = on.Pixels().Get(x, y), b = off.Pixels().Get(x, y);
          if (a == text && b != text) enabled.pixels.push_back({{x, y}, a});
          if (b == shadow && a != shadow) disabled.pixels.push_back({{x, y}, b});
        }
    }
  }
  gui::TPoint operator[](const std::string& name) const { return centres_.at(name); }
  const Look& Heading(const std::string& caption) const { return headings_.at(caption); }
  const Look& Enabled(const std::string& name) const { return enabled_.at(name); }
  const Look& Disabled(const std::string& name) const { return disabled_.at(name); }

 private:
  std::map<std::string, gui::TPoint> centres_;
  std::map<std::string, Look> headings_, enabled_, disabled_;
};

class Program {
 public:
  bool Start(const std::string& path, const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string s = *e;
      if (s.rfind("DISPLAY=", 0) != 0 && s.rfind("FERROVANE_CONTACTS=", 0) != 0) env.push_back(s);
    }
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {path.c_str(), nullptr};
    return posix_spawn(&pid_, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), envp.data()) == 0;
  }
  // The exit status once the program ends within a step's time, else -1.
  int WaitExit() {
    int status = -1;
    WaitFor([&] {
      int ended = 0;
      if (waitpid(pid_, &ended, WNOHANG) != pid_) return false;
      pid_ = 0;
      status = ended;
      return true;
    });
    return status;
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

 private:
  pid_t pid_ = 0;
};

constexpr const char* kExport =
    "\"First Name\",\"Last Name\",\"Title\",\"Company\",\"Job Title\",\"Business Street\",\"Business City\","
    "\"Business Postal Code\",\"Business Country/Region\",\"Business Phone\",\"Mobile Phone\","
    "\"E-mail Address\"\r\n"
    "\"Ann\",\"Lee\",\"Ms.\",\"Acme Ltd\",\"Buyer\",\"1 Elm St\",\"Oslo\",\"0150\",\"Norway\",\"+47 555 0101\","
    "\"+47 555 0102\",\"ann@acme.example\"\r\n"
    "\"Bo\",\"Chen\",,,\"Engineer\",,,,,\"+1 555 0199\",,\r\n";

class WizardEndToEnd : public test_support::WizardFixture {
 protected:
  // The program copied into the program folder beside the export, an
  // address-book entry the import updates, then the program started on the
  // X server and clicked and typed through the seven pages to Finish; it
  // must end by itself with status 0.
  void DriveToFinish(const gui::TXvfbTestServer& server) {
    const std::string program = folder() + "ferrovane";
    std::filesystem::copy_file(FERROVANE_PROGRAM, program);
    test_support::WriteFile(folder() + "OutlookContacts.csv", kExport);
    LarkspanQuery("INSERT INTO AddressBook (Name, Telephone, Address2) VALUES ('BO CHEN', 'old', 'kept')", false);
    database_.reset();
    session_.reset();
    const Layout at;

    Display* d = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(d, nullptr);
    // A key release sent to a message box that its press closed finds no
    // window, and the image of a window not yet mapped cannot be read; that
    // is no reason to stop.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    struct CloseDisplay {
      Display* d;
      ~CloseDisplay() { XCloseDisplay(d); }
    } close_display{d};
    Program run;
    ASSERT_TRUE(run.Start(program, server.Name()));
    const Window w = WaitForWindow(d, "Ferrovane for Larkspan");
    ASSERT_NE(w, 0u);
    auto click = [&](const char* name) { SendButton(d, w, at[name].X, at[name].Y); };
    auto shown = [&](std::initializer_list<const Look*> looks) { return WaitUntilShown(d, w, looks); };
    // Answers the message box of that title with Enter.  The program reads
    // the key in the box's own message loop, so it may go as soon as the box
    // exists.
    auto answer = [&](const char* title) {
      const Window box = WaitForWindow(d, title);
      if (box == 0) return testing::AssertionFailure() << "no box \"" << title << "\"";
      SendKey(d, box, XK_Return);
      if (!WaitGone(d, title)) return testing::AssertionFailure() << "the box \"" << title << "\" stays";
      return testing::AssertionSuccess();
    };

    ASSERT_TRUE(shown({&at.Heading("Introduction"), &at.Enabled("btnNext")}));
    // The looks tell a page and a state from the others.
    {
      const WindowImage intro(d, w);
      ASSERT_FALSE(intro.Shows(at.Heading("Login")));
      ASSERT_FALSE(intro.Shows(at.Disabled("btnNext")));
    }
    click("btnNext");
    // Next stays off on the login page until a login succeeds.
    ASSERT_TRUE(shown({&at.Heading("Login"), &at.Disabled("btnNext")}));
    click("edtUsername");
    TypeText(d, w, "admin");
    click("edtPassword");
    TypeText(d, w, kDemoPassword);
    SendKey(d, w, XK_Return);  // Login is the default button
    ASSERT_TRUE(shown({&at.Enabled("btnNext")})) << "the login";
    click("btnNext");
    ASSERT_TRUE(shown({&at.Heading("Retrieve Outlook Contacts")}));
    click("btnDownloadFromOutlook");
    ASSERT_TRUE(answer("Information"));  // "Contact download has been completed."
    click("btnNext");
    // The list has loaded: Check All is back on, Next off until a tick.
    ASSERT_TRUE(shown({&at.Heading("Select Outlook Contacts"), &at.Enabled("btnCheckAll"), &at.Disabled("btnNext")}));
    click("btnCheckAll");
    ASSERT_TRUE(shown({&at.Enabled("btnNext")})) << "the ticks";
    click("btnNext");
    ASSERT_TRUE(shown({&at.Heading("Field Mapping"), &at.Enabled("btnNext")}));
    click("btnNext");  // the mapping as it stands
    ASSERT_TRUE(shown({&at.Heading("Import Selected Outlook Contacts")}));
    click("chkUpdateable");
    click("btnImportData");
    ASSERT_TRUE(answer("Information"));  // "Import of Outlook contacts has been completed"
    ASSERT_TRUE(shown({&at.Heading("Finished"), &at.Enabled("btnFinish")}));
    click("btnFinish");
    const int status = run.WaitExit();
    ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  // The address book and the mapping file as the run leaves them.
  void CheckImported() {
    struct Row {
      std::string name, title, position, from, address1, address2, city, postcode, country, telephone, mobile, email;
      int created_by;
      bool can_update, is_private;
    };
    std::vector<Row> rows;
    auto q = LarkspanQuery("SELECT * FROM AddressBook ORDER BY AddressID");
    for (q->First(); !q->Eof(); q->Next()) {
      auto s = [&](const char* c) { return q->FieldByName(c)->AsString(); };
      rows.push_back({s("Name"), s("Title"), s("Position"), s("From"), s("Address1"), s("Address2"), s("City"),
                      s("PostCode"), s("Country"), s("Telephone"), s("Mobile"), s("Email"),
                      q->FieldByName("CreatedBy")->AsInteger(), q->FieldByName("CanUpdate")->AsBoolean(),
                      q->FieldByName("Private")->AsBoolean()});
    }
    ASSERT_EQ(rows.size(), 2u);
    const Row& bo = rows[0];
    EXPECT_EQ(bo.name, "Bo Chen");
    EXPECT_EQ(bo.position, "Engineer");
    EXPECT_EQ(bo.telephone, "+1 555 0199");
    EXPECT_EQ(bo.address2, "kept");
    EXPECT_EQ(bo.created_by, 1);
    EXPECT_TRUE(bo.can_update);
    EXPECT_FALSE(bo.is_private);
    const Row& ann = rows[1];
    EXPECT_EQ(ann.name, "Ms. Ann Lee");
    EXPECT_EQ(ann.title, "Ms.");
    EXPECT_EQ(ann.position, "Buyer");
    EXPECT_EQ(ann.from, "Acme Ltd");
    EXPECT_EQ(ann.address1, "1 Elm St");
    EXPECT_EQ(ann.address2, "");
    EXPECT_EQ(ann.city, "Oslo");
    EXPECT_EQ(ann.postcode, "0150");
    EXPECT_EQ(ann.country, "Norway");
    EXPECT_EQ(ann.telephone, "+47 555 0101");
    EXPECT_EQ(ann.mobile, "+47 555 0102");
    EXPECT_EQ(ann.email, "ann@acme.example");
    EXPECT_EQ(ann.created_by, 1);
    EXPECT_TRUE(ann.can_update);

    const std::string mapping = test_support::ReadFile(folder() + "OutlookSettings.ini");
    for (const char* line : {"Address1=2", "AltPhone=0", "PostalAddress1=6", "HomeEmail=2", "Website=1",
                             "HomeWebsite=1", "Private=0", "Updateable=1", "AddOnly=0"})
      EXPECT_NE(mapping.find(std::string(line) + "\r\n"), std::string::npos) << line << "\n" << mapping;
  }
};

TEST_F(WizardEndToEnd, SevenPagesToFinishByXEvents) {
  gui::TXvfbTestServer x;
  if (!x.Start()) {
    if (std::getenv("CI") != nullptr) FAIL() << "Xvfb is not available";
    GTEST_SKIP() << "Xvfb is not available";
  }
  DriveToFinish(x);
  if (HasFatalFailure()) return;
  CheckImported();
}

// ConnectionMode 1: the same run against the project's server, which
// publishes the demo database; the files it leaves are checked as above.
TEST_F(WizardEndToEnd, SevenPagesToFinishByXEventsThroughTheServer) {
  gui::TXvfbTestServer x;
  if (!x.Start()) {
    if (std::getenv("CI") != nullptr) FAIL() << "Xvfb is not available";
    GTEST_SKIP() << "Xvfb is not available";
  }
  rtl::test_support::ScratchFolder server_folder;
  {
    test_support::TServerProcess server(server_folder.Path());
    ASSERT_TRUE(server.Listening());
    ASSERT_TRUE(server.PublishLarkspan(folder() + "Data", kRemoteDatabase, kRemoteUser, kRemotePassword));
    test_support::WriteFile(folder() + "LARKSPAN.INI", server.LarkspanIni());
    DriveToFinish(x);
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = server.Log();
    EXPECT_NE(log.find(std::string("\t") + kRemoteUser + "\tREQUEST_LOGIN\tLogin"), std::string::npos)
        << "the wizard logged in on the server";
    if (HasFailure()) ADD_FAILURE() << "The server's log:\n" << log;
  }
  if (HasFatalFailure()) return;
  CheckImported();
}

}  // namespace
}  // namespace app
