// The size limits shared by every picture decoder.
#include "platform/gui/image_decoders.h"

namespace gui {

bool TPixelBudget::TryTake(long long width, long long height) {
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
  if (width * height > kMaxPicturePixels - used_) return false;
  used_ += width * height;
  return true;
}

void TPixelBudget::Take(long long width, long long height) {
  if (!TryTake(width, height)) throw EInvalidGraphic("Picture too large or of invalid size");
}

}  // namespace gui
