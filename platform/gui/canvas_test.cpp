// Pixel rules of the canvas and the GDI drawing functions.
#include <gtest/gtest.h>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/gdi_blit.h"
#include "platform/gui/gdi_draw.h"

namespace gui {
namespace {

// Compares stored pixel values with c as it stands; a system colour has to go through ColorToRGB
// first.
int CountColor(TBitmap& b, TColor c) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += b.Pixels().Get(x, y) == c;
  return n;
}

// Fills through the canvas, so the brush keeps colour c afterwards. Tests that need another fill
// set the brush again after this call.
void Clear(TBitmap& b, TColor c) {
  b.Canvas()->Brush()->SetColor(c);
  b.Canvas()->FillRect(Rect(0, 0, b.Width(), b.Height()));
}

// A deterministic, non-symmetric test image.
void Scribble(TBitmap& b) {
  // Writes the pixels directly, past the brush and any clipping. Pixel (2, 1) becomes RGB(15, 13,
  // 2). At the sizes used here green identifies the row and red then the column, so a shifted or
  // mirrored copy cannot pass as the original.
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.Pixels().Set(x, y, RGB(x * 7 + y, y * 13, (x * y) & 0xFF));
}

// Sizes are compared first, which keeps the pixel loop inside both bitmaps.
bool SameImage(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Pixels().Get(x, y) != b.Pixels().Get(x, y)) return false;
  return true;
}

struct LineCase {
  int x0, y0, x1, y1;
};

// The cases run both ways along each axis, along two diagonals, and along one shallow and one
// steep slope.
TEST(CanvasLines, EndPointIsNotDrawn) {
  const LineCase cases[] = {{2, 5, 15, 5}, {15, 5, 2, 5},  {5, 2, 5, 15}, {5, 15, 5, 2},
                            {1, 1, 12, 12}, {12, 1, 1, 12}, {0, 3, 17, 9}, {3, 0, 9, 17}};
  for (const LineCase& c : cases) {
    TBitmap b(20, 20);
    Clear(b, clWhite);
    b.Canvas()->Pen()->SetColor(clRed);
    b.Canvas()->MoveTo(c.x0, c.y0);
    b.Canvas()->LineTo(c.x1, c.y1);
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
    EXPECT_EQ(b.Canvas()->Pixel(c.x0, c.y0), clRed);
    EXPECT_EQ(b.Canvas()->Pixel(c.x1, c.y1), clWhite);
    // One pixel is expected for each step on the longer axis, with the start included and the end
    // left out: (0, 3) to (17, 9) gives max(17, 6) = 17.
    EXPECT_EQ(CountColor(b, clRed), std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0)));
    EXPECT_EQ(b.Canvas()->PenPos(), Point(c.x1, c.y1));
  }
}

// The gaps of a dotted pen follow the background mode, which the canvas derives from the brush:
// solid yellow fills them, clear leaves the white beneath. The dot length is left open; the test
// asks only that both colours occur and together cover the 24 pixels.
TEST(CanvasLines, DotPenAlternatesAndFillsGapsWhenOpaque) {
  for (bool opaque : {true, false}) {
    TBitmap b(30, 3);
    Clear(b, clWhite);
    TCanvas* c = b.Canvas();
    c->Pen()->SetStyle(psDot);
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetColor(clYellow);
    if (!opaque) c->Brush()->SetStyle(bsClear);
    c->MoveTo(0, 1);
    c->LineTo(24, 1);
    int black = 0, gaps = 0;
    for (int x = 0; x < 24; ++x) {
      TColor p = c->Pixel(x, 1);
      black += p == clBlack;
      gaps += p == (opaque ? clYellow : clWhite);
    }
    EXPECT_GT(black, 0);
    EXPECT_GT(gaps, 0);
    EXPECT_EQ(black + gaps, 24);
  }
}

