#include "ui/check_box.h"

#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/form.h"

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
    box->SetFocus();
  }
  void Space() {
    gui::PressKey(gui::VK_SPACE);
    app.ProcessMessages();
  }
  int clicks = 0;
  gui::THeadlessBackend backend;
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
  box->SetFrameController(nullptr);
}

TEST_F(CheckBoxTest, CustomStripGivesItsCellSize) {
  gui::TBitmap strip(117, 13);
  box->SetCustomGlyphs(&strip);
  EXPECT_TRUE(box->UseCustomGlyphs());
  EXPECT_EQ(box->GlyphSize().cx, 13);
  EXPECT_EQ(box->GlyphSize().cy, 13);
}

}  // namespace
}  // namespace ui
