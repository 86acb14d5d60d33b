// Decoders of the picture file formats into bitmaps.  Each raises
// EInvalidGraphic on data it cannot read; every size, count and offset read
// from the data is checked before use.  Where a format has transparency the
// mask receives it as a monochrome bitmap, white where the picture is
// transparent (alpha below 128, or the GIF transparent index).
#pragma once

#include <string>
#include <vector>

#include "platform/gui/bitmap.h"

namespace gui {

// Upper bound on either side of a decoded picture.
constexpr int kMaxPictureSide = 16384;

void DecodePng(const std::string& bytes, TBitmap& image, TBitmap* mask);
void DecodeJpeg(const std::string& bytes, TBitmap& image);

struct TGifFrame {
  TBitmap image;  // full logical-screen size, composed
  TBitmap mask;   // white = transparent
  int delay_ms = 0;
};
// All frames, each composed onto the logical screen with its disposal rules.
std::vector<TGifFrame> DecodeGif(const std::string& bytes);

// The largest image of an icon file (BMP or PNG entries).
void DecodeIco(const std::string& bytes, TBitmap& image, TBitmap& mask);

enum class TPictureFormat { Unknown, Bmp, Png, Jpeg, Gif, Ico };
TPictureFormat SniffPictureFormat(const std::string& bytes);

}  // namespace gui

namespace gui {
// A PNG file of the bitmap (8-bit RGB), e.g. for golden images of renders.
std::string EncodePng(const TBitmap& bitmap);
}  // namespace gui
