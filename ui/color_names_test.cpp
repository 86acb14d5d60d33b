/*
 * Checks the name tables by position and by value, so a moved, repeated or mistyped entry shows
 * up.
 */
#include "ui/color_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ui {
namespace {

TEST(ColorNames, SystemColoursFollowTheirIndexAndMatchTheNamedConstants) {
  const auto& names = SystemColorNames();
  // Walks the whole table to prove that position and system colour index agree, while the cases
  // below tie a few positions to their names and named constants.
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(names[i].Color, gui::clSystemColor | i) << names[i].Name;
  struct Case {
    std::size_t index;
    const char* name;
    gui::TColor color;
  } cases[] = {{0, "ScrollBar", gui::clScrollBar}, {5, "Window", gui::clWindow},
               {15, "BtnFace", gui::clBtnFace},    {21, "3DDkShadow", gui::cl3DDkShadow},
               {24, "InfoBk", gui::clInfoBk}};
  for (const Case& c : cases) {
    EXPECT_EQ(names[c.index].Name, c.name);
    EXPECT_EQ(names[c.index].Color, c.color) << c.name;
  }
}

TEST(ColorNames, StandardColoursAreTheClassicPalette) {
  const auto& names = StandardColorNames();
  // A set drops repeats, so a size of 16 proves that no two standard colours share a value.
  std::set<gui::TColor> distinct;
  for (const TColorName& n : names) distinct.insert(n.Color);
  EXPECT_EQ(distinct.size(), 16u);
  EXPECT_EQ(names[0].Name, "Black");
  EXPECT_EQ(names[6].Name, "Teal");
  EXPECT_EQ(names[6].Color, gui::RGB(0, 128, 128));
  EXPECT_EQ(names[8].Color, gui::RGB(192, 192, 192));  // Silver
  EXPECT_EQ(names[15].Name, "White");
  EXPECT_EQ(names[15].Color, gui::RGB(255, 255, 255));
  EXPECT_EQ(DefaultColorName().Name, "Default");
  EXPECT_EQ(CustomColorName().Color, 0u);
  EXPECT_TRUE(EmptyColorName().Name.empty());
}

}  // namespace
}  // namespace ui
