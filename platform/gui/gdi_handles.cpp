/*
 * Builds pen, brush and font objects and works out the colour of single brush pixels. Results of
 * the Create* functions are new objects for the caller to free with DeleteObject, while
 * GetSysColorBrush and GetStockObject keep theirs in maps, mark them as stock and hand out the
 * same pointer on later calls. BrushPixel needs only a LOGBRUSH and an origin, not a device
 * context.
 */
#include "platform/gui/gdi_handles.h"

#include <map>

#include "platform/gui/bitmap.h"

namespace gui {

HPEN CreatePen(int style, int width, COLORREF color) {
  return new TPenHandle(LOGPEN{style, width, ColorToRGB(color)});
}

HBRUSH CreateSolidBrush(COLORREF color) {
  LOGBRUSH lb;
  lb.lbStyle = BS_SOLID;
  lb.lbColor = ColorToRGB(color);
  return new TBrushHandle(lb);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  LOGBRUSH lb;
  lb.lbStyle = BS_HATCHED;
  lb.lbColor = ColorToRGB(color);
  lb.lbHatch = hatch;
  return new TBrushHandle(lb);
}

// A null or empty bitmap still gives a BS_PATTERN brush; its pattern stays zero-filled and not
// monochrome, so it paints colour 0 at every pixel.
HBRUSH CreatePatternBrush(const TBitmap* bitmap) {
  LOGBRUSH lb;
  lb.lbStyle = BS_PATTERN;
  if (bitmap && !bitmap->Empty()) {
    const TPixelBuffer& px = bitmap->Pixels();
    lb.mono_pattern = bitmap->Monochrome();
    // The modulo repeats a small bitmap: at width 3, columns 0 to 7 read source columns 0, 1, 2,
    // 0, 1, 2, 0, 1.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) lb.pattern[y * 8 + x] = px.Get(x % px.Width(), y % px.Height());
  }
  return new TBrushHandle(lb);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH& lb) {
  LOGBRUSH copy = lb;
  copy.lbColor = ColorToRGB(copy.lbColor);
  return new TBrushHandle(copy);
}

HFONT CreateFontIndirect(const LOGFONT& lf) { return new TFontHandle(lf); }

HBRUSH GetSysColorBrush(int index) {
  static std::map<int, TBrushHandle*>* brushes = new std::map<int, TBrushHandle*>;
  auto it = brushes->find(index);
  if (it != brushes->end()) return it->second;
  HBRUSH b = CreateSolidBrush(GetSysColor(index));
  // The stock mark makes DeleteObject refuse this brush; otherwise the map could keep a pointer to
  // a freed object.
  b->MarkStock();
  (*brushes)[index] = b;
  return b;
}

HGDIOBJ GetStockObject(int which) {
  static std::map<int, TGdiObject*>* objects = new std::map<int, TGdiObject*>;
  auto it = objects->find(which);
  if (it != objects->end()) return it->second;
  TGdiObject* obj = nullptr;
  switch (which) {
    case WHITE_BRUSH: obj = CreateSolidBrush(RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: obj = CreateSolidBrush(RGB(192, 192, 192)); break;
    case GRAY_BRUSH: obj = CreateSolidBrush(RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: obj = CreateSolidBrush(RGB(64, 64, 64)); break;
    case BLACK_BRUSH: obj = CreateSolidBrush(0); break;
    case NULL_BRUSH: {
      LOGBRUSH lb;
      lb.lbStyle = BS_NULL;
      obj = new TBrushHandle(lb);
      break;
    }
    case WHITE_PEN: obj = CreatePen(PS_SOLID, 1, RGB(255, 255, 255)); break;
    case BLACK_PEN: obj = CreatePen(PS_SOLID, 1, 0); break;
    case NULL_PEN: obj = CreatePen(PS_NULL, 1, 0); break;
    case DEFAULT_GUI_FONT:
    case SYSTEM_FONT:
    case ANSI_VAR_FONT: {
      LOGFONT lf;
      lf.lfHeight = -11;
      obj = new TFontHandle(lf);
      break;
    }
    // Returns before the caching step, so an unknown number leaves no null entry in the map.
    default: return nullptr;
  }
  obj->MarkStock();
  (*objects)[which] = obj;
  return obj;
}

bool BrushPixel(const LOGBRUSH& b, int x, int y, int ox, int oy, COLORREF text_color,
                COLORREF& out) {
  // In C++ the remainder of a negative number is not positive, so 8 is added before the second
  // modulo. With x - ox = -3 the steps give -3, 5, 5, which continues the pattern unbroken to the
  // left of the origin.
  int px = ((x - ox) % 8 + 8) % 8, py = ((y - oy) % 8 + 8) % 8;
  switch (b.lbStyle) {
    case BS_SOLID: out = b.lbColor; return true;
    case BS_NULL: return false;
    case BS_HATCHED: {
      bool on = false;
      switch (b.lbHatch) {
        case HS_HORIZONTAL: on = py == 7; break;
        case HS_VERTICAL: on = px == 7; break;
        case HS_FDIAGONAL: on = px == py; break;
        case HS_BDIAGONAL: on = px == 7 - py; break;
        case HS_CROSS: on = px == 7 || py == 7; break;
        case HS_DIAGCROSS: on = px == py || px == 7 - py; break;
        default: break;
      }
      if (!on) return false;
      out = b.lbColor;
      return true;
    }
    case BS_PATTERN: {
      COLORREF c = b.pattern[py * 8 + px];
      if (b.mono_pattern) {
        if (c != 0) return false;  // 1 bits: background colour
        out = text_color;
        return true;
      }
      out = c;
      return true;
    }
    default: return false;
  }
}

}  // namespace gui
