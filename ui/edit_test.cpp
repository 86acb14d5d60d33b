// The framed edit and memo: state colours, the controller's frame, and the
// memo's caret line and column, wheel and scrolling.
#include "ui/edit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/button.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"

namespace ui {
namespace {

// The form fills (0,0) to (300,240), with the edit near its top left and the button far below, so
// a pixel probe or mouse position can hit one without the other. MemoTest builds on this same
// setup.
class FramedEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window manager is one shared instance, so key state left by an earlier test must be
    // cleared before this one starts.
    gui::TWindowManager::Instance().ResetKeys();
    app = std::make_unique<gui::TApplication>(&backend);
    form = app->CreateForm<gui::TForm>();
    form->SetBounds(0, 0, 300, 240);
    other = new gui::TButton(form);
    other->SetParent(form);
    other->SetBounds(200, 200, 75, 25);
    edit = new TVnEdit(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 150, 21);
    form->Show();
    // Focus starts on the button, so the edit begins in its resting state.
    other->SetFocus();
  }
  void TearDown() override { app.reset(); }
  // Renders the whole form anew on each call, so x and y are form coordinates: (20,20) lies inside
  // the edit, which covers x 10 to 159 and y 10 to 30.
  gui::COLORREF At(int x, int y) { return gui::RenderWindow(form).Pixels().Get(x, y); }

  gui::THeadlessBackend backend;
  std::unique_ptr<gui::TApplication> app;
  gui::TForm* form = nullptr;
  gui::TButton* other = nullptr;
  TVnEdit* edit = nullptr;
};

TEST_F(FramedEditTest, TheBackgroundFollowsTheState) {
  // Yellow differs from the white resting colour; while the two are equal, the focused rows could
  // not be told from the resting one.
  edit->SetFocusColor(gui::clYellow);
  struct Case {
    const char* what;
    bool enabled, read_only, focused, read_only_on_focus;
    gui::COLORREF shown;
  } cases[] = {
      {"resting", true, false, false, false, gui::RGB(255, 255, 255)},
      {"disabled", false, false, false, false, gui::RGB(212, 208, 200)},
      {"focused", true, false, true, false, gui::RGB(255, 255, 0)},
      {"read-only", true, true, false, false, gui::RGB(255, 255, 225)},
      {"read-only, focused", true, true, true, false, gui::RGB(255, 255, 0)},
      {"read-only, focused, colour kept on focus", true, true, true, true, gui::RGB(255, 255, 225)},
  };
  // The rows share one edit, so each sets all four inputs again. SetEnabled comes before SetFocus
  // because the focused row follows the disabled one, and the edit has to be enabled before it is
  // asked to take the focus.
  for (const Case& c : cases) {
    edit->SetReadOnlyColorOnFocus(c.read_only_on_focus);
    edit->SetEnabled(c.enabled);
    edit->SetReadOnly(c.read_only);
    if (c.focused)
      edit->SetFocus();
    else
      other->SetFocus();
    EXPECT_EQ(gui::ColorToRGB(edit->Color()), c.shown) << c.what;
    EXPECT_EQ(At(20, 20), c.shown) << c.what;
    // Color counts as stored in every row but the disabled one, even where the focus or read-only
    // colour is showing.
    EXPECT_EQ(edit->ColorStored(), c.enabled) << c.what;
  }
}

TEST_F(FramedEditTest, AColourFromOutsideBecomesTheRestingColourAndDragsAnEqualFocusColour) {
  edit->SetColor(gui::clAqua);
  EXPECT_EQ(edit->RestingColor(), gui::clAqua);
  EXPECT_EQ(edit->FocusColor(), gui::clAqua);  // it was equal to the old resting colour
  // This breaks the tie between the two colours, so the next SetColor moves the resting colour
  // alone and the focus colour stays yellow.
  edit->SetFocusColor(gui::clYellow);
  edit->SetColor(gui::clLime);
  EXPECT_EQ(edit->FocusColor(), gui::clYellow);
  EXPECT_TRUE(edit->FocusColorStored());
}

