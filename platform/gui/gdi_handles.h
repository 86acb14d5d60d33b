// Pen, brush and font handles: the logical descriptions a device context draws
// with (LOGPEN, LOGBRUSH, LOGFONT) wrapped as GDI objects, and their Create*
// functions and stock objects.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/gui/color.h"
#include "platform/gui/gdi_object.h"

namespace gui {

class TBitmap;

enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4,
             PS_NULL = 5, PS_INSIDEFRAME = 6 };
enum : int { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3 };
enum : int { HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3,
             HS_CROSS = 4, HS_DIAGCROSS = 5 };
enum : int { FW_NORMAL = 400, FW_BOLD = 700 };
enum : int { DEFAULT_CHARSET = 1, ANSI_CHARSET = 0, SYMBOL_CHARSET = 2, OEM_CHARSET = 255 };
enum : int { DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2 };
enum : int { DEFAULT_QUALITY = 0, NONANTIALIASED_QUALITY = 3, ANTIALIASED_QUALITY = 4 };

struct LOGPEN {
  int lopnStyle = PS_SOLID;
  int lopnWidth = 1;
  COLORREF lopnColor = 0;
};

// A brush: solid colour, nothing, a hatch in the brush colour, or an 8 x 8
// pattern.  A monochrome pattern paints its 0 bits in the text colour and its 1
// bits in the background colour, as GDI does.
struct LOGBRUSH {
  int lbStyle = BS_SOLID;
  COLORREF lbColor = 0xFFFFFF;
  int lbHatch = 0;
  bool mono_pattern = false;
  std::array<COLORREF, 64> pattern{};
};

struct LOGFONT {
  int lfHeight = 0;
  int lfWidth = 0;
  int lfEscapement = 0;  // tenths of a degree, counter-clockwise
  int lfOrientation = 0;
  int lfWeight = FW_NORMAL;
  bool lfItalic = false;
  bool lfUnderline = false;
  bool lfStrikeOut = false;
  int lfCharSet = DEFAULT_CHARSET;
  int lfOutPrecision = 0;
  int lfClipPrecision = 0;
  int lfQuality = DEFAULT_QUALITY;
  int lfPitchAndFamily = DEFAULT_PITCH;
  std::string lfFaceName = "MS Sans Serif";
  friend bool operator==(const LOGFONT&, const LOGFONT&) = default;
};

class TPenHandle : public TGdiObject {
 public:
  explicit TPenHandle(const LOGPEN& lp) : pen(lp) {}
  LOGPEN pen;
};
class TBrushHandle : public TGdiObject {
 public:
  explicit TBrushHandle(const LOGBRUSH& lb) : brush(lb) {}
  LOGBRUSH brush;
};
class TFontHandle : public TGdiObject {
 public:
  explicit TFontHandle(const LOGFONT& lf) : font(lf) {}
  LOGFONT font;
};

using HPEN = TPenHandle*;
using HBRUSH = TBrushHandle*;
using HFONT = TFontHandle*;

HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// An 8 x 8 pattern from the top-left corner of the bitmap (tiled when smaller).
HBRUSH CreatePatternBrush(const TBitmap* bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH& lb);
HFONT CreateFontIndirect(const LOGFONT& lf);
// A system-colour brush (shared, like the system's own).
HBRUSH GetSysColorBrush(int index);

enum : int { WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3,
             BLACK_BRUSH = 4, NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6,
             BLACK_PEN = 7, NULL_PEN = 8, DEFAULT_GUI_FONT = 17, SYSTEM_FONT = 13,
             ANSI_VAR_FONT = 12 };
HGDIOBJ GetStockObject(int which);

// Brush pixel colour at device position (x, y) for a brush with origin (ox, oy);
// returns false where a hatch or mono pattern leaves the pixel to the background.
bool BrushPixel(const LOGBRUSH& b, int x, int y, int ox, int oy, COLORREF text_color,
                COLORREF& out);

}  // namespace gui
