// The picture decoders on arbitrary bytes: either a picture within the limits
// or EInvalidGraphic.  The first byte picks the format the loader is told.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gui/graphic.h"
#include "platform/gui/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kExtensions[] = {"", "bmp", "ico", "jpg", "gif", "png"};
  const std::string ext = kExtensions[data[0] % 6];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    gui::TPicture picture;
    picture.LoadFromBytes(bytes, ext);
    if (picture.Width() > gui::kMaxPictureSide || picture.Height() > gui::kMaxPictureSide) __builtin_trap();
  } catch (const gui::EInvalidGraphic&) {
  }
  return 0;
}
