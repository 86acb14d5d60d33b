// Graphics helpers: the gradient painter, the transparent stretched copy and the
// vertical flip of bitmaps.
//
// GradientFill paints into rect from the start colour (top or left edge for the
// End styles, the outer edges for Center and Box styles, the bottom-left corner
// for gdDiagonalUp, top-left for gdDiagonalDown) to the stop colour (opposite
// edge, centre line or centre, opposite corner).  Channels step in 16.16 fixed
// point; steps sets the least band width (every caller passes 1, which bands
// exactly where the rounded colour changes).  An empty rectangle paints nothing.
#pragma once

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/types.h"

namespace ui {

enum TGradientDirection {
  gdDiagonalUp,
  gdDiagonalDown,
  gdHorizontalEnd,
  gdHorizontalCenter,
  gdHorizontalBox,
  gdVerticalEnd,
  gdVerticalCenter,
  gdVerticalBox,
  gdSquareBox,
  gdBigSquareBox
};

void GradientFill(gui::TCanvas* canvas, const gui::TRect& rect, TGradientDirection direction,
                  gui::TColor start_color, gui::TColor stop_color, int steps);
// Paints the gradient into a bitmap of the rectangle's size (which it resizes).
void GradientFillBitmap(gui::TBitmap* bitmap, int width, int height,
                        TGradientDirection direction, gui::TColor start_color,
                        gui::TColor stop_color, int steps);

// Stretches src of bitmap to dest's size and draws it at the canvas origin with
// pixels of transparent_color left out.
void DrawTransparentStretched(gui::TCanvas* canvas, gui::TBitmap* bitmap, const gui::TRect& dest,
                              const gui::TRect& src, gui::TColor transparent_color);
// (x, y) moves to (x, height - 1 - y).
void FlipBitmapVertically(gui::TBitmap* bitmap);

}  // namespace ui
