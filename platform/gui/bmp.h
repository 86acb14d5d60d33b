// Device-independent bitmap reading shared by the BMP and ICO loaders.
#pragma once

#include <string>

#include "platform/gui/bitmap.h"

namespace gui {

// Reads a DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, palette and pixels) that
// starts at offset `at` of bytes.  pixels_at is the offset of the pixel data, or
// 0 when it follows the palette.  With icon set, the height counts the image and
// its AND mask; the mask (1 = transparent) is read into mask when given.
void ReadDib(const std::string& bytes, size_t at, size_t pixels_at, bool icon, TBitmap& image,
             TBitmap* mask);

}  // namespace gui
