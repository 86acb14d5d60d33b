// The border settings of the framed graphic controls: each control has the
// settings it had, with its own defaults, and a change of the border's
// geometry resizes or realigns where the control needs it.
#include "ui/frame_style.h"

#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/form.h"
#include "ui/check_box.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/progress_bar.h"
#include "ui/status_pane.h"

namespace ui {
namespace {

// Each flag asks whether the call would compile for T. Because T is a template parameter, a
// missing setter makes the requires-expression false instead of stopping the build, so absent
// settings can be tested too.
template <class T>
constexpr bool kHasSides = requires(T& t) { t.SetBorderSides(sdAllSides); };
template <class T>
constexpr bool kHasOuter = requires(T& t) { t.SetBorderOuter(fsNone); };
template <class T>
constexpr bool kHasShades = requires(T& t) { t.SetBorderShadow(gui::clRed); };
template <class T>
constexpr bool kHasFlatColor = requires(T& t) { t.SetFlatColor(gui::clRed); };
template <class T>
constexpr bool kHasPaneStyle = requires(T& t) { t.SetFrameStyle(fsNone); };

// The absent setters are pinned as well as the present ones: a setter that reached a control
// through a shared base would fail one of the EXPECT_FALSE lines.
TEST(FrameStyle, EachControlHasTheBorderSettingsItHad) {
  EXPECT_TRUE(kHasSides<TVnLabel> && kHasOuter<TVnLabel> && kHasShades<TVnLabel>);
  EXPECT_TRUE(kHasSides<TVnPanel> && kHasOuter<TVnPanel> && kHasShades<TVnPanel>);
  EXPECT_FALSE(kHasPaneStyle<TVnLabel> || kHasPaneStyle<TVnPanel>);
  EXPECT_TRUE(kHasOuter<TVnProgressBar> && kHasFlatColor<TVnProgressBar>);
  EXPECT_FALSE(kHasSides<TVnProgressBar> || kHasShades<TVnProgressBar>);
  EXPECT_TRUE(kHasPaneStyle<TVnKeyStatus> && kHasFlatColor<TVnKeyStatus>);
  EXPECT_FALSE(kHasOuter<TVnKeyStatus> || kHasSides<TVnKeyStatus>);
  EXPECT_FALSE(kHasOuter<TVnCheckBox> || kHasFlatColor<TVnCheckBox>);
}

// The controls get no owner and nothing is set on them, so the values read are those left by
// construction. The application is declared first and therefore outlives them.
TEST(FrameStyle, EachControlStartsWithItsOwnDefaults) {
  gui::TApplication app;
  TVnLabel label(nullptr);
  TVnPanel panel(nullptr);
  TVnProgressBar bar(nullptr);
  TVnKeyStatus pane(nullptr);
  TVnCheckBox box(nullptr);
  EXPECT_EQ(label.BorderOuter(), fsNone);
  EXPECT_EQ(panel.BorderOuter(), fsRaised);
  EXPECT_EQ(bar.BorderOuter(), fsLowered);
  for (int width : {label.BorderWidth(), panel.BorderWidth(), bar.BorderWidth()}) EXPECT_EQ(width, 0);
  EXPECT_EQ(pane.BorderWidth(), 1);
  EXPECT_EQ(pane.FrameStyle(), fsFlat);
  EXPECT_EQ(panel.BorderSides(), sdAllSides);
  EXPECT_EQ(label.BorderShadow(), gui::clBtnShadow);
  EXPECT_EQ(bar.BorderColor(), gui::clBtnFace);
  for (int adjustment : {label.FlatColorAdjustment(), bar.FlatColorAdjustment(), pane.FlatColorAdjustment()})
    EXPECT_EQ(adjustment, 30);
  EXPECT_EQ(box.FrameColor(), gui::clBtnShadow);
}

TEST(FrameStyle, AGeometryChangeResizesAnAutoSizedLabelAndAColourChangeDoesNot) {
  gui::TApplication app;
  TVnLabel label(nullptr);
  label.SetCaption("Caption");
  // The baseline is taken with the label's default border, style fsNone and width 0, so later
  // differences come from the border alone.
  const int width = label.Width(), height = label.Height();
  label.SetBorderWidth(3);
  // Three pixels on two opposite sides give 2 * 3 = 6 in each direction.
  EXPECT_EQ(label.Width(), width + 6);
  EXPECT_EQ(label.Height(), height + 6);
  // With the left side alone, one border of 3 stays in the width and the height falls back to the
  // baseline.
  label.SetBorderSides(SideOf(sdLeft));
  EXPECT_EQ(label.Width(), width + 3);
  EXPECT_EQ(label.Height(), height);
  label.SetBorderColor(gui::clRed);
  EXPECT_EQ(label.Width(), width + 3);
  EXPECT_EQ(label.BorderColor(), gui::clRed);
}

TEST(FrameStyle, AGeometryChangeRealignsThePanelsChildren) {
  gui::TApplication app;
  auto* form = new gui::TForm(&app);
  form->SetBounds(0, 0, 200, 120);
  auto* panel = new TVnPanel(form);
  panel->SetParent(form);
  panel->SetBounds(0, 0, 100, 60);
  // A panel starts as fsRaised, which would take two pixels a side; clearing it lets the child
  // begin at the full width of 100.
  panel->SetBorderOuter(fsNone);
  auto* child = new TVnPanel(form);
  child->SetParent(panel);
  child->SetAlign(gui::alClient);
  EXPECT_EQ(child->Width(), 100);
  // No call touches the child from here on, so its new bounds must come from the panel realigning
  // it: 100 - 2 * 4 = 92.
  panel->SetBorderWidth(4);
  EXPECT_EQ(child->Left(), 4);
  EXPECT_EQ(child->Width(), 92);
  panel->SetBorderOuter(fsLowered);  // two pixels a side
  // The style's width adds to the border width: 4 + 2 = 6 on the left, and 60 - 2 * 6 = 48 in
  // height.
  EXPECT_EQ(child->Left(), 6);
  EXPECT_EQ(child->Height(), 48);
}

TEST(FrameStyle, TheControllersFrameReachesTheValue) {
  gui::TApplication app;
  TVnFrameController controller(nullptr);
  // The controller is set up completely before a control is attached, so SetFrameController itself
  // has to carry the values over.
  controller.SetFrameVisible(true);
  controller.SetFrameStyle(fsGroove);
  controller.SetFrameSides(SideOf(sdTop));
  controller.SetFrameColor(gui::clRed);
  TVnLabel label(nullptr);
  TVnProgressBar bar(nullptr);
  TVnKeyStatus pane(nullptr);
  label.SetFrameController(&controller);
  bar.SetFrameController(&controller);
  pane.SetFrameController(&controller);
  EXPECT_EQ(label.BorderOuter(), fsGroove);
  EXPECT_EQ(label.BorderSides(), SideOf(sdTop));
  EXPECT_EQ(bar.BorderOuter(), fsGroove);
  EXPECT_EQ(pane.FrameStyle(), fsGroove);
  for (auto flat : {label.FlatColor(), bar.FlatColor(), pane.FlatColor()}) EXPECT_EQ(flat, gui::clRed);
  // Attaching also replaces the default adjustment of 30 with 0.
  for (int adjustment : {label.FlatColorAdjustment(), bar.FlatColorAdjustment(), pane.FlatColorAdjustment()})
    EXPECT_EQ(adjustment, 0);
  label.SetFrameController(nullptr);
  bar.SetFrameController(nullptr);
  pane.SetFrameController(nullptr);
}

}  // namespace
}  // namespace ui
