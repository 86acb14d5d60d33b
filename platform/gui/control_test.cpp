// The control tree under injected input: focus and tab order, dialog keys,
// mouse capture, enter/leave, alignment, parent colour and font, painting.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/button.h"
#include "platform/gui/form.h"
#include "platform/gui/message_box.h"
#include "platform/gui/window_manager.h"

namespace gui {
namespace {

// A focusable control that records what happens to it and paints its colour.
class TProbe : public TCustomControl {
 public:
  explicit TProbe(rtl::TComponent* owner) : TCustomControl(owner) {
    SetTabStop(true);
    // Sets a default size without messages or realignment, as there is no parent yet.
    StoreBounds(0, 0, 40, 20);
  }
  std::vector<std::string> log;
  unsigned dlg_code = 0;
  // Logs focus changes and mouse crossings and still passes them on, so normal behaviour is kept.
  // WM_GETDLGCODE is answered with dlg_code alone, which lets a test claim keys such as Tab and
  // Enter for the probe.
  void Dispatch(TMessage& m) override {
    switch (m.Msg) {
      case CM_ENTER: log.push_back("enter"); break;
      case CM_EXIT: log.push_back("exit"); break;
      case CM_MOUSEENTER: log.push_back("mouseenter"); break;
      case CM_MOUSELEAVE: log.push_back("mouseleave"); break;
      case WM_GETDLGCODE: m.Result = dlg_code; return;
      default: break;
    }
    TCustomControl::Dispatch(m);
  }

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(ClientRect());
  }
  void KeyDown(std::uint16_t& key, TShiftState shift) override {
    log.push_back("key " + std::to_string(key));
    TCustomControl::KeyDown(key, shift);
  }
  void KeyPress(char& key) override {
    log.push_back(std::string("char ") + key);
    TCustomControl::KeyPress(key);
  }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    log.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
    TCustomControl::MouseUp(b, s, x, y);
  }
};

// A graphic control that records its mouse events.
class TGraphicProbe : public TGraphicControl {
 public:
  explicit TGraphicProbe(rtl::TComponent* owner) : TGraphicControl(owner) { StoreBounds(0, 0, 30, 30); }
  std::vector<std::string> log;
  int clicks = 0;
  void Click() override {
    ++clicks;
    TGraphicControl::Click();
  }

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(ClientRect());
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
    TGraphicControl::MouseUp(b, s, x, y);
  }
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window manager is a shared instance that outlives a single test, so a Caps Lock toggled
    // in one would otherwise carry over into the next.
    TWindowManager::Instance().ResetKeys();
    app = std::make_unique<TApplication>(&backend);
    app->SetTitle("Ferrovane");
    form = app->CreateForm<TForm>();
    form->SetBounds(100, 100, 300, 200);
  }
  void TearDown() override {
    app.reset();
    SetMessageBoxResponder(nullptr);
    ClearMessageBoxLog();
  }
  template <class T>
  T* Add(TWinControl* parent, int l, int t, int w, int h) {
    // The form is the owner even when the control sits in another parent, so tests don't delete
    // controls themselves. The bounds are set after the parent, so they go through its alignment.
    T* c = new T(form);
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    return c;
  }
  // Declared before app, so it is destroyed after the application that was given its address.
  THeadlessBackend backend;
  std::unique_ptr<TApplication> app;
  TForm* form = nullptr;
};

