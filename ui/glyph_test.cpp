/*
 * Checks two alpha blending calls pixel by pixel and the automatic sizing of a glyph control. The
 * expected colours pin integer arithmetic that divides by 256 and drops the fraction, so results
 * slightly darker than an ideal blend are part of the contract.
 */
#include "ui/glyph.h"

#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"
#include "ui/page_drawing.h"

namespace ui {
namespace {

TEST(AlphaDrawing, OpaqueWhiteOverColourIs254) {
  gui::TBitmap glyph(2, 1, gui::pf32bit);
  for (int x = 0; x < 2; ++x) {
    auto* p = static_cast<std::uint8_t*>(glyph.ScanLine(0)) + x * 4;
    p[0] = p[1] = p[2] = 255;
    p[3] = x == 0 ? 255 : 0;
  }
  gui::TBitmap target(2, 1, gui::pf24bit);
  DrawAlphaOverColor(target.Canvas(), 0, 0, &glyph, gui::RGB(100, 200, 40));
  // 255 * 255 / 256 is 254, so even a fully opaque white pixel loses one level.
  EXPECT_EQ(target.Canvas()->Pixel(0, 0), gui::RGB(254, 254, 254));
  EXPECT_EQ(target.Canvas()->Pixel(1, 0), gui::RGB(99, 199, 39));  // alpha 0: 255/256 of the back
}

TEST(AlphaDrawing, OverCanvasBlendsWithWhatIsThere) {
  gui::TBitmap glyph(1, 1, gui::pf32bit);
  auto* p = static_cast<std::uint8_t*>(glyph.ScanLine(0));
  p[0] = 0; p[1] = 0; p[2] = 0; p[3] = 128;
  gui::TBitmap target(1, 1, gui::pf24bit);
  target.Canvas()->SetPixel(0, 0, gui::RGB(200, 100, 50));
  DrawAlphaOverCanvas(target.Canvas(), 0, 0, &glyph);
  // The back's weight is 255 - 128 = 127, which leaves 99, 49 and 24 in the three channels.
  EXPECT_EQ(target.Canvas()->Pixel(0, 0), gui::RGB(127 * 200 / 256, 127 * 100 / 256, 127 * 50 / 256));
}

TEST(GlyphControl, AutoSizeTakesTheBitmapSize) {
  gui::TApplication app;
  TPnGlyph glyph(nullptr);
  gui::TBitmap picture(48, 40, gui::pf24bit);
  glyph.SetGlyph(&picture);
  EXPECT_EQ(glyph.Width(), 48);
  EXPECT_EQ(glyph.Height(), 40);
  // An empty bitmap must leave the earlier width in place.
  gui::TBitmap empty;
  glyph.SetGlyph(&empty);
  EXPECT_EQ(glyph.Width(), 48);
}

}  // namespace
}  // namespace ui
