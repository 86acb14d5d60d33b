// Text metrics, TextOut placement and DrawText geometry, measured against the
// font's own extents.
#include <gtest/gtest.h>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/font_engine.h"
#include "platform/gui/text_out.h"

namespace gui {
namespace {

// Bounding box of pixels that differ from the background.
TRect InkBox(TBitmap& b, TColor bg) {
  // The box starts inside out, so the first differing pixel sets all four edges. Right and Bottom
  // are one past the last such pixel, and a Right still at -1 means that none was found.
  TRect r{b.Width(), b.Height(), -1, -1};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Pixels().Get(x, y) != bg) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r.Right < 0 ? TRect{} : r;
}

// Gives each test a white 300 x 120 bitmap with black 13-pixel Arial and a clear brush, so that
// text leaves only its glyphs. Tests that want to see the whole cell set a brush colour, and they
// do it after Clear, which leaves the brush white.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bmp.SetSize(300, 120);
    Clear();
    cv()->Font()->SetName("Arial");
    // A negative height asks for the character height without internal leading, here 13 pixels.
    cv()->Font()->SetHeight(-13);
    cv()->Font()->SetColor(clBlack);
    cv()->Brush()->SetStyle(bsClear);
  }
  TCanvas* cv() { return bmp.Canvas(); }
  void Clear() {
    // The style is kept and put back because the fill needs a painting brush, while most tests
    // want text without a background.
    TBrushStyle s = cv()->Brush()->Style();
    cv()->Brush()->SetColor(clWhite);
    cv()->FillRect(Rect(0, 0, bmp.Width(), bmp.Height()));
    cv()->Brush()->SetStyle(s);
  }
  TBitmap bmp;
};

// The table covers known faces, an unknown face that falls back on its pitch, and a lower-case
// name, which shows that case does not matter.
TEST_F(TextTest, FaceNamesMapOntoThePinnedFamilies) {
  struct Case {
    const char* face;
    int pitch;
    const char* family;
  } cases[] = {{"Arial", 0, "Liberation Sans"},        {"MS Sans Serif", 0, "Liberation Sans"},
               {"Tahoma", 0, "Liberation Sans"},       {"Courier New", 0, "Liberation Mono"},
               {"Times New Roman", 0, "Liberation Serif"}, {"Unknown Face", FIXED_PITCH, "Liberation Mono"},
               {"arial", 0, "Liberation Sans"}};
  for (const Case& c : cases) EXPECT_EQ(TFontEngine::MappedFamily(c.face, c.pitch), c.family) << c.face;
}

TEST_F(TextTest, MetricsFollowTheRequestedHeight) {
  for (int h : {-8, -11, -13, -20, -32}) {
    cv()->Font()->SetHeight(h);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(cv()->Handle(), &tm));
    // The cell height less the internal leading must give back the requested size, so -13 gives
    // 13.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -h) << h;
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_EQ(cv()->TextHeight("Xg"), tm.tmHeight);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);  // set means variable pitch
  }
  // A positive height is the cell height.
  cv()->Font()->SetHeight(20);
  TEXTMETRIC tm;
  GetTextMetrics(cv()->Handle(), &tm);
  // A positive height includes the leading, and rounding to whole pixels may miss it by one.
  EXPECT_NEAR(tm.tmHeight, 20, 1);
}

TEST_F(TextTest, ExtentsAddUpAndFitCountsCharacters) {
  std::string s = "Hello, World";
  int w = cv()->TextWidth(s);
  int sum = 0;
  for (char c : s) sum += cv()->TextWidth(std::string(1, c));
  // The width is the plain sum of single advances, so no kerning may enter the measurement.
  EXPECT_EQ(w, sum);
  std::vector<int> dx(s.size());
  int fit = 0;
  TSize size;
  // The limit is exactly the width of "Hello", which checks that a character ending right on the
  // limit still counts.
  GetTextExtentExPoint(cv()->Handle(), s, cv()->TextWidth("Hello"), &fit, dx.data(), &size);
  EXPECT_EQ(fit, 5);
  EXPECT_EQ(dx.back(), w);
  EXPECT_EQ(size.cx, w);
  cv()->Font()->SetStyle(fsBold);
  EXPECT_GT(cv()->TextWidth(s), w);
  cv()->Font()->SetName("Courier New");
  // In a fixed-pitch family the narrowest and widest letters advance equally.
  EXPECT_EQ(cv()->TextWidth("iiii"), cv()->TextWidth("WWWW"));
}

