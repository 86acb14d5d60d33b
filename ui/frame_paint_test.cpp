/*
 * Checks the frame painters and the check-mark box by painting on small bitmaps and reading the
 * pixels back. Frame tests turn the pixels into rows of letters through Render, so an expected
 * picture can be read in the source, and compare the returned inner rectangle where layout depends
 * on it. The check box tests compare colours directly, pixel by pixel or at one telling point.
 */
#include "ui/frame_paint.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "ui/color_math.h"
#include "ui/glyph_paint.h"

namespace ui {
namespace {

using gui::TColor;

// Renders a fresh white bitmap through paint and returns it as rows of letters
// from legend (any other colour shows as '?').
std::vector<std::string> Render(int w, int h, const std::map<char, TColor>& legend,
                                const std::function<void(gui::TCanvas*)>& paint) {
  gui::TBitmap bmp(w, h, gui::pf24bit);
  paint(bmp.Canvas());
  std::vector<std::string> rows;
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      TColor c = bmp.Canvas()->Pixel(x, y);
      char ch = '?';
      // ColorToRGB resolves system colours to the plain value that Pixel returns. The loop does
      // not stop at a match, so when two legend entries share a colour the later key shows.
      for (const auto& [k, v] : legend)
        if (gui::ColorToRGB(v) == c) ch = k;
      row += ch;
    }
    rows.push_back(row);
  }
  return rows;
}

const std::map<char, TColor> kLegend = {
    {'W', gui::clWhite}, {'A', gui::clBtnShadow}, {'B', gui::clBtnHighlight}};

TEST(FramePaint, EtchedGrooveByChosenSides) {
  // The groove's outer colour is the shadow (A), its inner the highlight (B);
  // the highlight is white in the classic scheme, so the legend's W and B clash
  // and the canvas starts in black instead.
  std::map<char, TColor> legend = {{'.', 0}, {'A', gui::clBtnShadow}, {'B', gui::clBtnHighlight}};
  // The cases cover a full frame, single sides and two meeting sides, because the etched painter
  // fills different end pixels for each combination.
  struct Case {
    const char* name;
    TSides sides;
    std::vector<std::string> expected;
    gui::TRect inner;
  } cases[] = {
      {"all sides", sdAllSides,
       {"AAAAAB", "ABBBAB", "AB..AB", "AAAAAB", "BBBBBB"}, {2, 2, 4, 3}},
      {"bottom only", SideOf(sdBottom),
       {"......", "......", "......", "AAAAAA", "BBBBBB"}, {0, 0, 6, 3}},
      {"top only", SideOf(sdTop),
       {"AAAAAA", "BBBBBB", "......", "......", "......"}, {0, 2, 6, 5}},
      {"left and top", static_cast<TSides>(SideOf(sdLeft) | SideOf(sdTop)),
       {"AAAAAA", "ABBBBB", "AB....", "AB....", "AB...."}, {2, 2, 6, 5}},
  };
  for (const Case& c : cases) {
    gui::TRect inner;
    auto rows = Render(6, 5, legend, [&](gui::TCanvas* cv) {
      // Fills the bitmap with black before painting, so untouched pixels show as '.' and stay
      // distinct from the white highlight.
      cv->Brush()->SetColor(0);
      cv->FillRect({0, 0, 6, 5});
      inner = PaintStyledFrameSides(cv, {0, 0, 6, 5}, fsGroove, c.sides);
    });
    EXPECT_EQ(rows, c.expected) << c.name;
    EXPECT_EQ(inner, c.inner) << c.name;
  }
}

// Checks only the returned rectangles: one pixel per chosen side for single-line styles, two for
// the others, and none on sides left out. A groove on the bottom of {0,0,20,10} gives {0,0,20,8}.
TEST(FramePaint, InnerRectanglesOfStyles) {
  struct Case {
    TFrameStyle style;
    TSides sides;
    gui::TRect inner;
  } cases[] = {
      {fsNone, sdAllSides, {0, 0, 20, 10}},         {fsFlat, sdAllSides, {1, 1, 19, 9}},
      {fsGroove, SideOf(sdBottom), {0, 0, 20, 8}},  {fsLowered, sdAllSides, {2, 2, 18, 8}},
      {fsFlatBold, SideOf(sdLeft), {2, 0, 20, 10}}, {fsStatus, sdAllSides, {1, 1, 19, 9}},
      {fsButtonUp, SideOf(sdRight), {0, 0, 18, 10}},
  };
  // One bitmap serves all cases, since what earlier cases painted does not affect the rectangle
  // compared.
  gui::TBitmap bmp(20, 10, gui::pf24bit);
  for (const Case& c : cases)
    EXPECT_EQ(PaintStyledFrameSides(bmp.Canvas(), {0, 0, 20, 10}, c.style, c.sides), c.inner)
        << c.style;
}

TEST(FramePaint, ClNoneLineIsSkippedButStillShrinks) {
  std::map<char, TColor> legend = {{'W', gui::clWhite}, {'R', gui::clRed}};
  gui::TRect inner;
  auto rows = Render(4, 3, legend, [&](gui::TCanvas* c) {
    // The top and left lines have no colour. Red fills the last column and last row, yet the
    // result is {1,1,3,2}, shrunk on all four sides.
    inner = PaintSides(c, {0, 0, 4, 3}, gui::clNone, gui::clRed, sdAllSides);
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"WWWR", "WWWR", "RRRR"}));
  EXPECT_EQ(inner, (gui::TRect{1, 1, 3, 2}));
}

