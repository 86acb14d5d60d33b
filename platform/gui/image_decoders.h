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

// Limits of a decoded picture: either side at most kMaxPictureSide, and all the
// images one picture file decodes to (every frame of an animation and the
// screen they are composed on) at most kMaxPicturePixels pixels together.
// Decoders check each image against the budget before allocating it.
constexpr int kMaxPictureSide = 16384;
constexpr long long kMaxPicturePixels = 16LL * 1024 * 1024;

class TPixelBudget {
 public:
  // Takes a width x height image from the budget; raises EInvalidGraphic when
  // a side is out of range or the budget would be exceeded.
  void Take(long long width, long long height);
  // As Take, answering false instead of raising.
  bool TryTake(long long width, long long height);

 private:
  long long used_ = 0;
};

void DecodePng(const std::string& bytes, TBitmap& image, TBitmap* mask);
void DecodeJpeg(const std::string& bytes, TBitmap& image);

enum class TGifDisposal { Keep, Background, Previous };

struct TGifFrame {
  int left = 0, top = 0;  // place on the logical screen
  TBitmap image;          // the frame at its own size
  TBitmap mask;           // white = transparent
  int delay_ms = 0;
  TGifDisposal disposal = TGifDisposal::Keep;
};
struct TGifAnimation {
  int width = 0, height = 0;  // the logical screen
  std::vector<TGifFrame> frames;
};
// Every frame, each at its own size; frames read before damage in a truncated
// file are kept.
TGifAnimation DecodeGif(const std::string& bytes);
// Frames 0..index composed onto the logical screen with their disposal rules:
// image and mask get the screen's size.
void ComposeGifFrame(const TGifAnimation& animation, int index, TBitmap& image, TBitmap& mask);

// The largest image of an icon file (BMP or PNG entries).
void DecodeIco(const std::string& bytes, TBitmap& image, TBitmap& mask);

enum class TPictureFormat { Unknown, Bmp, Png, Jpeg, Gif, Ico };
TPictureFormat SniffPictureFormat(const std::string& bytes);

}  // namespace gui

namespace gui {
// A PNG file of the bitmap (8-bit RGB), e.g. for golden images of renders.
std::string EncodePng(const TBitmap& bitmap);
}  // namespace gui