TEST_F(TextTest, TextOutInkStaysInsideTheCell) {
  std::string s = "Ferrovane";
  cv()->TextOut(10, 20, s);
  TRect ink = InkBox(bmp, clWhite);
  TSize ext = cv()->TextExtent(s);
  EXPECT_GE(ink.Left, 10);
  // One pixel of slack on the right lets the last glyph's edge reach just past its advance. The
  // top and bottom limits have none.
  EXPECT_LE(ink.Right, 10 + ext.cx + 1);
  EXPECT_GE(ink.Top, 20);
  EXPECT_LE(ink.Bottom, 20 + ext.cy);
  // The canvas moves its pen to the end of the text and keeps y.
  EXPECT_EQ(cv()->PenPos(), Point(10 + ext.cx, 20));
}

// Text drawn through a clip region with holes inks exactly the pixels of the
// unclipped text that the region holds, in each pixel format a glyph is
// plotted into.
TEST_F(TextTest, ClippedTextInksTheUnclippedInkInsideTheRegion) {
  const std::string s = "Clipped ink: WMQ@#";
  const TRect cell = Bounds(8, 30, cv()->TextExtent(s).cx, cv()->TextExtent(s).cy);
  struct Case {
    TPixelFormat format;
    bool monochrome;
  } cases[] = {{pf32bit, false}, {pf24bit, false}, {pf1bit, true}};
  for (const Case& c : cases) {
    bmp.SetPixelFormat(c.format);
    cv()->Font()->SetColor(clNavy);
    Clear();
    cv()->TextOut(cell.Left, cell.Top, s);
    // A copy of the unclipped picture, row by row, is the reference for the clipped pass.
    std::vector<COLORREF> whole;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) whole.push_back(bmp.Pixels().Get(x, y));
    Clear();
    // The cell less two windows: rows with one, two and three spans.
    HRGN region = CreateRectRgnIndirect(cell);
    // Rows are counted from the cell's top. Rows 0 and 1 miss both windows and have one span, rows
    // 2 to 4 cross the first and have two, and rows 5 to 8 cross both and have three.
    HRGN hole = CreateRectRgn(cell.Left + 5, cell.Top + 2, cell.Left + 23, cell.Top + 9);
    CombineRgn(region, region, hole, RGN_DIFF);
    HRGN second = CreateRectRgn(cell.Left + 40, cell.Top + 5, cell.Left + 47, cell.Bottom - 1);
    CombineRgn(region, region, second, RGN_DIFF);
    SelectClipRgn(cv()->Handle(), region);
    cv()->TextOut(cell.Left, cell.Top, s);
    // The clip is lifted before the next format's turn, because Clear has to reach the whole
    // bitmap.
    SelectClipRgn(cv()->Handle(), nullptr);
    int inked = 0, differing = 0;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) {
        const COLORREF unclipped = whole[static_cast<size_t>(y) * bmp.Width() + x];
        // Pixel (0, 0) lies outside the cell, which starts at (8, 30), so it gives the background
        // as this pixel format stores it. Outside the region nothing may differ from it.
        const COLORREF want = region->Contains(x, y) ? unclipped : bmp.Pixels().Get(0, 0);
        inked += region->Contains(x, y) && unclipped != bmp.Pixels().Get(0, 0);
        differing += bmp.Pixels().Get(x, y) != want;
      }
    // Without enough ink inside the region, the comparison below would also pass for text that was
    // never drawn.
    EXPECT_GT(inked, 50) << c.format;
    EXPECT_EQ(differing, 0) << c.format;
    DeleteObject(region);
    DeleteObject(hole);
    DeleteObject(second);
  }
}

// Each case gives the cell's corner relative to the reference point. Halving the width truncates
// towards zero, as the drawing does: a width of 31 gives -15.
TEST_F(TextTest, TextAlignPlacesTheReferencePoint) {
  std::string s = "Align";
  TSize ext = cv()->TextExtent(s);
  TEXTMETRIC tm;
  GetTextMetrics(cv()->Handle(), &tm);
  struct Case {
    unsigned align;
    int cell_left, cell_top;  // relative to the reference point (100, 60)
  } cases[] = {{TA_LEFT | TA_TOP, 0, 0},
               {TA_RIGHT | TA_TOP, -ext.cx, 0},
               {TA_CENTER | TA_TOP, -ext.cx / 2, 0},
               {TA_LEFT | TA_BASELINE, 0, -tm.tmAscent},
               {TA_LEFT | TA_BOTTOM, 0, -tm.tmHeight}};
  for (const Case& c : cases) {
    Clear();
    cv()->Brush()->SetColor(clYellow);  // opaque: the cell is filled
    SetTextAlign(cv()->Handle(), c.align);
    TextOut(cv()->Handle(), 100, 60, s);
    TRect ink = InkBox(bmp, clWhite);
    // The yellow fill makes the box equal to the whole cell, so the position can be compared
    // exactly, without regard to the glyphs' side bearings.
    EXPECT_EQ(ink, Bounds(100 + c.cell_left, 60 + c.cell_top, ext.cx, ext.cy)) << c.align;
  }
}

