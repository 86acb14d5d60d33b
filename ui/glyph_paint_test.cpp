/*
 * Paints each classic arrow into an 11 by 10 bitmap and compares the result with a picture typed
 * as text, one string per row. Rows turns the bitmap into such strings, so a failed comparison
 * shows both pictures. A case pairs a paint call with its expected rows, and one loop checks the
 * cases.
 */
#include "ui/glyph_paint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/bitmap.h"

namespace ui {
namespace {

// Only black (0) gives '#'. The white ground and the red of the caller's brush both give '.', so
// an arrow painted in the wrong colour does not match.
std::vector<std::string> Rows(gui::TBitmap& bmp) {
  std::vector<std::string> rows;
  for (int y = 0; y < bmp.Height(); ++y) {
    std::string row;
    for (int x = 0; x < bmp.Width(); ++x) row += bmp.Canvas()->Pixel(x, y) == 0 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(GlyphPaint, ClassicArrowsAreFourRowTriangles) {
  // An 11 x 10 box: centre (5, 4) (height even: one row up).
  struct Case {
    const char* name;
    std::function<void(gui::TCanvas*)> paint;
    std::vector<std::string> expected;
  } cases[] = {
      {"drop-down", [](gui::TCanvas* c) { PaintDropDownArrow(c, {0, 0, 11, 10}, false, true, false); },
       {"...........", "...........", "...........", "..#######..", "...#####...", "....###....",
        ".....#.....", "...........", "...........", "..........."}},
      {"up", [](gui::TCanvas* c) { PaintDirectionArrow(c, {0, 0, 11, 10}, 0, false, true, false); },
       {"...........", "...........", ".....#.....", "....###....", "...#####...", "..#######..",
        "...........", "...........", "...........", "..........."}},
      {"right", [](gui::TCanvas* c) { PaintDirectionArrow(c, {0, 0, 11, 10}, 3, false, true, false); },
       // Centre moved two columns left (3, 4); the tip at (6, 4).
       {"...........", "...#.......", "...##......", "...###.....", "...####....", "...###.....",
        "...##......", "...#.......", "...........", "..........."}},
  };
  for (const Case& c : cases) {
    gui::TBitmap bmp(11, 10, gui::pf24bit);
    bmp.Canvas()->Brush()->SetColor(gui::clWhite);
    bmp.Canvas()->FillRect({0, 0, 11, 10});
    // Red is neither the ground nor the arrow colour, so the last check can tell whether paint put
    // the caller's brush colour back.
    bmp.Canvas()->Brush()->SetColor(gui::clRed);
    c.paint(bmp.Canvas());
    EXPECT_EQ(Rows(bmp), c.expected) << c.name;
    EXPECT_EQ(bmp.Canvas()->Brush()->Color(), gui::clRed) << c.name;  // restored
  }
}

}  // namespace
}  // namespace ui
