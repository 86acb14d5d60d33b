// Font helpers of the framed controls.
//
// CreateRotatedFont: a new font handle like font, turned by angle degrees
// (escapement angle x 10), weight 700 when bold else 400, the style's italic,
// underline and strike-out, and its pitch; the caller deletes it.
// FontIsTrueType: the TrueType bit of the font's text metrics.
// FontLineHeight: the text metrics' height plus 2.  AverageCharWidth: the
// extent of the 52 letters A-Z a-z divided by 52, rounded.
#pragma once

#include "platform/gui/font.h"
#include "platform/gui/gdi_handles.h"

namespace ui {

gui::HFONT CreateRotatedFont(const gui::TFont* font, int angle);
bool FontIsTrueType(const gui::TFont* font);
int FontLineHeight(const gui::TFont* font);
int AverageCharWidth(const gui::TFont* font);

}  // namespace ui
