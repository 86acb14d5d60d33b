/*
 * Drives a check box on a headless backend with simulated keys, clicks, dialog characters and a
 * linked action, then checks its state, its click count and the pixels it paints. The tests share
 * a fixture: a shown 200 by 100 form holding the focused box at (10, 10), with OnClick raising a
 * counter. app.ProcessMessages has to run between a simulated key or click, or a repaint, and the
 * check of its result.
 */
#include "ui/check_box.h"

#include <gtest/gtest.h>

#include "platform/gui/action.h"
#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"

namespace ui {
namespace {

class CheckBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new gui::TForm(&app);
    form->SetBounds(0, 0, 200, 100);
    box = new TVnCheckBox(form);
    box->SetParent(form);
    box->SetBounds(10, 10, 120, 17);
    box->SetCaption("&Private");
    box->OnClick = [this](gui::TObject*) { ++clicks; };
    form->Show();
    app.ProcessMessages();
    // PressKey names no target, so Space() reaches the box only because it holds the focus, which
    // is set once the form is shown.
    box->SetFocus();
  }
  void Space() {
    gui::PressKey(gui::VK_SPACE);
    app.ProcessMessages();
  }
  int clicks = 0;
  gui::THeadlessBackend backend;
  // app takes the address of backend, so backend must stay declared before it: members are built
  // in this order and destroyed in reverse.
  gui::TApplication app{&backend};
  gui::TForm* form = nullptr;
  TVnCheckBox* box = nullptr;
};

TEST_F(CheckBoxTest, SpaceCyclesTheStates) {
  struct Case {
    bool allow_grayed;
    std::vector<TCheckBoxState> states;
  } cases[] = {{false, {cbChecked, cbUnchecked, cbChecked}},
               {true, {cbGrayed, cbChecked, cbUnchecked, cbGrayed}}};
  for (const Case& c : cases) {
    box->SetState(cbUnchecked);
    box->SetAllowGrayed(c.allow_grayed);
    // Reset after SetState, not before: a state set by code can raise the counter too, and the
    // second case starts from the checked box the first one left.
    clicks = 0;
    for (TCheckBoxState expected : c.states) {
      Space();
      EXPECT_EQ(box->State(), expected);
      EXPECT_EQ(box->Perform(BM_GETCHECK), expected);
    }
    EXPECT_EQ(clicks, static_cast<int>(c.states.size()));
  }
}

TEST_F(CheckBoxTest, ReadOnlyIgnoresTheUserButNotTheCode) {
  box->SetReadOnly(true);
  Space();
  gui::ClickAt(box, 5, 5);
  box->Perform(gui::CM_DIALOGCHAR, 'p');
  app.ProcessMessages();
  EXPECT_EQ(box->State(), cbUnchecked);
  EXPECT_EQ(clicks, 0);
  box->SetChecked(true);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(clicks, 1);
  box->SetChecked(true);  // same value: nothing
  EXPECT_EQ(clicks, 1);
}

TEST_F(CheckBoxTest, MouseAndAcceleratorClick) {
  gui::ClickAt(box, 5, 5);
  app.ProcessMessages();
  EXPECT_TRUE(box->Checked());
  box->Perform(gui::CM_DIALOGCHAR, 'P');
  EXPECT_FALSE(box->Checked());
}

TEST_F(CheckBoxTest, FrameControllerTurnsItHotTracked) {
  TVnFrameController controller(nullptr);
  controller.SetFrameVisible(true);
  controller.SetColor(gui::RGB(1, 2, 3));
  controller.SetFrameColor(gui::RGB(4, 5, 6));
  box->SetFrameController(&controller);
  EXPECT_TRUE(box->HotTrack());
  EXPECT_EQ(box->FillColor(), gui::RGB(1, 2, 3));
  EXPECT_EQ(box->FrameColor(), gui::RGB(4, 5, 6));
  controller.SetFrameHotTrack(true);
  EXPECT_EQ(box->HotTrackStyle(), htsFrame);
  // The controller is a local and goes before the fixture's box, so it is detached first.
  box->SetFrameController(nullptr);
}

TEST_F(CheckBoxTest, CustomStripGivesItsCellSize) {
  gui::TBitmap strip(117, 13);
  box->SetCustomGlyphs(&strip);
  EXPECT_TRUE(box->UseCustomGlyphs());
  EXPECT_EQ(box->GlyphSize().cx, 13);
  EXPECT_EQ(box->GlyphSize().cy, 13);
}

gui::TColor ScreenAt(gui::TForm* form, int x, int y) {
  return gui::TWindowManager::Instance().Surface(form)->Get(x, y);
}

TEST_F(CheckBoxTest, TransparentShowsTheParentUnderBackgroundAndGlyph) {
  form->SetColor(gui::clRed);
  box->SetColor(gui::clBlue);
  box->SetTransparentColor(gui::clOlive);
  struct Case {
    bool transparent;
    gui::TColor ground;
  } cases[] = {{false, gui::clBlue}, {true, gui::clRed}};
  for (const Case& c : cases) {
    box->SetTransparent(c.transparent);
    box->Repaint();
    app.ProcessMessages();
    // The box covers x 10 to 129 and y 10 to 26, so this probe at (128, 18) is in its last column
    // but one, and the next at (16, 26) is in its bottom row.
    EXPECT_EQ(ScreenAt(form, 10 + 118, 10 + 8), c.ground) << c.transparent;  // right of the caption
    EXPECT_EQ(ScreenAt(form, 10 + 6, 10 + 16), c.ground) << c.transparent;   // below the 13-pixel glyph
  }
}

TEST_F(CheckBoxTest, GrayedClassicGlyphIsNotTheCheckedOne) {
  struct Case {
    TCheckBoxState state;
    gui::TColor inside;  // a pixel of the box's interior, off the mark
  } cases[] = {{cbChecked, gui::ColorToRGB(gui::clWindow)}, {cbGrayed, gui::ColorToRGB(gui::clBtnFace)}};
  box->SetAllowGrayed(true);
  for (const Case& c : cases) {
    box->SetState(c.state);
    app.ProcessMessages();
    // The 13-pixel glyph is centred in the 17-pixel box, (17 - 13) / 2 = 2 rows down, so this
    // reads the glyph's own pixel (10, 10).
    EXPECT_EQ(ScreenAt(form, 10 + 10, 10 + 2 + 10), c.inside) << c.state;
  }
}

TEST_F(CheckBoxTest, FocusRectangleKeepsTheCaptionHeight) {
  box->SetBounds(10, 10, 120, 40);
  box->SetColor(gui::clWhite);
  box->Repaint();
  app.ProcessMessages();
  ASSERT_TRUE(box->Focused());
  int marks = 0;
  // Row 49 is the last of the 40-pixel-high box, whose ground is white, so a pixel of another
  // colour there counts as a mark.
  for (int x = 10 + 17; x < 10 + 60; ++x) marks += ScreenAt(form, x, 10 + 39) != gui::clWhite;
  EXPECT_GT(marks, 0);
}

TEST_F(CheckBoxTest, LinkedActionSetsCheckedWithoutClick) {
  gui::TAction action(nullptr);
  // Checked before it is linked, so linking alone has to carry the state over; the click count
  // stays at 0, unlike with SetChecked.
  action.SetChecked(true);
  gui::SetControlAction(box, &action);
  EXPECT_TRUE(box->Checked());
  action.SetChecked(false);
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks, 0);
  gui::SetControlAction(box, nullptr);
}

}  // namespace
}  // namespace ui
