/*
 * Checks which settings the controller pushes, in what order and when, using a control that logs
 * each kind it is given. Where a test clears the log after registering, it drops the registration
 * push so that only later pushes are compared. The recorder has no link that unregisters it, so
 * each test removes it by hand before the controller goes away.
 */
#include "ui/frame_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/application.h"
#include "ui/panel.h"

namespace ui {
namespace {

// A control on the property route: records what it is given.
class Recorder : public gui::TGraphicControl, public IVnFramedControl, public IVnFrameControllerProperties {
 public:
  explicit Recorder(TVnFrameControllerNotifications n = kAllFrameNotifications)
      : gui::TGraphicControl(nullptr), notifications(n) {}
  TVnFrameControllerNotifications FrameControllerNotifications() const override { return notifications; }
  // Claims to have every setting, so only the filter or the controller itself can hold one back.
  bool HasFrameProperty(TVnFrameControllerPropertyConnection) const override { return true; }
  void SetFrameProperty(TVnFrameControllerPropertyConnection k, const TVnFrameController& c) override {
    kinds.push_back(k);
    if (k == fcpFrameColor) frame_color = c.FrameColor();
    if (k == fcpColor) color = c.Color();
  }
  TVnFrameControllerNotifications notifications;
  std::vector<TVnFrameControllerPropertyConnection> kinds;
  gui::TColor frame_color = 0;
  gui::TColor color = 0;
};

TEST(FrameController, RegisteringPushesEverythingEvenWhenLocked) {
  TVnFrameController c(nullptr);
  Recorder r;
  // Locked before registering, to show that the registration push does not wait for the unlock,
  // while the colour change below does.
  c.LockUpdates();
  c.RegisterControl(&r);
  EXPECT_EQ(r.kinds.size(), 16u);  // parent colour, colour, then the fourteen others
  EXPECT_EQ(r.kinds.front(), fcpParentColor);
  r.kinds.clear();
  c.SetFrameColor(gui::clRed);
  EXPECT_TRUE(r.kinds.empty());  // locked
  c.UnlockUpdates();
  EXPECT_EQ(r.kinds.size(), 16u);
  EXPECT_EQ(r.frame_color, gui::clRed);
  c.UnregisterControl(&r);
}

TEST(FrameController, ColourMovesFocusColourAlong) {
  TVnFrameController c(nullptr);
  // Both colours start equal, so the first change moves both; after the focus colour is set to
  // aqua they differ, and lime moves only the resting colour.
  c.SetColor(gui::clYellow);
  EXPECT_EQ(c.FocusColor(), gui::clYellow);
  c.SetFocusColor(gui::clAqua);
  c.SetColor(gui::clLime);
  EXPECT_EQ(c.FocusColor(), gui::clAqua);
}

TEST(FrameController, ParentColourOffPushesColourToo) {
  TVnFrameController c(nullptr);
  Recorder r;
  // With ParentColor already on, registering pushes 15 kinds and leaves Color out. Turning it off
  // has to send Color along, in this order.
  c.SetParentColor(true);
  c.RegisterControl(&r);
  r.kinds.clear();
  c.SetParentColor(false);
  EXPECT_EQ(r.kinds, (std::vector<TVnFrameControllerPropertyConnection>{fcpParentColor, fcpColor}));
  c.UnregisterControl(&r);
}

TEST(FrameController, NotificationFilterKeepsTheControlsOwnSetting) {
  TVnFrameController c(nullptr);
  // One bit is cleared from the filter. The loop below then covers all three ways a setting can
  // arrive: on registering, as a single change and in a full push.
  Recorder r(kAllFrameNotifications & ~NotificationOf(fcpFrameColor));
  c.RegisterControl(&r);
  c.SetFrameColor(gui::clRed);
  c.PushAll();
  for (auto k : r.kinds) EXPECT_NE(k, fcpFrameColor);
  c.UnregisterControl(&r);
}

TEST(FrameController, HotTrackResetsSidesOnlyOutsideLoading) {
  TVnFrameController c(nullptr);
  c.SetFrameSides(SideOf(sdTop));
  // In the loading state hot tracking still shows the frame but keeps the sides that were set
  // before.
  c.BeginLoading();
  c.SetFrameHotTrack(true);
  EXPECT_EQ(c.FrameSides(), SideOf(sdTop));
  EXPECT_TRUE(c.FrameVisible());
  c.Loaded();
  // Hot tracking must go off first, because setting it to true again would return early and never
  // reach the sides.
  c.SetFrameHotTrack(false);
  c.SetFrameHotTrack(true);
  EXPECT_EQ(c.FrameSides(), sdAllSides);
}

TEST(FrameController, LastUnregisterFreesTheListAndFreeingForgets) {
  gui::TApplication app;
  // Created on the heap so that it can be freed while the panel still refers to it.
  auto* c = new TVnFrameController(nullptr);
  Recorder r;
  c->RegisterControl(&r);
  c->UnregisterControl(&r);
  EXPECT_FALSE(c->HasControlList());
  r.kinds.clear();
  c->PushAll();
  EXPECT_TRUE(r.kinds.empty());
  TVnPanel panel(nullptr);
  c->SetFrameVisible(true);
  c->SetFrameStyle(fsGroove);
  panel.SetFrameController(c);
  // The panel got the style on registering, as it was set before the panel joined.
  EXPECT_EQ(panel.BorderOuter(), fsGroove);
  // Freeing the controller notifies the panel, which must forget its pointer and not keep a
  // dangling one.
  rtl::TComponent::Free(c);
  EXPECT_EQ(panel.FrameController(), nullptr);
}

TEST(FrameController, ObsoleteStoredProperties) {
  struct Case {
    const char* name;
    const char* value;
    bool known;
    bool hot_track;
    TFrameStyle style, hot_style;
  } cases[] = {
      {"FrameFlat", "True", true, true, fsStatus, fsLowered},
      {"frameflat", "False", true, false, fsFlat, fsFlatBold},
      {"FrameFlat", "maybe", true, false, fsFlat, fsFlatBold},
      {"FrameFocusStyle", "fsGroove", true, false, fsFlat, fsGroove},
      {"FrameFocusStyle", "fsNoSuchStyle", true, false, fsFlat, fsFlatBold},
      {"FrameFlatStyle", "fsGroove", true, false, fsFlat, fsFlatBold},
      {"FrameColour", "True", false, false, fsFlat, fsFlatBold},
  };
  for (const Case& c : cases) {
    TVnFrameController fc(nullptr);
    Recorder r;
    fc.RegisterControl(&r);
    r.kinds.clear();
    EXPECT_EQ(fc.ReadObsoleteProperty(c.name, c.value), c.known) << c.name;
    EXPECT_EQ(fc.FrameHotTrack(), c.hot_track) << c.name << " " << c.value;
    EXPECT_EQ(fc.FrameStyle(), c.style) << c.name << " " << c.value;
    EXPECT_EQ(fc.FrameHotStyle(), c.hot_style) << c.name << " " << c.value;
    EXPECT_TRUE(r.kinds.empty()) << "stored without pushes";
    // Even "FrameFlat" with "True" leaves the frame hidden, unlike a call to SetFrameHotTrack.
    EXPECT_FALSE(fc.FrameVisible());
    fc.UnregisterControl(&r);
  }
}

}  // namespace
}  // namespace ui