TEST(CanvasLines, WidePenCoversItsWidth) {
  TBitmap b(40, 40);
  Clear(b, clWhite);
  b.Canvas()->Pen()->SetWidth(5);
  b.Canvas()->Pen()->SetColor(clBlue);
  b.Canvas()->MoveTo(10, 20);
  b.Canvas()->LineTo(30, 20);
  // A width of 5 centred on row 20 reaches two rows to either side, 18 to 22. Column 20 is halfway
  // along the line, away from the shape of its ends.
  for (int y = 18; y <= 22; ++y) EXPECT_EQ(b.Canvas()->Pixel(20, y), clBlue) << y;
  EXPECT_EQ(b.Canvas()->Pixel(20, 17), clWhite);
  EXPECT_EQ(b.Canvas()->Pixel(20, 23), clWhite);
}

// box is what Rectangle receives. fill lies within ink, and the part of ink outside fill is
// expected in the pen colour. Right and bottom are exclusive.
struct RectCase {
  TPenStyle pen;
  int width;
  TRect box;
  TRect ink;   // area the shape touches
  TRect fill;  // brush area
};

TEST(CanvasShapes, RectangleOutlineAndFill) {
  // The solid 1-pixel pen insets the fill by one; the clear pen draws no outline and loses the
  // last column and row. The inside-frame pen of 3 stays in the box, so the fill starts at 2 + 3 =
  // 5 and ends at 16 - 3 = 13. The solid pen of 3 is centred on the edge pixels: the left edge at
  // 5 covers 4 to 6, and the right edge at 15 covers 14 to 16, so ink ends at 17.
  const RectCase cases[] = {
      {psSolid, 1, {2, 3, 12, 9}, {2, 3, 12, 9}, {3, 4, 11, 8}},
      {psClear, 1, {2, 3, 12, 9}, {2, 3, 11, 8}, {2, 3, 11, 8}},
      {psInsideFrame, 3, {2, 3, 16, 15}, {2, 3, 16, 15}, {5, 6, 13, 12}},
      {psSolid, 3, {5, 5, 16, 15}, {4, 4, 17, 16}, {7, 7, 14, 13}},
  };
  for (const RectCase& c : cases) {
    TBitmap b(24, 24);
    Clear(b, clWhite);
    TCanvas* cv = b.Canvas();
    cv->Pen()->SetStyle(c.pen);
    cv->Pen()->SetWidth(c.width);
    cv->Pen()->SetColor(clRed);
    cv->Brush()->SetColor(clLime);
    cv->Rectangle(c.box);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        TColor p = cv->Pixel(x, y);
        bool in_ink = PtInRect(c.ink, {x, y}), in_fill = PtInRect(c.fill, {x, y});
        // The fill test comes first because points of the fill are inside ink too.
        TColor want = in_fill ? clLime : in_ink ? clRed : clWhite;
        ASSERT_EQ(p, want) << "pen " << c.pen << " at " << x << "," << y;
      }
  }
}

TEST(CanvasShapes, PolygonUsesAlternateFill) {
  // A five-pointed star drawn in one stroke: its centre is crossed twice.
  std::vector<TPoint> star{{50, 5}, {79, 95}, {2, 39}, {98, 39}, {21, 95}};
  // The outline winds twice around the centre. ALTERNATE counts that as even and leaves a hole,
  // while WINDING fills wherever the count is not zero.
  struct Case {
    int mode;
    bool centre_filled;
  } cases[] = {{ALTERNATE, false}, {WINDING, true}};
  for (const Case& c : cases) {
    TBitmap b(100, 100);
    Clear(b, clWhite);
    TCanvas* cv = b.Canvas();
    // Without an outline, the black pixels can come only from the fill.
    cv->Pen()->SetStyle(psClear);
    cv->Brush()->SetColor(clBlack);
    SetPolyFillMode(cv->Handle(), c.mode);
    cv->Polygon(star);
    EXPECT_EQ(cv->Pixel(50, 55) == clBlack, c.centre_filled) << "mode " << c.mode;
    // A point inside a tip is filled either way.
    EXPECT_EQ(cv->Pixel(50, 20), clBlack);
    EXPECT_EQ(cv->Pixel(5, 5), clWhite);
  }
}