TEST_F(ControlTest, TabFollowsTheTabOrderAndSkipsWhatCannotFocus) {
  auto* a = Add<TProbe>(form, 10, 10, 40, 20);
  auto* b = Add<TProbe>(form, 10, 40, 40, 20);
  auto* c = Add<TProbe>(form, 10, 70, 40, 20);
  auto* d = Add<TProbe>(form, 10, 100, 40, 20);
  auto* hidden = Add<TProbe>(form, 10, 130, 40, 20);
  auto* disabled = Add<TProbe>(form, 60, 10, 40, 20);
  auto* no_stop = Add<TProbe>(form, 60, 40, 40, 20);
  hidden->SetVisible(false);
  disabled->SetEnabled(false);
  no_stop->SetTabStop(false);
  // Tab order: c, a, d, b (creation order differs).
  c->SetTabOrder(0);
  a->SetTabOrder(1);
  d->SetTabOrder(2);
  b->SetTabOrder(3);
  form->Show();
  EXPECT_EQ(form->ActiveControl(), c);  // the first in tab order
  EXPECT_TRUE(c->Focused());
  // Tab runs c, a, d, b and wraps to c; Shift+Tab from c wraps back to b, then goes to d. The last
  // forward step ends on b, which the DLGC_WANTTAB check below depends on.
  struct Step {
    TShiftState shift;
    TProbe* expect;
  } steps[] = {{0, a}, {0, d}, {0, b}, {0, c}, {ssShift, b}, {ssShift, d}, {0, b}};
  for (const Step& s : steps) {
    PressKey(VK_TAB, s.shift);
    EXPECT_EQ(GetFocus(), s.expect);
    EXPECT_EQ(form->ActiveControl(), s.expect);
  }
  // Tab is a dialog key: the focused control never sees it.
  for (auto* p : {a, b, c, d})
    for (auto& e : p->log) EXPECT_EQ(e.find("key 9"), std::string::npos);
  // A control that asks for tabs gets them.
  b->dlg_code = DLGC_WANTTAB;
  PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), b);
  EXPECT_EQ(b->log.back(), "char \t");
}

TEST_F(ControlTest, FocusChangesSendExitAndEnterThroughContainers) {
  auto* panel = Add<TWinControl>(form, 0, 0, 150, 150);
  auto* inner = new TProbe(form);
  inner->SetParent(panel);
  auto* outer = Add<TProbe>(form, 160, 0, 40, 20);
  form->Show();
  inner->SetFocus();
  // Exactly one entry is expected, even if Show has already put the focus on inner: focusing it
  // again must not log a second enter.
  EXPECT_EQ(inner->log, std::vector<std::string>{"enter"});
  outer->SetFocus();
  EXPECT_EQ(inner->log, (std::vector<std::string>{"enter", "exit"}));
  EXPECT_EQ(outer->log.back(), "enter");
  EXPECT_TRUE(outer->Focused());
  EXPECT_FALSE(inner->Focused());
  // Hiding the focused control moves the focus on.
  outer->SetVisible(false);
  EXPECT_EQ(GetFocus(), inner);
}

TEST_F(ControlTest, EnterAndEscapeClickTheDefaultAndCancelButtons) {
  auto* edit = Add<TProbe>(form, 10, 10, 100, 20);
  auto* ok = Add<TButton>(form, 10, 50, 75, 25);
  auto* cancel = Add<TButton>(form, 100, 50, 75, 25);
  auto* other = Add<TButton>(form, 190, 50, 75, 25);
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  std::vector<std::string> clicks;
  ok->OnClick = [&](TObject*) { clicks.push_back("ok"); };
  cancel->OnClick = [&](TObject*) { clicks.push_back("cancel"); };
  other->OnClick = [&](TObject*) { clicks.push_back("other"); };
  form->Show();
  edit->SetFocus();
  // Enter goes to a focused button and otherwise to the default one; Escape goes to the cancel
  // button in both cases tried. other is given no modal result, so clicking it leaves mrNone.
  struct Case {
    TWinControl* focus;
    unsigned vk;
    const char* clicked;
    int modal;
  } cases[] = {{edit, VK_RETURN, "ok", mrOk},
               {edit, VK_ESCAPE, "cancel", mrCancel},
               {other, VK_RETURN, "other", mrNone},  // a focused button takes Enter itself
               {cancel, VK_RETURN, "cancel", mrCancel},
               {other, VK_ESCAPE, "cancel", mrCancel}};
  for (const Case& c : cases) {
    clicks.clear();
    // The modal result would stay on the form after a click, and a case could then pass on the
    // value of the one before.
    form->SetModalResult(mrNone);
    c.focus->SetFocus();
    PressKey(c.vk);
    EXPECT_EQ(clicks, std::vector<std::string>{c.clicked}) << c.clicked;
    EXPECT_EQ(form->ModalResult(), c.modal);
  }
  // Enter and Escape never reach the edit as keys or characters.
  for (auto& e : edit->log) {
    EXPECT_NE(e, "key 13");
    EXPECT_NE(e, "char \r");
  }
  // A control that wants all keys keeps Enter.
  edit->dlg_code = DLGC_WANTALLKEYS;
  edit->SetFocus();
  clicks.clear();
  PressKey(VK_RETURN);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(edit->log.back(), "char \r");
}