TEST_F(FramedEditTest, TheControllersFrameIsGreyOutsideAndHotWhileFocusedOrHovered) {
  TVnFrameController controller(form);
  controller.SetFrameVisible(true);
  controller.SetFrameHotTrack(true);
  // Red sets the hot frame apart from the grey resting one, and the flat hot style keeps the ring
  // one pixel wide, which the inner ring check below relies on.
  controller.SetFrameHotColor(gui::clRed);
  controller.SetFrameHotStyle(fsFlat);
  edit->SetFrameController(&controller);
  EXPECT_TRUE(edit->Frame().FrameVisible);
  // A value taken from the controller does not count as a setting of the edit's own to be stored.
  EXPECT_FALSE(edit->SettingStored(fcpFrameVisible));
  struct Case {
    const char* what;
    bool focused, hovered;
    gui::COLORREF outer;
  } cases[] = {{"resting", false, false, gui::RGB(128, 128, 128)},
               {"focused", true, false, gui::RGB(255, 0, 0)},
               {"hovered", false, true, gui::RGB(255, 0, 0)},
               {"left again", false, false, gui::RGB(128, 128, 128)}};
  for (const Case& c : cases) {
    if (c.focused) edit->SetFocus(); else other->SetFocus();
    // Point (290,100) of the form lies outside both the edit and the button. Moving there after
    // the hovered row checks that the hot colour goes away again.
    if (c.hovered) gui::MouseMoveTo(edit, 20, 5); else gui::MouseMoveTo(form, 290, 100);
    gui::TBitmap img = gui::RenderWindow(form);
    // The edit starts at (10,10), so x 10 is its left edge, x 11 the next pixel inwards, and
    // (80,10) a point on its top edge.
    EXPECT_EQ(img.Pixels().Get(10, 20), c.outer) << c.what;                 // outer ring
    EXPECT_EQ(img.Pixels().Get(11, 20), gui::ColorToRGB(edit->Color())) << c.what;  // inner ring
    EXPECT_EQ(img.Pixels().Get(80, 10), c.outer) << c.what;
  }
}

TEST_F(FramedEditTest, TabOnEnterMovesTheFocusOn) {
  auto* memo = new TVnMemo(form);
  memo->SetParent(form);
  memo->SetBounds(10, 40, 150, 60);
  memo->SetTabOnEnter(true);
  memo->SetFocus();
  gui::PressKey(gui::VK_RETURN);
  // The message queue is run first, so that a focus change that was posted and not made at once is
  // also seen. The empty text then shows that Enter added no line break.
  app->ProcessMessages();
  EXPECT_FALSE(memo->Focused());
  EXPECT_EQ(memo->Text(), "");
}

// Thirty lines are far more than a memo 60 pixels high can show, so there is always something to
// scroll.
class MemoTest : public FramedEditTest {
 protected:
  void SetUp() override {
    FramedEditTest::SetUp();
    memo = new TVnMemo(form);
    memo->SetParent(form);
    memo->SetBounds(10, 40, 200, 60);
    memo->OnLineColChange = [this](rtl::TPersistent*, int line, int column) {
      changes.push_back({line, column});
    };
    for (int i = 1; i <= 30; ++i) memo->Lines()->Add("line " + std::to_string(i));
    memo->SetFocus();
    // Filling the memo and focusing it may report caret moves; clearing here leaves each test with
    // only the changes it causes.
    changes.clear();
  }
  TVnMemo* memo = nullptr;
  std::vector<std::pair<int, int>> changes;
};

TEST_F(MemoTest, CaretLinePutsTheLineAtTheTopAndReportsIt) {
  memo->SetCaretLine(3);
  EXPECT_EQ(memo->TopLine(), 2);  // line 3 (1-based) first
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), std::make_pair(3, 1));
  memo->SetCaretColumn(4);
  EXPECT_EQ(memo->CaretColumn(), 4);
  EXPECT_EQ(changes.back(), std::make_pair(3, 4));
  // Columns before the first, lines that do not exist and columns past the
  // line's end leave the caret where it is.
  changes.clear();
  for (auto op : {+[](TVnMemo* m) { m->SetCaretColumn(0); }, +[](TVnMemo* m) { m->SetCaretColumn(-2); },
                  +[](TVnMemo* m) { m->SetCaretColumn(99); }, +[](TVnMemo* m) { m->SetCaretLine(0); },
                  +[](TVnMemo* m) { m->SetCaretLine(500); }}) {
    op(memo);
    EXPECT_EQ(memo->CaretLine(), 3);
    EXPECT_EQ(memo->CaretColumn(), 4);
  }
  EXPECT_TRUE(changes.empty());
}

TEST_F(MemoTest, AWheelNotchScrollsThreeLinesAndAddKeepsTheLastLineInView) {
  memo->Perform(gui::EM_LINESCROLL, 0, -memo->TopLine());
  gui::WheelAt(memo, 5, 5, -120);
  EXPECT_EQ(memo->TopLine(), 3);
  gui::WheelAt(memo, 5, 5, 120);
  EXPECT_EQ(memo->TopLine(), 0);
  memo->Lines()->Add("the last");
  const int visible = memo->ClientHeight() / 15;
  // The fixture's 30 lines and the added one make 31, so last is 30. If visible were 3, TopLine
  // would have to be 28, 29 or 30 to pass; std::max keeps the range at one line or more.
  const int last = memo->Lines()->Count() - 1;
  EXPECT_GE(last, memo->TopLine());
  EXPECT_LT(last, memo->TopLine() + std::max(1, visible));
}

}  // namespace
}  // namespace ui
