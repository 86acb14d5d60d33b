// Block transfers between device contexts.
//
// BitBlt and StretchBlt apply any ternary raster operation (SRCCOPY, SRCINVERT,
// SRCAND, PATCOPY, ...) of source, destination and the destination's brush.
// StretchBlt mirrors when the signs of the source and destination extents
// differ: a negative extent runs from its origin leftward (upward), so
// StretchBlt(d, w-1, 0, -w, h, s, 0, 0, w, h) flips a w-wide image in place.
// Colour to monochrome turns the source DC's background colour white and all
// else black; monochrome to colour paints white in the destination's background
// colour and black in its text colour.  TransparentStretchBlt copies the source
// where the monochrome mask is black and leaves the destination where it is
// white; TransparentBlt leaves out one colour of the source.
#pragma once

#include "platform/gui/canvas.h"
#include "platform/gui/dc.h"

namespace gui {

bool BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, unsigned rop);
bool StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                unsigned rop);
bool PatBlt(HDC dest, int x, int y, int w, int h, unsigned rop);
bool TransparentStretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy,
                           int sw, int sh, HDC mask, int mx, int my);
bool TransparentBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw,
                    int sh, COLORREF transparent);

}  // namespace gui