TEST_F(ControlTest, MouseUpOutsideACapturedControlIsDeliveredToIt) {
  auto* probe = Add<TProbe>(form, 10, 10, 50, 30);
  auto* neighbour = Add<TProbe>(form, 100, 10, 50, 30);
  auto* graphic = Add<TGraphicProbe>(form, 10, 100, 30, 30);
  form->Show();
  // Windowed control: capture through the window.
  MouseDownAt(probe, 5, 5);
  EXPECT_EQ(GetCapture(), probe);
  // Coordinates are relative to the probe: (120, 15) is (130, 25) on the form, inside the
  // neighbour, which spans 100 to 150 across and 10 to 40 down.
  MouseMoveTo(probe, 120, 15);
  MouseUpAt(probe, 120, 15);  // over the neighbour
  std::string last_up;
  for (auto& e : probe->log)
    if (e.rfind("up", 0) == 0) last_up = e;
  EXPECT_EQ(last_up, "up 120,15");
  for (auto& e : neighbour->log) EXPECT_EQ(e.rfind("up", 0), std::string::npos);
  EXPECT_EQ(GetCapture(), nullptr);
  // Graphic control: its parent window holds the capture for it.
  MouseDownAt(graphic, 3, 3);
  // GetCapture would name the form here; GetCaptureControl finds the graphic control behind it.
  EXPECT_EQ(GetCaptureControl(), graphic);
  MouseUpAt(graphic, 200, -50);
  ASSERT_FALSE(graphic->log.empty());
  EXPECT_EQ(graphic->log.back(), "up 200,-50");
  EXPECT_EQ(graphic->clicks, 0);  // released outside: no click
  // Without the pause the next press could arrive as a double click, which doesn't set csClicked,
  // and clicks would stay at 0.
  app->AdvanceClock(1000);        // no double click
  ClickAt(graphic, 3, 3);
  EXPECT_EQ(graphic->clicks, 1);
}

TEST_F(ControlTest, MouseEnterAndLeaveFollowThePointer) {
  auto* a = Add<TProbe>(form, 10, 10, 50, 30);
  auto* b = Add<TProbe>(form, 100, 10, 50, 30);
  form->Show();
  // Two points lie inside a, one inside b and one on the bare form. The second move within a must
  // bring no second enter.
  MouseMoveTo(form, 20, 20);
  MouseMoveTo(form, 25, 25);
  MouseMoveTo(form, 110, 20);
  MouseMoveTo(form, 250, 150);
  auto mouse = [](const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (auto& e : log)
      if (e.rfind("mouse", 0) == 0) out.push_back(e);
    return out;
  };
  EXPECT_EQ(mouse(a->log), (std::vector<std::string>{"mouseenter", "mouseleave"}));
  EXPECT_EQ(mouse(b->log), (std::vector<std::string>{"mouseenter", "mouseleave"}));
}

TEST_F(ControlTest, DoubleClickNeedsTwoQuickClicksInPlace) {
  auto* g = Add<TGraphicProbe>(form, 10, 10, 40, 40);
  int dbl = 0;
  g->OnDblClick = [&](TObject*) { ++dbl; };
  form->Show();
  ClickAt(g, 5, 5);
  ClickAt(g, 6, 5);
  EXPECT_EQ(dbl, 1);
  // The earlier pair, one pixel apart, still counted as in place. This third click must not pair
  // with the second half of that double click, and the fourth comes 600 on the clock later, too
  // late to pair with this one.
  ClickAt(g, 5, 5);
  app->AdvanceClock(600);
  ClickAt(g, 5, 5);
  EXPECT_EQ(dbl, 1);
}

