// Icon files: the directory, then the largest entry as a DIB (with its AND
// mask) or an embedded PNG.
#include "platform/gui/bmp.h"
#include "platform/gui/canvas.h"
#include "platform/gui/file_bytes.h"
#include "platform/gui/image_decoders.h"

namespace gui {

void DecodeIco(const std::string& bytes, TBitmap& image, TBitmap& mask) {
  TByteReader r(bytes);
  if (r.U16() != 0) TByteReader::Fail();
  int type = r.U16();
  if (type != 1 && type != 2) TByteReader::Fail();
  int count = r.U16();
  if (count == 0) TByteReader::Fail();
  // Checks for the whole directory at 16 bytes per entry before the loop, so 3 entries need 48
  // more bytes.
  r.Need(static_cast<size_t>(count) * 16);
  size_t best_offset = 0, best_size = 0;
  long best_area = -1;
  int best_bits = -1;
  for (int i = 0; i < count; ++i) {
    int w = r.U8(), h = r.U8();
    r.U8();
    r.U8();
    r.U16();
    int bits = r.U16();
    std::uint32_t size = r.U32(), offset = r.U32();
    // The size fields are single bytes, so the format stores 256 as 0.
    if (w == 0) w = 256;
    if (h == 0) h = 256;
    // Comparing with the remaining bytes avoids overflow in offset + size. In a 1000 byte file,
    // offset 950 with size 100 is skipped because only 50 bytes remain.
    if (offset >= bytes.size() || size > bytes.size() - offset) continue;
    long area = static_cast<long>(w) * h;
    // The larger area wins, then the greater bit count; on a full tie the earlier entry stays.
    if (area > best_area || (area == best_area && bits > best_bits)) {
      best_area = area;
      best_bits = bits;
      best_offset = offset;
      best_size = size;
    }
  }
  if (best_area < 0) TByteReader::Fail();
  std::string entry = bytes.substr(best_offset, best_size);
  if (SniffPictureFormat(entry) == TPictureFormat::Png) {
    DecodePng(entry, image, &mask);
    // A PNG that produced no mask gets an all-black one, which makes the whole image opaque.
    if (mask.Empty()) {
      mask.SetMonochrome(true);
      mask.SetSize(image.Width(), image.Height());
      mask.Canvas()->Brush()->SetColor(clBlack);
      mask.Canvas()->FillRect(Rect(0, 0, image.Width(), image.Height()));
    }
    return;
  }
  ReadDib(entry, 0, 0, true, image, &mask);
}

TPictureFormat SniffPictureFormat(const std::string& b) {
  // The explicit length lets signatures containing zero bytes be compared in full, and input
  // shorter than the signature does not match.
  auto starts = [&](const char* magic, size_t n) { return b.size() >= n && b.compare(0, n, magic, n) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return TPictureFormat::Png;
  if (starts("\xFF\xD8\xFF", 3)) return TPictureFormat::Jpeg;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return TPictureFormat::Gif;
  if (starts("BM", 2)) return TPictureFormat::Bmp;
  if (starts("\0\0\1\0", 4) || starts("\0\0\2\0", 4)) return TPictureFormat::Ico;
  return TPictureFormat::Unknown;
}

}  // namespace gui
