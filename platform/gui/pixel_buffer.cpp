/*
 * Resizes, recolours and fills the pixel rows of a bitmap. Resize builds a second buffer and moves
 * it in, while FillRun and PlotMask write straight into the bytes found through Row(). A
 * monochrome buffer stays black and white because each writer passes its colour through MonoOf
 * first.
 */
#include "platform/gui/pixel_buffer.h"

#include <algorithm>
#include <cstring>

namespace gui {

void TPixelBuffer::Resize(int width, int height, int bytes_per_pixel, COLORREF fill) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  TPixelBuffer next;
  next.width_ = width;
  next.height_ = height;
  // Any depth other than 3 becomes 4, so the other methods have just two layouts to handle.
  next.bpp_ = bytes_per_pixel == 3 ? 3 : 4;
  next.stride_ = width * next.bpp_;
  next.mono_ = mono_;
  next.data_.assign(static_cast<size_t>(next.stride_) * height, 0);
  for (int y = 0; y < height; ++y) next.FillRun(y, 0, width, fill);
  int w = std::min(width, width_), h = std::min(height, height_);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) next.Set(x, y, Get(x, y));
  *this = std::move(next);
}

void TPixelBuffer::SetMonochrome(bool mono) {
  // The flag goes first because the loop below relies on Set to convert each pixel. Switching it
  // off later does not bring the colours back.
  mono_ = mono;
  if (!mono) return;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) Set(x, y, Get(x, y));
}

void TPixelBuffer::PlotMask(int y, int x0, int x1, const std::uint8_t* mask, COLORREF c) {
  if (x1 <= x0) return;
  if (mono_) c = MonoOf(c);
  std::uint8_t* p = Row(y) + x0 * bpp_;
  const std::uint8_t b = static_cast<std::uint8_t>(c >> 16), g = static_cast<std::uint8_t>(c >> 8),
                     r = static_cast<std::uint8_t>(c);
  const int n = x1 - x0;
  if (bpp_ == 4) {
    // On a little-endian machine the low byte lands first, giving B, G, R, A: colour 0x00FF8000
    // becomes 0xFF0080FF, stored as FF 80 00 FF.
    const std::uint32_t v = b | (g << 8) | (r << 16) | 0xFF000000u;
    for (int i = 0; i < n; ++i)
      if (mask[i]) std::memcpy(p + i * 4, &v, 4);
    return;
  }
  for (int i = 0; i < n; ++i, p += bpp_) {
    if (!mask[i]) continue;
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
}

void TPixelBuffer::FillRun(int y, int x0, int x1, COLORREF c) {
  if (x1 <= x0) return;
  if (mono_) c = MonoOf(c);
  std::uint8_t* p = Row(y) + x0 * bpp_;
  std::uint8_t b = static_cast<std::uint8_t>(c >> 16), g = static_cast<std::uint8_t>(c >> 8),
               r = static_cast<std::uint8_t>(c);
  if (bpp_ == 4) {
    const std::uint32_t v = b | (g << 8) | (r << 16) | 0xFF000000u;
    // One pixel, then the filled part copied onto the rest, doubling.
    const std::size_t total = static_cast<std::size_t>(x1 - x0) * 4;
    std::memcpy(p, &v, 4);
    for (std::size_t filled = 4; filled < total;) {
      // Never more than is already filled, so source and target cannot overlap: 40 bytes grow as
      // 4, 8, 16, 32, 40.
      const std::size_t n = std::min(filled, total - filled);
      std::memcpy(p + filled, p, n);
      filled += n;
    }
  } else {
    for (int x = x0; x < x1; ++x, p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}

}  // namespace gui