TEST_F(TextTest, TextRectClipsAndFillsItsRectangle) {
  cv()->Brush()->SetColor(clYellow);
  cv()->TextRect(Rect(10, 10, 40, 30), 12, 12, "A long text that will be clipped");
  TRect ink = InkBox(bmp, clWhite);
  // Equality checks both halves: the fill reaches every edge of the rectangle, and the long text
  // does not run past it.
  EXPECT_EQ(ink, Rect(10, 10, 40, 30));
}

TEST_F(TextTest, UnderlineAndStrikeOutAddLines) {
  std::string s = "under";
  cv()->TextOut(10, 10, s);
  TRect plain = InkBox(bmp, clWhite);
  Clear();
  cv()->Font()->SetStyle(fsUnderline);
  cv()->TextOut(10, 10, s);
  TRect under = InkBox(bmp, clWhite);
  // No letter of "under" goes below the baseline, so a lower bottom edge can only come from the
  // line.
  EXPECT_GT(under.Bottom, plain.Bottom);
  EXPECT_EQ(under.Left, 10);
  // The line covers the full advance width, from the starting x to the end of the last character,
  // whereas glyph ink may begin and end inside it.
  EXPECT_EQ(under.Right, 10 + cv()->TextWidth(s));
}

TEST_F(TextTest, RotatedTextRunsUpwards) {
  // The angle is in tenths of a degree, so 900 is a quarter turn and the text climbs from y = 100.
  // Its top side faces left, which puts the ink to the right of x = 50.
  cv()->Font()->SetOrientation(900);
  cv()->TextOut(50, 100, "Rotated");
  TRect ink = InkBox(bmp, clWhite);
  EXPECT_GT(ink.Height(), ink.Width());
  EXPECT_LE(ink.Bottom, 100 + 2);
  EXPECT_GE(ink.Left, 50 - 1);
}

TEST_F(TextTest, RecordingDcReportsEachTextOutput) {
  std::vector<TTextRecord> log;
  HDC dc = cv()->Handle();
  // The hook writes into a local vector, but the bitmap's DC belongs to the fixture and outlives
  // it, so the hook is reset before the test ends.
  dc->OnText = [&](const TTextRecord& r) { log.push_back(r); };
  SetViewportOrgEx(dc, 3, 4, nullptr);
  cv()->Font()->SetColor(clRed);
  cv()->TextOut(10, 20, "shadow");
  cv()->Font()->SetColor(clBlue);
  cv()->TextOut(9, 19, "face");
  dc->OnText = nullptr;
  // Stops the test here on a wrong count, since the checks below index the log.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, "shadow");
  EXPECT_EQ(log[0].logical, Point(10, 20));
  // The viewport origin (3, 4) is added to the logical point: 10 + 3 and 20 + 4.
  EXPECT_EQ(log[0].device, Point(13, 24));
  EXPECT_EQ(log[0].color, clRed);
  EXPECT_EQ(log[1].color, clBlue);
  // The record carries the requested face, not the family that it is mapped to.
  EXPECT_EQ(log[1].font.lfFaceName, "Arial");
  EXPECT_EQ(log[1].bk_mode, TRANSPARENT);
}

TEST_F(TextTest, AnsiCharactersMapToUnicode) {
  // The values from 0x80 to 0x9F go through the conversion table, with both its ends covered. 'A'
  // and 0xE9 lie outside it and keep their value.
  struct Case {
    unsigned char c;
    char32_t u;
  } cases[] = {{'A', U'A'}, {0x80, 0x20AC}, {0x85, 0x2026}, {0x9F, 0x0178}, {0xE9, 0xE9}, {0x8A, 0x0160}};
  for (const Case& c : cases) EXPECT_EQ(AnsiToUnicode(c.c), c.u) << int(c.c);
  // The euro sign has a glyph of its own (not the missing-glyph box of a control code).
  EXPECT_NE(cv()->TextWidth("\x80"), 0);
}