// A back end that stamps its events has the clicks judged by when they were made:
// a busy window may handle two quick clicks far apart, or two slow ones together.
TEST_F(ControlTest, ADoubleClickIsJudgedByTheStampsTheBackEndGivesItsClicks) {
  auto* g = Add<TGraphicProbe>(form, 10, 10, 40, 40);
  int dbl = 0;
  g->OnDblClick = [&](TObject*) { ++dbl; };
  form->Show();
  // The point (15, 15) on the form is (5, 5) in g. Press and release share a stamp, so only the
  // distance between the clicks varies.
  auto click = [&](std::uint32_t stamp) {
    app->MouseButton(form, mbLeft, true, 15, 15, stamp);
    app->MouseButton(form, mbLeft, false, 15, 15, stamp);
  };
  // As unsigned 32-bit differences the gaps are 100, 2000, 0x50 (80) across the wrap, and
  // 0xFFFFFFB0 for the stamp that goes backwards. Only the first and third are short enough,
  // whatever handled_apart says.
  struct Case {
    std::uint32_t first, second;
    std::int64_t handled_apart;
    int doubles;
  } cases[] = {
      {1000, 1100, 2000, 1},              // made quickly, handled late
      {5000, 7000, 0, 0},                 // made apart, handled together
      {0xFFFFFFF0u, 0x40, 0, 1},          // the stamps' clock wraps between them
      {0x40, 0xFFFFFFF0u, 0, 0},          // a stamp from before the last one
  };
  for (const Case& c : cases) {
    // A right click in between: the case's first click starts afresh.
    app->MouseButton(form, mbRight, true, 15, 15);
    app->MouseButton(form, mbRight, false, 15, 15);
    dbl = 0;
    click(c.first);
    app->AdvanceClock(c.handled_apart);
    click(c.second);
    EXPECT_EQ(dbl, c.doubles) << c.first << " then " << c.second;
  }
}

TEST_F(ControlTest, AlignPlacesControlsInOrder) {
  form->SetBounds(0, 0, 200, 100);
  auto* top = Add<TProbe>(form, 0, 0, 10, 15);
  auto* bottom = Add<TProbe>(form, 0, 0, 10, 20);
  auto* left = Add<TProbe>(form, 0, 0, 30, 10);
  auto* right = Add<TProbe>(form, 0, 0, 25, 10);
  auto* client = Add<TProbe>(form, 0, 0, 1, 1);
  top->SetAlign(alTop);
  bottom->SetAlign(alBottom);
  left->SetAlign(alLeft);
  right->SetAlign(alRight);
  client->SetAlign(alClient);
  // Top and bottom take the full width, leaving rows 15 to 80; left and right fill those rows and
  // leave columns 30 to 175 for the client. The four edge controls keep their own thickness, such
  // as the height of 15 for top.
  struct Case {
    TControl* c;
    TRect r;
  } cases[] = {{top, Rect(0, 0, 200, 15)},
               {bottom, Rect(0, 80, 200, 100)},
               {left, Rect(0, 15, 30, 80)},
               {right, Rect(175, 15, 200, 80)},
               {client, Rect(30, 15, 175, 80)}};
  for (const Case& c : cases) EXPECT_EQ(c.c->BoundsRect(), c.r);
  form->SetBounds(0, 0, 300, 150);
  EXPECT_EQ(client->BoundsRect(), Rect(30, 15, 275, 130));
  EXPECT_EQ(right->BoundsRect(), Rect(275, 15, 300, 130));
  // Anchored to the right and bottom: keeps its distance to them.
  auto* anchored = Add<TProbe>(form, 250, 120, 20, 10);
  anchored->SetAnchors(akRight | akBottom);
  // The form grows by 20 both ways, so the control moves from (250, 120) to (270, 140). Its size
  // stays the same, because no opposite pair of edges is anchored.
  form->SetBounds(0, 0, 320, 170);
  EXPECT_EQ(anchored->BoundsRect(), Rect(270, 140, 290, 150));
}

TEST_F(ControlTest, ParentColorAndFontFlowDown) {
  auto* panel = Add<TWinControl>(form, 0, 0, 100, 100);
  auto* child = new TProbe(form);
  child->SetParent(panel);
  EXPECT_EQ(panel->Color(), clBtnFace);
  EXPECT_EQ(child->Color(), clBtnFace);
  form->SetColor(clRed);
  EXPECT_EQ(child->Color(), clRed);
  // A colour of its own ends the inheritance, so the later lime reaches panel but not child.
  child->SetColor(clBlue);
  EXPECT_FALSE(child->ParentColor());
  form->SetColor(clLime);
  EXPECT_EQ(child->Color(), clBlue);
  EXPECT_EQ(panel->Color(), clLime);
  // Changes the font object in place, so its OnChange has to carry the news down. Copying it into
  // child changes that font as well, yet child's ParentFont must stay true.
  form->Font()->SetStyle(fsBold);
  EXPECT_EQ(child->Font()->Style(), static_cast<TFontStyles>(fsBold));
  EXPECT_TRUE(child->ParentFont());
  child->Font()->SetHeight(-20);
  EXPECT_FALSE(child->ParentFont());
  form->Font()->SetStyle(fsItalic);
  // child keeps the bold it inherited earlier; setting its height cut the link without resetting
  // the style.
  EXPECT_EQ(child->Font()->Style(), static_cast<TFontStyles>(fsBold));
}

