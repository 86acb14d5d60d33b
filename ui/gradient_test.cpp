#include "ui/gradient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/progress_paint.h"

namespace ui {
namespace {

using gui::TColor;

const TColor kStart = gui::RGB(250, 40, 0);
const TColor kStop = gui::RGB(10, 200, 120);

// The colour after k of n fixed-point steps from a towards b.
TColor Stepped(TColor a, TColor b, int n, int k) {
  auto ch = [&](int x, int y) { return ((x * 65536 + k * ((y * 65536 - x * 65536) / n)) >> 16) & 0xFF; };
  return gui::RGB(ch(gui::GetRValue(a), gui::GetRValue(b)), ch(gui::GetGValue(a), gui::GetGValue(b)),
                  ch(gui::GetBValue(a), gui::GetBValue(b)));
}

std::vector<TColor> RowOf(gui::TBitmap& bmp, int y) {
  std::vector<TColor> row;
  for (int x = 0; x < bmp.Width(); ++x) row.push_back(bmp.Pixels().Get(x, y));
  return row;
}

std::vector<TColor> Filled(int n, TColor c) { return std::vector<TColor>(n, c); }

// Distance of a colour from the line a..b, in the largest channel.
int Near(TColor x, TColor y) {
  return std::max({std::abs(gui::GetRValue(x) - gui::GetRValue(y)),
                   std::abs(gui::GetGValue(x) - gui::GetGValue(y)),
                   std::abs(gui::GetBValue(x) - gui::GetBValue(y))});
}

TEST(GradientFill, FirstAndLastRowsOfBandStyles) {
  const int w = 24, h = 16;
  std::vector<TColor> vertical_end_row, vertical_center_row;
  for (int x = 0; x < w; ++x) vertical_end_row.push_back(Stepped(kStop, kStart, w, w - 1 - x));
  for (int x = 0; x < w; ++x)
    vertical_center_row.push_back(x <= w / 2 ? Stepped(kStop, kStart, w / 2 + 1, w / 2 - x)
                                             : Stepped(kStart, kStop, w - w / 2 - 1, w - 1 - x));
  struct Case {
    TGradientDirection direction;
    std::vector<TColor> first, last;
  } cases[] = {
      // Top row one step short of the start colour, bottom row exactly the stop colour.
      {gdHorizontalEnd, Filled(w, Stepped(kStop, kStart, h, h - 1)), Filled(w, kStop)},
      // Centre row (h div 2) the stop colour; the bottom row is where the second pass starts.
      {gdHorizontalCenter, Filled(w, Stepped(kStop, kStart, h / 2 + 1, h / 2)), Filled(w, kStart)},
      {gdVerticalEnd, vertical_end_row, vertical_end_row},
      {gdVerticalCenter, vertical_center_row, vertical_center_row},
  };
  for (const Case& c : cases) {
    gui::TBitmap bmp;
    GradientFillBitmap(&bmp, w, h, c.direction, kStart, kStop, 1);
    EXPECT_EQ(RowOf(bmp, 0), c.first) << c.direction;
    EXPECT_EQ(RowOf(bmp, h - 1), c.last) << c.direction;
  }
  gui::TBitmap bmp;
  GradientFillBitmap(&bmp, w, h, gdHorizontalCenter, kStart, kStop, 1);
  EXPECT_EQ(RowOf(bmp, h / 2), Filled(w, kStop));
}

TEST(GradientFill, BoxStylesAreMirroredWithTheStartColourOutside) {
  const int w = 24, h = 20;
  for (TGradientDirection d : {gdHorizontalBox, gdVerticalBox, gdSquareBox, gdBigSquareBox}) {
    gui::TBitmap bmp;
    GradientFillBitmap(&bmp, w, h, d, kStart, kStop, 1);
    std::vector<TColor> first = RowOf(bmp, 0), last = RowOf(bmp, h - 1);
    EXPECT_EQ(first, last) << d;  // the bottom is the top upside down
    for (int x = 0; x < w; ++x) EXPECT_EQ(first[x], first[w - 1 - x]) << d << " column " << x;
    // The outer ring lies on the start colour's side of the ramp.
    EXPECT_LT(Near(first[0], kStart), Near(first[0], kStop)) << d;
    // The centre holds the stop colour.
    EXPECT_EQ(bmp.Pixels().Get((w - 1) / 2, (h - 1) / 2), kStop) << d;
  }
}

TEST(GradientFill, NarrowBoxIsAPlainStartFill) {
  gui::TBitmap bmp;
  GradientFillBitmap(&bmp, 4, 9, gdSquareBox, kStart, kStop, 1);
  for (int y = 0; y < 9; ++y) EXPECT_EQ(RowOf(bmp, y), Filled(4, kStart)) << y;
}

TEST(GradientFill, DiagonalsRunFromTheStartCorner) {
  const int w = 30, h = 20;
  struct Case {
    TGradientDirection direction;
    int start_row, stop_row;  // start corner at the left, stop corner at the right
  } cases[] = {{gdDiagonalUp, h - 1, 0}, {gdDiagonalDown, 0, h - 1}};
  for (const Case& c : cases) {
    gui::TBitmap bmp;
    GradientFillBitmap(&bmp, w, h, c.direction, kStart, kStop, 1);
    std::vector<TColor> first = RowOf(bmp, 0), last = RowOf(bmp, h - 1);
    EXPECT_LE(Near(bmp.Pixels().Get(0, c.start_row), kStart), 12) << c.direction;
    EXPECT_LE(Near(bmp.Pixels().Get(w - 1, c.stop_row), kStop), 12) << c.direction;
    // Red falls monotonically from left to right along both rows.
    for (const auto* row : {&first, &last})
      for (int x = 1; x < w; ++x)
        EXPECT_LE(gui::GetRValue((*row)[x]), gui::GetRValue((*row)[x - 1])) << c.direction << " " << x;
  }
  gui::TBitmap same;
  GradientFillBitmap(&same, w, h, gdDiagonalUp, kStart, kStart, 1);
  EXPECT_EQ(RowOf(same, 0), Filled(w, kStart));
}

TEST(GradientFill, EmptyRectanglePaintsNothing) {
  gui::TBitmap bmp(10, 10, gui::pf24bit);
  for (gui::TRect r : {gui::TRect{2, 2, 2, 8}, gui::TRect{2, 2, 8, 2}}) {
    GradientFill(bmp.Canvas(), r, gdHorizontalEnd, kStart, kStop, 1);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(RowOf(bmp, y), Filled(10, gui::clWhite));
  }
}

TEST(GradientFill, PaintsAtTheRectangleOnACanvas) {
  gui::TBitmap bmp(10, 10, gui::pf24bit);
  GradientFill(bmp.Canvas(), {3, 4, 7, 8}, gdHorizontalEnd, kStart, kStop, 1);
  EXPECT_EQ(bmp.Canvas()->Pixel(3, 7), kStop);
  EXPECT_EQ(bmp.Canvas()->Pixel(6, 4), Stepped(kStop, kStart, 4, 3));
  EXPECT_EQ(bmp.Canvas()->Pixel(2, 4), gui::clWhite);
  EXPECT_EQ(bmp.Canvas()->Pixel(7, 7), gui::clWhite);
}

TEST(FlipBitmap, TwiceIsTheSameBitmap) {
  gui::TBitmap bmp;
  GradientFillBitmap(&bmp, 7, 5, gdDiagonalUp, kStart, kStop, 1);
  gui::TBitmap copy;
  copy.Assign(&bmp);
  FlipBitmapVertically(&bmp);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(RowOf(bmp, y), RowOf(copy, 4 - y));
  FlipBitmapVertically(&bmp);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(RowOf(bmp, y), RowOf(copy, y));
}

TEST(LedSegments, LayoutOfExtentAndCount) {
  struct Case {
    int extent, count;
    TLedLayout expected;
  } cases[] = {
      {60, 20, {10, 6, 0}},   // short bars keep ten segments
      {205, 20, {20, 10, 2}},
      {200, 20, {20, 10, 0}},
      {80, 20, {10, 8, 0}},
      {81, 20, {20, 4, 0}},
      {95, 7, {7, 13, 2}},
      {5, 20, {10, 0, 2}},  // no room for a segment: nothing is drawn
  };
  for (const Case& c : cases) {
    TLedLayout got = LedSegmentLayout(c.extent, c.count);
    EXPECT_EQ(got.Count, c.expected.Count) << c.extent << "/" << c.count;
    EXPECT_EQ(got.Size, c.expected.Size) << c.extent << "/" << c.count;
    EXPECT_EQ(got.Margin, c.expected.Margin) << c.extent << "/" << c.count;
  }
}

TEST(LedSegments, LitSegmentsAreDrawnInTheBarColour) {
  const TColor bar = gui::RGB(0, 0, 200), back = gui::RGB(255, 255, 255);
  gui::TBitmap bmp(60, 10, gui::pf24bit);
  bmp.Canvas()->Brush()->SetColor(gui::RGB(9, 9, 9));
  bmp.Canvas()->FillRect({0, 0, 60, 10});
  PaintLedBar(bmp.Canvas(), {0, 0, 60, 10}, orHorizontal, bar, back, 20, 35, false);
  // 10 segments of 6 pixels; 35 % lights 3 of them.  Each segment is outlined
  // in the back colour with the bar (or back) colour inside.
  for (int i = 0; i < 10; ++i) {
    int left = i * 6;
    EXPECT_EQ(bmp.Canvas()->Pixel(left, 0), back) << i;
    EXPECT_EQ(bmp.Canvas()->Pixel(left + 5, 9), back) << i;
    EXPECT_EQ(bmp.Canvas()->Pixel(left + 2, 5), i < 3 ? bar : back) << i;
  }
}

}  // namespace
}  // namespace ui