TEST_F(TextTest, TabbedTextOutHonoursRightAlignedStops) {
  // The first tab goes to a left-aligned stop at 100. The second is right-aligned, so "right" must
  // end at 200 whatever its width.
  int stops[] = {100, -200};
  HDC dc = cv()->Handle();
  TabbedTextOut(dc, 0, 10, "a\tb\tright", 2, stops, 0);
  TRect ink = InkBox(bmp, clWhite);
  EXPECT_EQ(ink.Right, 200);
  Clear();
  long ext = TabbedTextOut(dc, 0, 10, "a\tb", 2, stops, 0);
  // With one tab the negative stop is never reached. The extent is the first stop plus the width
  // of "b", read from the low word.
  EXPECT_EQ(ext & 0xFFFF, 100 + cv()->TextWidth("b"));
  TRect b_ink = InkBox(bmp, clWhite);
  EXPECT_LT(b_ink.Left, 10);  // "a" at 0
}

struct AlignCase {
  unsigned format;
  const char* name;
};

// The box is 200 wide and 80 high, and the cases derive the cell from those numbers. A clear brush
// would leave only glyph ink, so the yellow fill is what makes the cell measurable.
TEST_F(TextTest, DrawTextAlignment) {
  std::string s = "Mid";
  TRect box = Rect(20, 10, 220, 90);
  int w = cv()->TextWidth(s), h = cv()->TextHeight(s);
  struct Case {
    unsigned format;
    TRect cell;
  } cases[] = {
      {DT_LEFT | DT_SINGLELINE, Bounds(20, 10, w, h)},
      {DT_RIGHT | DT_SINGLELINE, Bounds(220 - w, 10, w, h)},
      {DT_CENTER | DT_SINGLELINE, Bounds(20 + (200 - w) / 2, 10, w, h)},
      {DT_LEFT | DT_VCENTER | DT_SINGLELINE, Bounds(20, 10 + (80 - h) / 2, w, h)},
      {DT_LEFT | DT_BOTTOM | DT_SINGLELINE, Bounds(20, 90 - h, w, h)},
  };
  for (const Case& c : cases) {
    Clear();
    cv()->Brush()->SetColor(clYellow);
    TRect r = box;
    int ret = DrawText(cv()->Handle(), s, &r, c.format);
    EXPECT_EQ(InkBox(bmp, clWhite), c.cell) << std::hex << c.format;
    // The result is measured from the top of the box, not from the text: with a height of 15,
    // vertical centring gives 32 + 15 = 47.
    EXPECT_EQ(ret, c.cell.Bottom - box.Top);
  }
}

TEST_F(TextTest, DrawTextCalcRectMeasuresLines) {
  int h = cv()->TextHeight("X");
  struct Case {
    const char* text;
    unsigned format;
    int width;  // of the rectangle given
    int lines;
    int widest;  // -1: compute from the words
  } cases[] = {
      {"one line", DT_SINGLELINE, 300, 1, -1},
      {"two\r\nlines", 0, 300, 2, -1},
      {"a\nb\nc", 0, 300, 3, -1},
      {"alpha beta gamma delta", DT_WORDBREAK, 0, 4, -1},
  };
  for (const Case& c : cases) {
    TRect r = Rect(5, 5, 5 + c.width, 5);
    // Width 0 marks the word-break case. Its rectangle holds little more than one word, so each of
    // the four words takes a line of its own.
    if (c.width == 0) r.Right = 5 + cv()->TextWidth("alpha") + 1;
    int ret = DrawText(cv()->Handle(), c.text, &r, c.format | DT_CALCRECT);
    EXPECT_EQ(ret, c.lines * h) << c.text;
    EXPECT_EQ(r.Height(), c.lines * h) << c.text;
    EXPECT_EQ(InkBox(bmp, clWhite), TRect{}) << "CALCRECT draws nothing";
  }
  TRect r = Rect(0, 0, 500, 0);
  DrawText(cv()->Handle(), "short\nmuch longer line", &r, DT_CALCRECT);
  // The 500-pixel rectangle shrinks to the longer of the two lines.
  EXPECT_EQ(r.Width(), cv()->TextWidth("much longer line"));
}