TEST(CanvasShapes, PolygonLeavesOutRightAndBottomEdges) {
  TBitmap b(20, 20);
  Clear(b, clWhite);
  TCanvas* cv = b.Canvas();
  cv->Pen()->SetStyle(psClear);
  cv->Brush()->SetColor(clBlack);
  cv->Polygon({{2, 2}, {12, 2}, {12, 12}, {2, 12}});
  // The square from 2 to 12 fills columns and rows 2 to 11, which makes 10 x 10 pixels; the points
  // at 12 lie on the edges left out.
  EXPECT_EQ(CountColor(b, clBlack), 100);
  EXPECT_EQ(cv->Pixel(2, 2), clBlack);
  EXPECT_EQ(cv->Pixel(12, 5), clWhite);
  EXPECT_EQ(cv->Pixel(5, 12), clWhite);
}

TEST(CanvasShapes, EllipseStaysInItsBoxAndIsSymmetric) {
  TBitmap b(40, 30);
  Clear(b, clWhite);
  TCanvas* cv = b.Canvas();
  cv->Pen()->SetColor(clBlack);
  cv->Brush()->SetColor(clRed);
  cv->Ellipse(5, 4, 35, 26);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      bool inside = x >= 5 && x < 35 && y >= 4 && y < 26;
      if (!inside) {
        ASSERT_EQ(cv->Pixel(x, y), clWhite) << x << "," << y;
      }
      // The box covers columns 5 to 34 and rows 4 to 25, so mirrored pixels add up to 5 + 34 = 39
      // across and 4 + 25 = 29 down.
      ASSERT_EQ(cv->Pixel(x, y), cv->Pixel(39 - x, y)) << x << "," << y;
      ASSERT_EQ(cv->Pixel(x, y), cv->Pixel(x, 29 - y)) << x << "," << y;
    }
  EXPECT_EQ(cv->Pixel(20, 15), clRed);
  EXPECT_EQ(cv->Pixel(5, 15), clBlack);
  // The corner of the box lies outside the curve and keeps the background.
  EXPECT_EQ(cv->Pixel(5, 4), clWhite);
}

TEST(CanvasFills, PatternBrushTilesFromTheBrushOrigin) {
  // The brush does not own its bitmap. Being declared before b, the pattern is destroyed after b
  // and the brush that points to it.
  TBitmap pattern(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pattern.Pixels().Set(x, y, (x + y) % 2 ? clBlack : clWhite);
  TBitmap b(20, 20);
  Clear(b, clRed);
  b.Canvas()->Brush()->SetBitmap(&pattern);
  b.Canvas()->FillRect(Rect(1, 1, 19, 19));
  // The expected colour comes from the bitmap's own coordinates. As 8 is even, the checkerboard
  // runs on across tile borders without a seam.
  for (int y = 1; y < 19; ++y)
    for (int x = 1; x < 19; ++x)
      ASSERT_EQ(b.Canvas()->Pixel(x, y), (x + y) % 2 ? clBlack : clWhite) << x << "," << y;
  EXPECT_EQ(b.Canvas()->Pixel(0, 0), clRed);
}

TEST(CanvasFills, FrameRectAndFocusRect) {
  TBitmap b(20, 20);
  Clear(b, clWhite);
  TCanvas* cv = b.Canvas();
  cv->Brush()->SetColor(clBlue);
  cv->FrameRect(Rect(2, 2, 10, 8));
  // The frame is one pixel wide on an 8 x 6 box: two full rows of 8, plus two columns of the 4
  // rows between them.
  EXPECT_EQ(CountColor(b, clBlue), 2 * 8 + 2 * 4);
  TBitmap before;
  before.Assign(&b);
  cv->DrawFocusRect(Rect(4, 4, 16, 16));
  EXPECT_FALSE(SameImage(before, b));
  int changed = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) changed += before.Pixels().Get(x, y) != b.Pixels().Get(x, y);
  EXPECT_EQ(changed, (4 * 11) / 2);  // every other pixel of the 44-pixel frame
  // The focus rectangle inverts pixels, so drawing it again in the same place erases it.
  cv->DrawFocusRect(Rect(4, 4, 16, 16));
  EXPECT_TRUE(SameImage(before, b));
}