// The corner pixel and its two neighbours stay white, and a single pixel one step in on the
// diagonal joins the lines.
TEST(FramePaint, RoundedFlatFrameLeavesCornersOpen) {
  std::map<char, TColor> legend = {{'.', gui::clWhite}, {'R', gui::clRed}};
  auto rows = Render(6, 5, legend, [](gui::TCanvas* c) {
    PaintRoundedFlatFrame(c, {0, 0, 6, 5}, gui::clRed, sdAllSides);
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"..RR..", ".R..R.", "R....R", ".R..R.", "..RR.."}));
}

TEST(CheckMarkBox, CheckedBoxHasTheTwentyOnePixels) {
  // Column c, rows from..to (inclusive), offsets from the box's top-left.
  struct Column {
    // Seven columns of three pixels make the 21 of the mark: down to the right as far as column 5,
    // then up to column 9.
    int x, from, to;
  } columns[] = {{3, 5, 7}, {4, 6, 8}, {5, 7, 9}, {6, 6, 8}, {7, 5, 7}, {8, 4, 6}, {9, 3, 5}};
  // The three colours differ from each other and from the white background, so each pixel shows
  // which part painted it.
  const TColor frame = gui::RGB(1, 2, 3), mark = gui::RGB(200, 0, 0), fill = gui::RGB(0, 0, 250);
  struct Case {
    int left, top;
    TCheckBoxState state;
  } cases[] = {{0, 0, cbChecked}, {3, 2, cbChecked}, {0, 0, cbUnchecked}};
  // The case at (3,2) proves that frame and mark move with the rectangle; the unchecked case
  // proves that no mark pixel appears.
  for (const Case& cs : cases) {
    gui::TBitmap bmp(20, 20, gui::pf24bit);
    TCheckMarkBox box;
    box.State = cs.state;
    box.FrameColor = frame;
    box.MarkColor = mark;
    box.FillColor = fill;
    PaintCheckMarkBox(bmp.Canvas(), {cs.left, cs.top, cs.left + 13, cs.top + 13}, box);
    int marks = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        // Position relative to the box, negative to its left or above it. All 400 pixels are
        // tested, so paint spilling outside the 13 by 13 box fails too.
        int dx = x - cs.left, dy = y - cs.top;
        bool want_mark = false;
        for (const Column& col : columns)
          if (cs.state == cbChecked && dx == col.x && dy >= col.from && dy <= col.to) want_mark = true;
        TColor got = bmp.Canvas()->Pixel(x, y);
        bool in_box = dx >= 0 && dy >= 0 && dx < 13 && dy < 13;
        bool on_frame = in_box && (dx == 0 || dy == 0 || dx == 12 || dy == 12);
        // The order is the expected layering: mark over frame, frame over fill, and white outside.
        TColor want = want_mark ? mark : on_frame ? frame : in_box ? fill : gui::clWhite;
        EXPECT_EQ(got, want) << x << "," << y;
        if (got == mark) ++marks;
      }
    EXPECT_EQ(marks, cs.state == cbChecked ? 21 : 0);
  }
}

TEST(CheckMarkBox, FillColourFollowsStateAndReadOnly) {
  struct Case {
    const char* name;
    int draw_state;
    bool focused, read_only, ro_on_focus;
    TColor expected;
  };
  const TColor fill = gui::RGB(1, 1, 1), focus = gui::RGB(100, 150, 200),
               ro = gui::RGB(3, 3, 3), disabled = gui::RGB(4, 4, 4);
  // Focus outranks read-only unless ReadOnlyColorOnFocus is set. The pressed fill is a shade of
  // the focus colour even when the box is not focused, and the disabled colour replaces the normal
  // fill.
  Case cases[] = {
      {"normal", 0, false, false, false, fill},
      {"focused", 0, true, false, false, focus},
      {"read-only", 0, false, true, false, ro},
      {"read-only focused", 0, true, true, false, focus},
      {"read-only focused with colour on focus", 0, true, true, true, ro},
      {"pressed", 1, false, false, false, ShadeColor(focus, 20)},
      {"disabled", 3, false, false, false, disabled},
  };
  for (const Case& c : cases) {
    gui::TBitmap bmp(13, 13, gui::pf24bit);
    TCheckMarkBox box;
    box.DrawState = c.draw_state;
    box.Focused = c.focused;
    box.ReadOnly = c.read_only;
    box.ReadOnlyColorOnFocus = c.ro_on_focus;
    box.FillColor = fill;
    box.FocusColor = focus;
    box.ReadOnlyColor = ro;
    box.DisabledColor = disabled;
    PaintCheckMarkBox(bmp.Canvas(), {0, 0, 13, 13}, box);
    // Pixel (1,1) lies just inside the one-pixel frame and clear of the mark's columns, so it
    // shows the fill alone.
    EXPECT_EQ(bmp.Canvas()->Pixel(1, 1), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ui