TEST_F(TextTest, DrawTextWordBreakKeepsLinesInsideTheWidth) {
  std::string s = "The quick brown fox jumps over the lazy dog again and again";
  // Two pixels of slack let "The quick brown" fit on a line while the next word does not.
  int width = cv()->TextWidth("The quick brown") + 2;
  TRect r = Rect(10, 0, 10 + width, 120);
  int ret = DrawText(cv()->Handle(), s, &r, DT_WORDBREAK);
  TRect ink = InkBox(bmp, clWhite);
  EXPECT_LE(ink.Right, 10 + width);
  EXPECT_GE(ret, 3 * cv()->TextHeight("X"));
  TRect calc = Rect(10, 0, 10 + width, 0);
  DrawText(cv()->Handle(), s, &calc, DT_WORDBREAK | DT_CALCRECT);
  // Measuring and drawing must break the lines at the same places, or a caller that sizes a box
  // first would cut off text.
  EXPECT_EQ(calc.Height(), ret);
  EXPECT_LE(calc.Width(), width);
  // A single word wider than the rectangle widens the calculated rectangle.
  TRect narrow = Rect(0, 0, 5, 0);
  DrawText(cv()->Handle(), "Unbreakable", &narrow, DT_WORDBREAK | DT_CALCRECT);
  // A word is not split: the rectangle grows from 5 pixels to the word's width.
  EXPECT_EQ(narrow.Width(), cv()->TextWidth("Unbreakable"));
}

TEST_F(TextTest, EllipsisShortensToTheWidth) {
  struct Case {
    std::string text;
    unsigned format;
    std::string expect_prefix;
    std::string expect_suffix;
  } cases[] = {
      {"A rather long caption for a label", DT_END_ELLIPSIS, "A rather", "..."},
      {"C:\\Program Files\\Larkspan\\Data\\contacts.dat", DT_PATH_ELLIPSIS, "C:\\", "...\\contacts.dat"},
      {"short", DT_END_ELLIPSIS, "short", "short"},
  };
  int width = cv()->TextWidth("A rather long capt") + 1;
  for (const Case& c : cases) {
    std::string s = c.text;
    // The path gets 60 more pixels, to make room for its start, the dots and the whole file name.
    // The short text gets ample room and must come back unchanged.
    TRect r = Rect(0, 0, c.text == "short" ? 200 : width + (c.format & DT_PATH_ELLIPSIS ? 60 : 0), 20);
    // DT_MODIFYSTRING writes the shortened text back into s, which is how the test sees where it
    // was cut.
    DrawTextEx(cv()->Handle(), s, &r, c.format | DT_SINGLELINE | DT_MODIFYSTRING, nullptr);
    EXPECT_EQ(s.rfind(c.expect_prefix, 0), 0u) << s;
    EXPECT_TRUE(s.size() >= c.expect_suffix.size() &&
                s.compare(s.size() - c.expect_suffix.size(), c.expect_suffix.size(), c.expect_suffix) == 0)
        << s;
    EXPECT_LE(cv()->TextWidth(s), r.Width()) << s;
    TRect calc = r;
    DrawText(cv()->Handle(), c.text, &calc, c.format | DT_SINGLELINE | DT_CALCRECT);
    // The calculated width is that of the shortened text, although this call is given the full
    // one.
    EXPECT_EQ(calc.Width(), cv()->TextWidth(s));
  }
}

TEST_F(TextTest, PrefixUnderlinesTheAcceleratorOnly) {
  TRect r = Rect(0, 0, 200, 40);
  DrawText(cv()->Handle(), "&File", &r, DT_SINGLELINE);
  TRect with_prefix = InkBox(bmp, clWhite);
  Clear();
  DrawText(cv()->Handle(), "File", &r, DT_SINGLELINE);
  TRect plain = InkBox(bmp, clWhite);
  // "File" has no descenders, so the accelerator's line alone lowers the bottom edge.
  EXPECT_GT(with_prefix.Bottom, plain.Bottom);  // the underline
  EXPECT_LE(with_prefix.Left, plain.Left);  // the underline spans the whole advance
  Clear();
  DrawText(cv()->Handle(), "&File", &r, DT_SINGLELINE | DT_NOPREFIX);
  TRect literal = InkBox(bmp, clWhite);
  EXPECT_GT(literal.Right, plain.Right);  // the "&" itself is drawn
  TRect calc = Rect(0, 0, 200, 0);
  DrawText(cv()->Handle(), "A&&B", &calc, DT_SINGLELINE | DT_CALCRECT);
  // A doubled "&" stands for one literal character and is measured as one.
  EXPECT_EQ(calc.Width(), cv()->TextWidth("A&B"));
}

TEST_F(TextTest, ExpandTabsUsesEightAverageCharacters) {
  TEXTMETRIC tm;
  GetTextMetrics(cv()->Handle(), &tm);
  TRect calc = Rect(0, 0, 500, 0);
  DrawText(cv()->Handle(), "a\tb", &calc, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
  // "a" is narrower than eight average characters, so "b" starts exactly on the first tab stop.
  EXPECT_EQ(calc.Width(), 8 * tm.tmAveCharWidth + cv()->TextWidth("b"));
}

}  // namespace
}  // namespace gui