// XOR with the same source twice gives back the old value. The 16 x 12 block at (3, 2) ends at
// (19, 14), inside the 20 x 16 target, so no part is clipped.
TEST(CanvasBlit, SrcInvertTwiceRestores) {
  TBitmap src(16, 12), dst(20, 16);
  Scribble(src);
  Scribble(dst);
  TBitmap original;
  original.Assign(&dst);
  BitBlt(dst.Canvas()->Handle(), 3, 2, 16, 12, src.Canvas()->Handle(), 0, 0, SRCINVERT);
  EXPECT_FALSE(SameImage(original, dst));
  BitBlt(dst.Canvas()->Handle(), 3, 2, 16, 12, src.Canvas()->Handle(), 0, 0, SRCINVERT);
  EXPECT_TRUE(SameImage(original, dst));
}

TEST(CanvasBlit, StretchFlipTwiceIsIdentity) {
  struct Case {
    bool flip_x, flip_y;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    TBitmap img(13, 9);
    Scribble(img);
    TBitmap original;
    original.Assign(&img);
    int w = img.Width(), h = img.Height();
    TBitmap tmp(w, h);
    for (int round = 0; round < 2; ++round) {
      TBitmap& from = round == 0 ? img : tmp;
      TBitmap& to = round == 0 ? tmp : img;
      // A negative extent starting at the last pixel mirrors the image: with w = 13, x starts at
      // 12 and the width is -13, so columns run from 12 down to 0. The second round copies tmp
      // back into img the same way.
      StretchBlt(to.Canvas()->Handle(), c.flip_x ? w - 1 : 0, c.flip_y ? h - 1 : 0,
                 c.flip_x ? -w : w, c.flip_y ? -h : h, from.Canvas()->Handle(), 0, 0, w, h, SRCCOPY);
      if (round == 0) {
        // One flip mirrors: corner pixels trade places.
        int fx = c.flip_x ? w - 1 : 0, fy = c.flip_y ? h - 1 : 0;
        EXPECT_EQ(tmp.Pixels().Get(fx, fy), original.Pixels().Get(0, 0));
      }
    }
    EXPECT_TRUE(SameImage(original, img)) << c.flip_x << c.flip_y;
  }
}

TEST(CanvasBlit, StretchDoublesPixels) {
  TBitmap src(4, 3), dst(8, 6);
  Scribble(src);
  StretchBlt(dst.Canvas()->Handle(), 0, 0, 8, 6, src.Canvas()->Handle(), 0, 0, 4, 3, SRCCOPY);
  // Source pixels become 2 x 2 blocks; destination columns 2 and 3, for example, both come from
  // source column 1.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.Pixels().Get(x, y), src.Pixels().Get(x / 2, y / 2));
}

TEST(CanvasBlit, HugeStretchWorksOnTheVisiblePartOnly) {
  // A 2x2 source stretched to 100000 squared with its middle on the bitmap's
  // third column and row: only the visible 8x8 pixels are sampled.
  TBitmap src(2, 2), mask(2, 2);
  Scribble(src);
  mask.SetMonochrome(true);
  // Black in the mask means draw, so an all-black mask must make the transparent variant give the
  // same picture as the plain stretch.
  Clear(mask, clBlack);
  for (bool transparent : {false, true}) {
    TBitmap dst(8, 8);
    HDC d = dst.Canvas()->Handle(), s = src.Canvas()->Handle();
    if (transparent)
      TransparentStretchBlt(d, -49998, -49998, 100000, 100000, s, 0, 0, 2, 2, mask.Canvas()->Handle(), 0, 0);
    else
      StretchBlt(d, -49998, -49998, 100000, 100000, s, 0, 0, 2, 2, SRCCOPY);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(dst.Pixels().Get(x, y), src.Pixels().Get(x >= 2, y >= 2)) << transparent << " " << x << "," << y;
  }
}

