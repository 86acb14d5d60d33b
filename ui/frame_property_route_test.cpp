// The frame controller's property route: each framed control takes exactly
// the settings it has setters for, and the controller's values arrive.
#include "ui/frame_property_route.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/check_list.h"
#include "ui/combo_box.h"
#include "ui/edit.h"

namespace ui {
namespace {

// Collects the kinds that T has no setter for by asking HasFrameSetting about each one below
// fcpAll. They come out in ascending order, so expected lists must be written in that order.
template <class T>
std::vector<TVnFrameControllerPropertyConnection> Missing() {
  std::vector<TVnFrameControllerPropertyConnection> missing;
  for (int k = 0; k < fcpAll; ++k) {
    const auto kind = static_cast<TVnFrameControllerPropertyConnection>(k);
    if (!HasFrameSetting<T>(kind)) missing.push_back(kind);
  }
  return missing;
}

using Kinds = std::vector<TVnFrameControllerPropertyConnection>;

// Adding or removing a setter on one of these controls changes its list here, because the route is
// found from the setter's presence.
TEST(FramePropertyRoute, EachControlTakesTheSettingsItHas) {
  EXPECT_EQ(Missing<TVnCustomListBox>(),
            (Kinds{fcpReadOnlyColor, fcpReadOnlyColorOnFocus, fcpFlatButtonColor, fcpFlatButtons}));
  EXPECT_EQ(Missing<TVnCheckList>(), Missing<TVnCustomListBox>());
  EXPECT_EQ(Missing<TVnEdit>(), (Kinds{fcpFlatButtonColor, fcpFlatButtons}));
  EXPECT_EQ(Missing<TVnMemo>(), (Kinds{fcpFlatButtonColor, fcpFlatButtons}));
  EXPECT_EQ(Missing<TVnComboBox>(), Kinds{});
}

// The table is indexed by kind, so an entry out of place would send a value to another setting's
// setter. Apply must be non-null exactly when HasSetter is true.
TEST(FramePropertyRoute, TheTableHoldsEachKindAtItsOwnPlace) {
  for (int k = 0; k < fcpAll; ++k) {
    EXPECT_EQ(kFrameRoutes<TVnComboBox>[k].Kind, k);
    EXPECT_EQ(kFrameRoutes<TVnEdit>[k].Kind, k);
    EXPECT_EQ(kFrameRoutes<TVnComboBox>[k].Apply != nullptr, kFrameRoutes<TVnComboBox>[k].HasSetter);
  }
  // fcpAll equals the table's size, so it is the first index out of range and must answer false
  // instead of reading past the end.
  EXPECT_FALSE(HasFrameSetting<TVnEdit>(fcpAll));
}

TEST(FramePropertyRoute, TheControllersValuesArrive) {
  TVnFrameController controller(nullptr);
  controller.SetFrameStyle(fsFlatBold);
  controller.SetFrameColor(gui::clRed);
  controller.SetReadOnlyColor(gui::clYellow);
  controller.SetFlatButtons(true);
  TVnComboBox combo(nullptr);
  TVnEdit edit(nullptr);
  for (auto kind : {fcpFrameStyle, fcpFrameColor, fcpReadOnlyColor, fcpFlatButtons}) {
    ApplyFrameSetting(combo, kind, controller);
    // The edit has no SetFlatButtons, so for fcpFlatButtons this call must do nothing; its Apply
    // pointer is null and may not be called.
    ApplyFrameSetting(edit, kind, controller);
  }
  EXPECT_EQ(combo.Frame().FrameStyle, fsFlatBold);
  EXPECT_EQ(combo.Frame().FrameColor, gui::clRed);
  EXPECT_EQ(combo.ReadOnlyColor(), gui::clYellow);
  EXPECT_TRUE(combo.FlatButtons());
  EXPECT_EQ(edit.Frame().FrameStyle, fsFlatBold);
  EXPECT_EQ(edit.ReadOnlyColor(), gui::clYellow);
}

}  // namespace
}  // namespace ui
