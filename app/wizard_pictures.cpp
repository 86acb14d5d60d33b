#include "app/wizard_pictures.h"

#include <algorithm>
#include <cmath>

namespace app {

std::unique_ptr<gui::TBitmap> MakeWizardPicture(int size) {
  auto bmp = std::make_unique<gui::TBitmap>(size, size, gui::pf32bit);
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
      const bool head = ax >= 0.1 && ax < 0.55 && std::abs(ay) < (0.55 - ax);
      if (alpha > 0 && (shaft || head)) r = g = b = 255;
      std::uint8_t* p = row + x * 4;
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

}  // namespace app