TEST(CanvasBlit, ColourToMonochromeUsesTheSourceBackground) {
  TBitmap src(4, 1), mono(4, 1);
  mono.SetMonochrome(true);
  TColor row[] = {clRed, clBlue, clRed, clWhite};
  for (int x = 0; x < 4; ++x) src.Pixels().Set(x, 0, row[x]);
  // The background colour is set straight on the DC; a brush change on that canvas after this line
  // would overwrite it.
  SetBkColor(src.Canvas()->Handle(), clRed);
  BitBlt(mono.Canvas()->Handle(), 0, 0, 4, 1, src.Canvas()->Handle(), 0, 0, SRCCOPY);
  // Source pixels equal to the background become white and the others black, so the white source
  // pixel ends up black.
  TColor want[] = {clWhite, clBlack, clWhite, clBlack};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(mono.Pixels().Get(x, 0), want[x]) << x;
  // And back: white becomes the destination's background, black its text colour.
  TBitmap out(4, 1);
  SetBkColor(out.Canvas()->Handle(), clYellow);
  SetTextColor(out.Canvas()->Handle(), clNavy);
  BitBlt(out.Canvas()->Handle(), 0, 0, 4, 1, mono.Canvas()->Handle(), 0, 0, SRCCOPY);
  TColor back[] = {clYellow, clNavy, clYellow, clNavy};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(out.Pixels().Get(x, 0), back[x]) << x;
}

TEST(CanvasBlit, MaskedTransparentCopy) {
  TBitmap src(6, 6), mask(6, 6), dst(6, 6);
  Scribble(src);
  Clear(dst, clWhite);
  mask.SetMonochrome(true);
  // The left half of the mask is black and lets the source through; the white right half keeps the
  // destination.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) mask.Pixels().Set(x, y, x < 3 ? clBlack : clWhite);
  TransparentStretchBlt(dst.Canvas()->Handle(), 0, 0, 6, 6, src.Canvas()->Handle(), 0, 0, 6, 6,
                        mask.Canvas()->Handle(), 0, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      ASSERT_EQ(dst.Pixels().Get(x, y), x < 3 ? src.Pixels().Get(x, y) : clWhite);
}

TEST(CanvasBlit, BrushCopyReplacesOneColour) {
  TBitmap src(5, 1), dst(5, 1);
  TColor row[] = {clRed, clOlive, clRed, clBlue, clOlive};
  for (int x = 0; x < 5; ++x) src.Pixels().Set(x, 0, row[x]);
  // The replacement colour comes from the brush of the destination canvas, not from that of the
  // source.
  dst.Canvas()->Brush()->SetColor(clLime);
  dst.Canvas()->BrushCopy(Rect(0, 0, 5, 1), &src, Rect(0, 0, 5, 1), clOlive);
  TColor want[] = {clRed, clLime, clRed, clBlue, clLime};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.Pixels().Get(x, 0), want[x]) << x;
}

TEST(CanvasBlit, TransparentBitmapDrawLeavesOutItsColour) {
  TBitmap glyph(3, 3), dst(5, 5);
  Clear(glyph, clFuchsia);
  glyph.Pixels().Set(1, 1, clBlack);
  // The test names no transparent colour, so the bitmap itself has to settle on fuchsia. Eight of
  // the nine glyph pixels are then skipped, and 25 - 1 = 24 stay silver.
  glyph.SetTransparent(true);
  Clear(dst, clSilver);
  dst.Canvas()->Draw(1, 1, &glyph);
  EXPECT_EQ(CountColor(dst, clBlack), 1);
  EXPECT_EQ(CountColor(dst, clSilver), 24);
}

