/*
 * Runs real buttons on a shown form and checks them from outside, through simulated mouse input, a
 * broadcast key message, direct calls and pixels read back from the form's surface. The fixture
 * builds two buttons whose click handlers append to one shared list, so a test can compare both
 * who clicked and how often.
 */
#include "ui/button.h"

#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"

namespace ui {
namespace {

class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new gui::TForm(&app);
    form->SetBounds(0, 0, 300, 200);
    a = Add(10);
    b = Add(100);
    form->Show();
    app.ProcessMessages();
  }
  TVnButton* Add(int left) {
    auto* button = new TVnButton(form);
    button->SetParent(form);
    button->SetBounds(left, 10, 75, 25);
    button->OnClick = [this, button](gui::TObject*) { clicked.push_back(button); };
    return button;
  }
  // Points are relative to the button and are converted to the form's, since the application takes
  // mouse input per form. The move comes before the release, so the button can follow the pointer
  // out of its bounds while the left button is still held.
  void Press(TVnButton* button, int x, int y, int up_x, int up_y) {
    gui::TPoint p = button->ClientToParent({x, y}, form);
    gui::TPoint q = button->ClientToParent({up_x, up_y}, form);
    app.MouseButton(form, gui::mbLeft, true, p.X, p.Y);
    app.MouseMove(form, q.X, q.Y);
    app.MouseButton(form, gui::mbLeft, false, q.X, q.Y);
    app.ProcessMessages();
  }
  // Declared before app, so it is destroyed after it; the click handlers write here through the
  // captured fixture.
  std::vector<TVnButton*> clicked;
  gui::TApplication app;
  gui::TForm* form = nullptr;
  TVnButton* a = nullptr;
  TVnButton* b = nullptr;
};

TEST_F(ButtonTest, ReleasingOutsideDoesNotClick) {
  // x 200 is 210 on the form, past a's right edge at 85 and b's at 175, so the release hits
  // neither button.
  Press(a, 5, 5, 200, 5);
  EXPECT_TRUE(clicked.empty());
  Press(a, 5, 5, 10, 10);
  EXPECT_EQ(clicked, std::vector<TVnButton*>{a});
}

TEST_F(ButtonTest, DialogKeys) {
  a->SetDefault(true);
  b->SetCancel(true);
  struct Case {
    unsigned vk;
    TVnButton* expected;
  } cases[] = {{gui::VK_RETURN, a}, {gui::VK_ESCAPE, b}};
  for (const Case& c : cases) {
    clicked.clear();
    gui::TMessage m{gui::CM_DIALOGKEY, c.vk, 0, 0};
    form->Broadcast(m);
    EXPECT_EQ(clicked, std::vector<TVnButton*>{c.expected}) << c.vk;
  }
}

TEST_F(ButtonTest, ClickGivesTheFormItsModalResult) {
  a->SetModalResult(gui::mrOk);
  a->Click();
  EXPECT_EQ(form->ModalResult(), gui::mrOk);
}

TEST_F(ButtonTest, GroupsKeepOneDown) {
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  a->PerformClick();
  EXPECT_TRUE(a->Down());
  b->PerformClick();
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  b->PerformClick();  // AllowAllUp off: stays down
  EXPECT_TRUE(b->Down());
  b->SetAllowAllUp(true);
  b->PerformClick();
  EXPECT_FALSE(b->Down());
  TVnButton lone(nullptr);
  lone.SetDown(true);  // outside a group Down stays off
  EXPECT_FALSE(lone.Down());
}

TEST_F(ButtonTest, BitBtnKindsAndGlyphs) {
  TVnBitBtn ok(nullptr);
  ok.SetKind(bkOK);
  EXPECT_EQ(ok.Caption(), "OK");
  EXPECT_EQ(ok.ModalResult(), gui::mrOk);
  EXPECT_TRUE(ok.Default());
  EXPECT_EQ(ok.Kind(), bkOK);
  // Changing a property that the kind has set makes Kind read back as bkCustom.
  ok.SetModalResult(gui::mrCancel);
  EXPECT_EQ(ok.Kind(), bkCustom);
  // 64 / 16 gives four square cells, each 16 pixels wide.
  gui::TBitmap strip(64, 16);
  ok.SetGlyph(&strip);
  EXPECT_EQ(ok.NumGlyphs(), 4);
  EXPECT_EQ(ok.GlyphSize().cx, 16);
}

TEST_F(ButtonTest, HotTrackedCornersShowTheParent) {
  form->SetColor(gui::clRed);
  a->SetHotTrack(true);
  a->Repaint();
  app.ProcessMessages();
  gui::TPixelBuffer* s = gui::TWindowManager::Instance().Surface(form);
  // The rounded-off corner pixels of the button at (10, 10).
  EXPECT_EQ(s->Get(10, 10), gui::clRed);
  EXPECT_EQ(s->Get(10 + 74, 10 + 24), gui::clRed);
  EXPECT_NE(s->Get(10 + 37, 10 + 12), gui::clRed);
}

TEST_F(ButtonTest, DownPatternFillsEveryPixel) {
  for (bool hot : {false, true}) {
    a->SetHotTrack(hot);
    a->SetColor(gui::clWhite);
    // The group has to be set before Down, which stays off while the button is outside a group.
    a->SetGroupIndex(1);
    a->SetShowDownPattern(true);
    a->SetDown(true);
    a->SetCaption("");
    a->Repaint();
    app.ProcessMessages();
    gui::TPixelBuffer* s = gui::TWindowManager::Instance().Surface(form);
    // Inside the frame: dots where row and column share their parity, the
    // button's colour elsewhere.
    for (int y = 10 + 6; y < 10 + 12; ++y)
      for (int x = 10 + 30; x < 10 + 36; ++x)
        ASSERT_EQ(s->Get(x, y), x % 2 == y % 2 ? gui::clSilver : gui::clWhite) << hot << " " << x << "," << y;
  }
}

}  // namespace
}  // namespace ui