TEST_F(ControlTest, RenderPaintsBackgroundsControlsAndFrames) {
  form->SetColor(clSilver);
  auto* box = Add<TProbe>(form, 20, 20, 50, 30);
  box->SetColor(clRed);
  auto* graphic = Add<TGraphicProbe>(form, 100, 20, 30, 30);
  graphic->SetColor(clBlue);
  form->Show();
  TBitmap img = RenderWindow(form);
  // Right and bottom edges are exclusive: the box covers 20 to 69 across and 20 to 49 down, so
  // (69, 49) is its last red pixel and (70, 50) already shows the form.
  struct Case {
    int x, y;
    TColor c;
  } cases[] = {{5, 5, clSilver},    {20, 20, clRed},   {69, 49, clRed},     {70, 50, clSilver},
               {100, 20, clBlue},   {129, 49, clBlue}, {130, 20, clSilver}, {299, 199, clSilver}};
  for (const Case& c : cases) EXPECT_EQ(img.Pixels().Get(c.x, c.y), c.c) << c.x << "," << c.y;
  // Invalidate after a change repaints on the next pass.
  box->SetColor(clYellow);
  img = RenderWindow(form);
  EXPECT_EQ(img.Pixels().Get(30, 30), clYellow);
  graphic->SetVisible(false);
  img = RenderWindow(form);
  EXPECT_EQ(img.Pixels().Get(110, 30), clSilver);
}

class TFramed : public TProbe {
 public:
  using TProbe::TProbe;

 protected:
  void CreateParams(TCreateParams& p) override {
    TProbe::CreateParams(p);
    p.ExStyle |= WS_EX_CLIENTEDGE;
  }
};

TEST_F(ControlTest, ClientEdgeGivesASunkenTwoPixelFrame) {
  auto* f = Add<TFramed>(form, 10, 10, 60, 40);
  f->SetColor(clWhite);
  form->Show();
  // The frame takes two pixels on each side: 60 - 4 = 56 and 40 - 4 = 36. The origin moves in by
  // the same two, giving 100 + 10 + 2.
  EXPECT_EQ(f->ClientRect(), Rect(0, 0, 56, 36));
  EXPECT_EQ(f->ClientOrigin(), Point(100 + 12, 100 + 12));
  TBitmap img = RenderWindow(form);
  // The control spans x = 10 to 69, so the left edge is columns 10 and 11 and the right edge 69
  // and 68, each counted from the outside.
  EXPECT_EQ(img.Pixels().Get(10, 20), ColorToRGB(clBtnShadow));     // outer top-left
  EXPECT_EQ(img.Pixels().Get(11, 20), ColorToRGB(cl3DDkShadow));    // inner top-left
  EXPECT_EQ(img.Pixels().Get(69, 20), ColorToRGB(clBtnHighlight));  // outer bottom-right
  EXPECT_EQ(img.Pixels().Get(68, 20), ColorToRGB(cl3DLight));       // inner bottom-right
  EXPECT_EQ(img.Pixels().Get(12, 12), clWhite);                     // client
}

TEST_F(ControlTest, KeyStateKeepsToggleBits) {
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
  PressKey(VK_CAPITAL);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  EXPECT_GE(GetKeyState(VK_CAPITAL), 0);  // not held
  // The low bit flips on a press and not on release, while the sign tells whether the key is held.
  // This second press therefore turns the toggle off with the key still down, and letting go
  // leaves it at 0.
  app->Key(VK_CAPITAL, true);
  EXPECT_LT(GetKeyState(VK_CAPITAL), 0);  // held
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
  app->Key(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
}

TEST_F(ControlTest, TypedCharactersFollowShiftAndCapsLock) {
  auto* p = Add<TProbe>(form, 0, 0, 10, 10);
  form->Show();
  p->SetFocus();
  p->log.clear();
  PressKey('A');
  PressKey('A', ssShift);
  // Caps Lock yields no character itself, so three entries are expected, and the unshifted A after
  // it comes out as a capital.
  PressKey(VK_CAPITAL);
  PressKey('A');
  std::vector<std::string> chars;
  for (auto& e : p->log)
    if (e.rfind("char", 0) == 0) chars.push_back(e);
  EXPECT_EQ(chars, (std::vector<std::string>{"char a", "char A", "char A"}));
}

}  // namespace
}  // namespace gui