TEST(CanvasClip, ExcludeIntersectAndRestore) {
  TBitmap b(20, 20);
  Clear(b, clWhite);
  HDC dc = b.Canvas()->Handle();
  int saved = SaveDC(dc);
  ExcludeClipRect(dc, 5, 5, 10, 10);
  TRect box;
  // A hole makes the region complex although its bounding box is still the whole bitmap.
  EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
  EXPECT_EQ(box, Rect(0, 0, 20, 20));
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(Rect(0, 0, 20, 20));
  // The excluded 5 x 5 square keeps its white.
  EXPECT_EQ(CountColor(b, clWhite), 25);
  EXPECT_FALSE(PtVisible(dc, 7, 7));
  IntersectClipRect(dc, 0, 0, 8, 8);
  // Cutting down to 8 x 8 still leaves a corner notch where the hole overlaps, so the region stays
  // complex.
  EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
  EXPECT_EQ(box, Rect(0, 0, 8, 8));
  RestoreDC(dc, saved);
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box, Rect(0, 0, 20, 20));
  // FillRect passes the canvas brush's handle itself, so the fill is red whatever brush the
  // restored DC has selected.
  b.Canvas()->FillRect(Rect(0, 0, 20, 20));
  EXPECT_EQ(CountColor(b, clRed), 400);
}

TEST(CanvasClip, ViewportMovesDrawingAndClipFollowsDeviceCoordinates) {
  TBitmap b(20, 20);
  Clear(b, clWhite);
  HDC dc = b.Canvas()->Handle();
  TPoint old;
  SetViewportOrgEx(dc, 5, 6, &old);
  EXPECT_EQ(old, Point(0, 0));
  HRGN clip = CreateRectRgn(5, 6, 9, 9);  // device coordinates
  SelectClipRgn(dc, clip);
  // SelectClipRgn works with a copy of the region, so the handle can be deleted at once.
  DeleteObject(clip);
  TRect box;
  GetClipBox(dc, &box);
  // The clip box is reported relative to the viewport origin: (5, 6)-(9, 9) less (5, 6) is (0,
  // 0)-(4, 3), and these 4 x 3 = 12 pixels are all that the larger fill can colour.
  EXPECT_EQ(box, Rect(0, 0, 4, 3));  // logical
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(Rect(0, 0, 10, 10));
  EXPECT_EQ(CountColor(b, clRed), 12);
  EXPECT_EQ(b.Pixels().Get(5, 6), clRed);
  SelectClipRgn(dc, nullptr);
  // Canvas calls take logical coordinates and Pixels() takes bitmap ones, so logical (0, 0) is
  // read back at (5, 6) and bitmap pixel (0, 0) stays white.
  b.Canvas()->FillRect(Rect(0, 0, 1, 1));
  EXPECT_EQ(b.Pixels().Get(5, 6), clRed);
  EXPECT_EQ(b.Pixels().Get(0, 0), clWhite);
}

// Checks that changes to brush and font reach the DC at once, with no drawing call in between, and
// that a system text colour arrives resolved to RGB.
TEST(CanvasState, BrushStyleDrivesBackgroundMode) {
  TBitmap b(4, 4);
  HDC dc = b.Canvas()->Handle();
  b.Canvas()->Brush()->SetColor(clRed);
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetBkColor(dc), clRed);
  b.Canvas()->Brush()->SetStyle(bsClear);
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  b.Canvas()->Font()->SetColor(clBtnText);
  EXPECT_EQ(GetTextColor(dc), ColorToRGB(clBtnText));
}

TEST(Colors, SystemColoursResolveThroughTheClassicTable) {
  struct Case {
    TColor c;
    TColor rgb;
  } cases[] = {{clBtnFace, RGB(212, 208, 200)}, {clBtnShadow, RGB(128, 128, 128)},
               {clWindow, RGB(255, 255, 255)},  {cl3DDkShadow, RGB(64, 64, 64)},
               {clHighlight, RGB(10, 36, 106)}, {0x8000000F, RGB(212, 208, 200)},
               {clRed, clRed},                  {clNone, clNone}};
  for (const Case& c : cases) EXPECT_EQ(ColorToRGB(c.c), c.rgb) << std::hex << c.c;
}

}  // namespace
}  // namespace gui
