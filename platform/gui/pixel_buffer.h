// TPixelBuffer: the memory of a bitmap, rows top-down, 3 bytes (B, G, R) or 4
// bytes (B, G, R, A) per pixel.  Colours cross its interface as COLORREF
// (0x00BBGGRR); a monochrome buffer stores only black and white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gui/color.h"

namespace gui {

class TPixelBuffer {
 public:
  TPixelBuffer() = default;
  TPixelBuffer(int width, int height, int bytes_per_pixel) { Resize(width, height, bytes_per_pixel); }

  // Resizes to width x height, keeping the overlapping pixels; new pixels are
  // white (the classic fresh-bitmap colour is black for GDI but white for the
  // component library's TBitmap, which fills with its canvas brush).
  void Resize(int width, int height, int bytes_per_pixel, COLORREF fill = 0xFFFFFF);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BytesPerPixel() const { return bpp_; }
  int Stride() const { return stride_; }
  bool Monochrome() const { return mono_; }
  void SetMonochrome(bool mono);

  std::uint8_t* Row(int y) { return data_.data() + static_cast<size_t>(y) * stride_; }
  const std::uint8_t* Row(int y) const { return data_.data() + static_cast<size_t>(y) * stride_; }

  COLORREF Get(int x, int y) const {
    const std::uint8_t* p = Row(y) + x * bpp_;
    return static_cast<COLORREF>(p[2] | (p[1] << 8) | (p[0] << 16));
  }
  void Set(int x, int y, COLORREF c) {
    if (mono_) c = MonoOf(c);
    std::uint8_t* p = Row(y) + x * bpp_;
    p[0] = static_cast<std::uint8_t>(c >> 16);
    p[1] = static_cast<std::uint8_t>(c >> 8);
    p[2] = static_cast<std::uint8_t>(c);
    if (bpp_ == 4) p[3] = 0xFF;
  }
  // Pixels [x0, x1) of row y set to c; the caller has clipped the run.
  void FillRun(int y, int x0, int x1, COLORREF c);
  // The pixels x of [x0, x1) of row y whose mask[x - x0] is not 0 set to c
  // (a glyph's ink); the caller has clipped the run.
  void PlotMask(int y, int x0, int x1, const std::uint8_t* mask, COLORREF c);
  static COLORREF MonoOf(COLORREF c) {
    // Colour to monochrome without a device context: light pixels become white.
    int lum = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
    return lum >= 128 ? 0xFFFFFF : 0;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  int bpp_ = 4;
  int stride_ = 0;
  bool mono_ = false;
  std::vector<std::uint8_t> data_;
};

}  // namespace gui
