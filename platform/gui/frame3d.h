// Frame3D: width rings of a bevel around rect, the top and left lines in
// top_color, the bottom and right ones in bottom_color; rect shrinks to the
// inside.  The top-right and bottom-left corner pixels take the bottom colour.
#pragma once

#include "platform/gui/canvas.h"

namespace gui {

void Frame3D(TCanvas* canvas, TRect& rect, TColor top_color, TColor bottom_color, int width);

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

}  // namespace gui
