/*
 * Checks the panel by rendering a form through the headless backend and reading pixels, and by
 * reading back bounds and enabled states. The fixture gives each test a shown form with one 100 x
 * 40 panel at (10, 10), so the pixel positions below are written as 10 plus an offset inside the
 * panel. The last test uses a counting subclass instead, because it is about which controls are
 * invalidated and not about what they draw.
 */
#include "ui/panel.h"

#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/form.h"
#include "ui/check_box.h"
#include "ui/label.h"

namespace ui {
namespace {

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new gui::TForm(&app);
    form->SetBounds(0, 0, 200, 120);
    panel = new TVnPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 10, 100, 40);
    form->Show();
  }
  gui::THeadlessBackend backend;
  // Declared after the backend because it takes its address, and is therefore destroyed before it.
  gui::TApplication app{&backend};
  gui::TForm* form = nullptr;
  TVnPanel* panel = nullptr;
};

// The groove fills the panel's last two rows, 38 in shadow and 39 in highlight, over the full
// width because no side borders are chosen.
TEST_F(PanelTest, BottomGrooveOnWhite) {
  panel->SetColor(gui::clWhite);
  panel->SetBorderOuter(fsGroove);
  panel->SetBorderSides(SideOf(sdBottom));
  auto* child = new TVnPanel(form);
  child->SetParent(panel);
  child->SetAlign(gui::alClient);
  gui::TBitmap image = gui::RenderWindow(form);
  const gui::TColor shadow = gui::ColorToRGB(gui::clBtnShadow), highlight = gui::ColorToRGB(gui::clBtnHighlight);
  for (int x = 10; x < 110; ++x) {
    EXPECT_EQ(image.Pixels().Get(x, 10 + 38), shadow) << x;
    EXPECT_EQ(image.Pixels().Get(x, 10 + 39), highlight) << x;
  }
  EXPECT_EQ(child->Height(), 38);  // aligned children stay above the groove
  EXPECT_EQ(child->Width(), 100);
}

// The middle child is disabled beforehand, so enabling the panel must leave it disabled.
TEST_F(PanelTest, EnableRestoresOnlyChildrenThatWereEnabled) {
  TVnPanel* kids[3];
  for (auto*& k : kids) {
    k = new TVnPanel(form);
    k->SetParent(panel);
  }
  kids[1]->SetEnabled(false);
  panel->SetEnabled(false);
  for (auto* k : kids) EXPECT_FALSE(k->Enabled());
  panel->SetEnabled(true);
  EXPECT_TRUE(kids[0]->Enabled());
  EXPECT_FALSE(kids[1]->Enabled());
  EXPECT_TRUE(kids[2]->Enabled());
}

TEST_F(PanelTest, BottomAlignedPanelKeepsItsBottomEdge) {
  panel->SetAlign(gui::alBottom);
  // Read after the alignment, which may already have moved the panel.
  const int bottom = panel->Top() + panel->Height();
  panel->SetHeight(60);
  EXPECT_EQ(panel->Top() + panel->Height(), bottom);
}

TEST_F(PanelTest, GridOfDots) {
  panel->SetBorderOuter(fsNone);
  panel->SetColor(gui::clWhite);
  panel->SetShowGrid(true);
  panel->SetGridColor(gui::clRed);
  gui::TBitmap image = gui::RenderWindow(form);
  // With the default spacing of 8 the first dot is at 1 * 8 - 1 = 7 in both directions, and its
  // neighbor keeps the fill color.
  EXPECT_EQ(image.Pixels().Get(10 + 7, 10 + 7), gui::ColorToRGB(gui::clRed));
  EXPECT_EQ(image.Pixels().Get(10 + 8, 10 + 7), gui::ColorToRGB(gui::clWhite));
  // A zero column spacing gives no columns, so no dots remain even though the row spacing is still
  // 8.
  panel->SetGridXSize(0);
  image = gui::RenderWindow(form);
  EXPECT_EQ(image.Pixels().Get(10 + 7, 10 + 7), gui::ColorToRGB(gui::clWhite));
}

TEST_F(PanelTest, TransparentPanelShowsItsParent) {
  form->SetColor(gui::RGB(200, 30, 30));
  panel->SetColor(gui::clWhite);
  panel->SetBorderOuter(fsNone);
  gui::TBitmap opaque = gui::RenderWindow(form);
  // The white result before the switch shows that the later color comes from transparency.
  EXPECT_EQ(opaque.Pixels().Get(50, 30), gui::ColorToRGB(gui::clWhite));
  panel->SetTransparent(true);
  gui::TBitmap clear = gui::RenderWindow(form);
  EXPECT_EQ(clear.Pixels().Get(50, 30), gui::RGB(200, 30, 30));
}

// Counts Invalidate calls on any control class and still passes them on to the base.
template <class Base>
struct Counting : Base {
  using Base::Base;
  void Invalidate() override {
    ++invalidated;
    Base::Invalidate();
  }
  int invalidated = 0;
};

TEST_F(PanelTest, RepaintTransparentChildrenTakesEveryTransparentKind) {
  auto* clear_label = new Counting<TVnLabel>(form);
  auto* solid_label = new Counting<TVnLabel>(form);
  auto* clear_box = new Counting<TVnCheckBox>(form);
  auto* solid_box = new Counting<TVnCheckBox>(form);
  for (gui::TControl* c : std::initializer_list<gui::TControl*>{clear_label, solid_label, clear_box, solid_box})
    c->SetParent(panel);
  clear_label->SetTransparent(true);
  solid_label->SetTransparent(false);
  clear_box->SetTransparent(true);
  // Setting the parent and transparency may already have invalidated the controls, so counting
  // starts from zero here.
  for (auto* c : {clear_label, solid_label}) c->invalidated = 0;
  for (auto* c : {clear_box, solid_box}) c->invalidated = 0;
  RepaintTransparentChildren(panel);
  EXPECT_EQ(clear_label->invalidated, 1);
  EXPECT_EQ(solid_label->invalidated, 0);
  EXPECT_EQ(clear_box->invalidated, 1);
  EXPECT_EQ(solid_box->invalidated, 0);
}

}  // namespace
}  // namespace ui
