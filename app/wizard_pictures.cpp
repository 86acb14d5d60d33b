/*
 * Draws the wizard's pictures in code. The round picture is computed pixel by pixel and written
 * straight into the bitmap's rows, while a button glyph is painted through the canvas: one shape
 * routine runs three times, once in colour for the left cell and twice for the disabled look in
 * the right one.
 */
#include "app/wizard_pictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gui/canvas.h"

namespace app {

std::unique_ptr<gui::TBitmap> MakeWizardPicture(int size) {
  auto bmp = std::make_unique<gui::TBitmap>(size, size, gui::pf32bit);
  // Pixel indexes run from 0 to size - 1, which puts the centre between the two middle pixels of
  // an even size: 48 gives c = 23.5 and radius 22.08.
  const double c = (size - 1) / 2.0, radius = size * 0.46;
  for (int y = 0; y < size; ++y) {
    auto* row = static_cast<std::uint8_t*>(bmp->ScanLine(y));
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x - c, y - c);
      // A blue disc shading from light (top) to dark (bottom), with a soft edge
      // and a white arrow pointing right.
      double alpha = std::clamp((radius - d) + 0.5, 0.0, 1.0);
      const double t = static_cast<double>(y) / size;
      int r = static_cast<int>(40 + 60 * (1 - t)), g = static_cast<int>(90 + 80 * (1 - t)), b = 200;
      const double ax = (x - c) / radius, ay = (y - c) / radius;
      const bool shaft = ax > -0.5 && ax < 0.1 && std::abs(ay) < 0.14;
      // The half-height shrinks from 0.45 of the radius at ax = 0.1 to nothing at the tip, ax =
      // 0.55.
      const bool head = ax >= 0.1 && ax < 0.55 && std::abs(ay) < (0.55 - ax);
      if (alpha > 0 && (shaft || head)) r = g = b = 255;
      std::uint8_t* p = row + x * 4;
      // Adding 0.5 rounds to nearest: an alpha of 0.5 gives 128, not 127.
      const int a = static_cast<int>(alpha * 255 + 0.5);
      p[0] = static_cast<std::uint8_t>(b);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(r);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  bmp->Modified();
  return bmp;
}

namespace {

// One glyph's shape with its top-left at (x, y) in colour c.
void DrawButtonShape(gui::TCanvas* cv, TWizardButtonGlyph kind, int x, int y, gui::TColor c) {
  cv->Pen()->SetColor(c);
  cv->Brush()->SetColor(c);
  cv->Brush()->SetStyle(gui::bsSolid);
  auto at = [&](std::vector<gui::TPoint> pts) {
    for (gui::TPoint& p : pts) p = {p.X + x, p.Y + y};
    return pts;
  };
  switch (kind) {
    case wbgAbout:  // an "i": a dot over a bar with a foot
      cv->FillRect({x + 7, y + 2, x + 10, y + 5});
      cv->FillRect({x + 6, y + 6, x + 10, y + 8});
      cv->FillRect({x + 7, y + 8, x + 10, y + 13});
      cv->FillRect({x + 5, y + 13, x + 12, y + 15});
      break;
    case wbgPrevious:  // an arrow pointing left
      cv->Polygon(at({{1, 8}, {8, 1}, {8, 5}, {14, 5}, {14, 11}, {8, 11}, {8, 15}}));
      break;
    case wbgNext:  // an arrow pointing right
      cv->Polygon(at({{14, 8}, {7, 1}, {7, 5}, {1, 5}, {1, 11}, {7, 11}, {7, 15}}));
      break;
    case wbgCancel:  // a cross
      cv->Polygon(at({{2, 4}, {4, 2}, {13, 11}, {11, 13}}));
      cv->Polygon(at({{11, 2}, {13, 4}, {4, 13}, {2, 11}}));
      break;
    case wbgFinish:  // a check mark
      cv->Polygon(at({{1, 8}, {3, 6}, {6, 9}, {12, 2}, {14, 4}, {6, 13}}));
      break;
  }
}

gui::TColor ButtonGlyphColor(TWizardButtonGlyph kind) {
  switch (kind) {
    case wbgAbout: return gui::clNavy;
    case wbgCancel: return gui::clRed;
    default: return gui::clGreen;
  }
}

}  // namespace

std::unique_ptr<gui::TBitmap> MakeButtonGlyph(TWizardButtonGlyph kind) {
  constexpr int n = 16;
  auto bmp = std::make_unique<gui::TBitmap>(2 * n, n, gui::pf24bit);
  gui::TCanvas* cv = bmp->Canvas();
  cv->Brush()->SetColor(gui::clOlive);
  // The shapes all leave pixel (0, 15) uncovered, so the bottom-left corner keeps this ground
  // colour.
  cv->FillRect({0, 0, 2 * n, n});
  DrawButtonShape(cv, kind, 0, 0, ButtonGlyphColor(kind));
  // Order matters: the shadow drawn next covers all of this but a light rim to the lower right,
  // which gives the embossed look.
  DrawButtonShape(cv, kind, n + 1, 1, gui::clBtnHighlight);
  DrawButtonShape(cv, kind, n, 0, gui::clBtnShadow);
  return bmp;
}

}  // namespace app
