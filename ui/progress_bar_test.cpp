/*
 * Checks how part counts become percentages, when OnChange fires, and how style and size affect
 * other settings. The fixture records each percentage passed to OnChange, so tests can compare the
 * notifications with the bar's state. A separate test paints the solid style into a small bitmap
 * and reads pixels back.
 */
#include "ui/progress_bar.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"

namespace ui {
namespace {

// Members are built in declaration order, so the recording vector and the application exist before
// the bar and outlive it.
class ProgressBarTest : public ::testing::Test {
 protected:
  ProgressBarTest() {
    bar.OnChange = [this](gui::TObject*, int p) { changes.push_back(p); };
  }
  std::vector<int> changes;
  gui::TApplication app;
  TVnProgressBar bar{nullptr};
};

TEST_F(ProgressBarTest, ThreePartsGive33_67_100) {
  bar.SetTotalParts(3);
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    bar.IncPartsByOne();
    seen.push_back(bar.Percent());
  }
  EXPECT_EQ(seen, (std::vector<int>{33, 67, 100}));
  EXPECT_EQ(changes, (std::vector<int>{33, 67, 100}));
}

// The odd counts fall on halves: 1 of 200 is 0.5 and gives 0, 3 is 1.5 and gives 2, 5 is 2.5 and
// gives 2, 199 is 99.5 and gives 100.
TEST_F(ProgressBarTest, PercentRoundsHalvesToEven) {
  bar.SetTotalParts(200);
  struct Case {
    std::uint32_t parts;
    int percent;
  } cases[] = {{1, 0}, {3, 2}, {5, 2}, {7, 4}, {199, 100}, {200, 100}};
  for (const Case& c : cases) {
    bar.SetPartsComplete(c.parts);
    EXPECT_EQ(bar.Percent(), c.percent) << c.parts;
  }
  bar.SetTotalParts(200);  // same total: nothing restarts
  EXPECT_EQ(bar.Percent(), 100);
}

TEST_F(ProgressBarTest, PartsAreLimitedToTheTotal) {
  bar.SetPartsComplete(5);  // total 0
  EXPECT_EQ(bar.PartsComplete(), 0u);
  EXPECT_EQ(bar.Percent(), 0);
  EXPECT_TRUE(changes.empty());
  bar.SetTotalParts(4);
  bar.SetPartsComplete(9);
  EXPECT_EQ(bar.PartsComplete(), 4u);
  EXPECT_EQ(bar.Percent(), 100);
}

TEST_F(ProgressBarTest, NewTotalRestartsAtZero) {
  bar.SetTotalParts(2);
  bar.IncPartsByOne();
  // Drops the 50 reported for the first part, leaving just the restart's own notification.
  changes.clear();
  bar.SetTotalParts(10);
  EXPECT_EQ(bar.PartsComplete(), 0u);
  EXPECT_EQ(bar.Percent(), 0);
  EXPECT_EQ(changes, (std::vector<int>{0}));
}

TEST_F(ProgressBarTest, LoadingStoresWithoutRecomputing) {
  bar.BeginLoading();
  bar.SetTotalParts(10);
  bar.SetPartsComplete(5);
  EXPECT_EQ(bar.Percent(), 0);
  bar.Loaded();
  EXPECT_EQ(bar.PartsComplete(), 5u);
}

TEST_F(ProgressBarTest, StyleAndOrientation) {
  bar.SetBarStyle(bsLED);
  EXPECT_FALSE(bar.ShowPercent());
  EXPECT_EQ(bar.InteriorOffset(), 1);
  bar.SetBarStyle(bsGradient);
  EXPECT_TRUE(bar.ShowPercent());
  EXPECT_EQ(bar.InteriorOffset(), 0);
  bar.SetBounds(0, 0, 20, 100);
  EXPECT_EQ(bar.Orientation(), orVertical);
  bar.SetBounds(0, 0, 30, 30);
  EXPECT_EQ(bar.Orientation(), orHorizontal);
}

// 99 % of 40 is 39.6, which rounds to all 40 columns, and 130 % stops at the width. No text is
// drawn, so each pixel must have one of the two colours.
TEST(TraditionalBar, FilledPartFollowsThePercent) {
  const gui::TColor back = gui::RGB(250, 250, 250), fill = gui::RGB(0, 0, 160);
  struct Case {
    int percent;
    int filled;  // columns of a 40-pixel bar
  } cases[] = {{0, 0}, {25, 10}, {50, 20}, {99, 40}, {100, 40}, {130, 40}};
  for (const Case& c : cases) {
    gui::TBitmap bmp(40, 8, gui::pf24bit);
    PaintTraditionalBar(bmp.Canvas(), {0, 0, 40, 8}, orHorizontal, false, "", c.percent, back, fill);
    for (int x = 0; x < 40; ++x)
      EXPECT_EQ(bmp.Canvas()->Pixel(x, 0), x < c.filled ? fill : back) << c.percent << " " << x;
  }
}

}  // namespace
}  // namespace ui
