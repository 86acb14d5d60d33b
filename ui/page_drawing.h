// Shared drawing of the notebook family: one line of text aligned in a
// rectangle (single line, vertically centred, ended with an ellipsis when it
// does not fit), and bitmaps drawn with their alpha channel over a colour or
// over what the canvas already shows.  Blending uses BlendColors, so a pixel of
// alpha 255 shows its colour at 255/256.
#pragma once

#include <string>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"

namespace ui {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

void DrawTextAligned(gui::TCanvas* canvas, gui::TRect rect, int alignment, const std::string& text,
                     bool no_prefix);
void DrawAlphaOverColor(gui::TCanvas* canvas, int x, int y, gui::TBitmap* bitmap,
                        gui::TColor back_color);
void DrawAlphaOverCanvas(gui::TCanvas* canvas, int x, int y, gui::TBitmap* bitmap);

}  // namespace ui
