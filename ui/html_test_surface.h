// A white bitmap canvas with an Arial 10 black font for the markup tests, and
// questions about its pixels.
#pragma once

#include <algorithm>
#include <string>

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_text.h"

namespace ui::markup_test {

using gui::TColor;
using gui::TRect;

struct Surface {
  Surface(int w, int h) : bmp(w, h, gui::pf24bit) {
    c()->Brush()->SetColor(gui::clWhite);
    c()->FillRect({0, 0, w, h});
    c()->Font()->SetName("Arial");
    c()->Font()->SetSize(10);
    c()->Font()->SetColor(gui::clBlack);
  }
  gui::TCanvas* c() { return bmp.Canvas(); }
  TColor At(int x, int y) { return c()->Pixel(x, y); }
  bool Has(const TRect& r, TColor color) {
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x)
        if (At(x, y) == color) return true;
    return false;
  }
  // Columns [x0, x1) of the whole bitmap holding a pixel of colour.
  bool Has(int x0, int x1, TColor color) {
    return Has(TRect{std::max(x0, 0), 0, std::min(x1, bmp.Width()), bmp.Height()}, color);
  }
  // Bounding box of the pixels that are not white.
  TRect Ink() {
    TRect box{bmp.Width(), bmp.Height(), -1, -1};
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x)
        if (At(x, y) != gui::clWhite) {
          box.Left = std::min(box.Left, x);
          box.Top = std::min(box.Top, y);
          box.Right = std::max(box.Right, x + 1);
          box.Bottom = std::max(box.Bottom, y + 1);
        }
    return box;
  }
  int TextWidth(const std::string& s) {
    TRect r{0, 0, 0, 0};
    gui::DrawText(c()->Handle(), s, &r, gui::DT_NOPREFIX | gui::DT_SINGLELINE | gui::DT_CALCRECT);
    return r.Width();
  }
  gui::TBitmap bmp;
};

}  // namespace ui::markup_test
