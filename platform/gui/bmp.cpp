/*
 * Converts between BMP data and bitmaps. ReadBmp checks the file header and passes on to ReadDib,
 * which also handles icon images, where a one-bit mask follows the colours. ReadDib works strictly
 * in file order: header, channel masks, palette, then a check that pixel data is present, and only
 * then does it size the image and decode. WriteBmp goes the other way and knows a single form,
 * uncompressed 24-bit rows.
 */
#include "platform/gui/bmp.h"

#include <cstdint>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/file_bytes.h"
#include "platform/gui/image_decoders.h"

namespace gui {

namespace {

// Position of the lowest set bit: 0x7C00 gives 10. The test for zero keeps the loop from running
// for ever.
int Shift(std::uint32_t mask) {
  int s = 0;
  if (!mask) return 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}
int Bits(std::uint32_t mask) {
  int n = 0;
  for (; mask; mask >>= 1) n += mask & 1;
  return n;
}
// Scales a masked field to 0..255. With the mask 0x7C00, 0x4000 yields 16 of 31 and so 16 * 255 /
// 31 = 131. Fields of eight bits or more keep their top eight.
int Channel(std::uint32_t v, std::uint32_t mask) {
  if (!mask) return 0;
  int bits = Bits(mask);
  std::uint32_t c = (v & mask) >> Shift(mask);
  return bits >= 8 ? static_cast<int>(c >> (bits - 8)) : static_cast<int>((c * 255) / ((1u << bits) - 1));
}
}  // namespace

// Decodes the image whose header starts at the given position. A pixels_at of 0 means that the
// pixels follow the palette directly; mask may be null when the caller does not want it.
void ReadDib(const std::string& bytes, size_t at, size_t pixels_at, bool icon, TBitmap& image,
             TBitmap* mask) {
  TByteReader r(bytes, at);
  std::uint32_t header = r.U32();
  int width, height, bitcount;
  std::uint32_t compression = 0, colors_used = 0;
  // The old 12-byte header has 16-bit sizes, no compression field and palette entries of three
  // bytes instead of four.
  bool core = header == 12;
  if (core) {
    width = r.U16();
    height = static_cast<std::int16_t>(r.U16());
    r.U16();
    bitcount = r.U16();
  } else {
    if (header < 40) TByteReader::Fail();
    width = r.I32();
    height = r.I32();
    r.U16();
    bitcount = r.U16();
    compression = r.U32();
    r.U32();
    r.U32();
    r.U32();
    colors_used = r.U32();
    r.U32();
  }
  std::uint32_t rmask = 0xFF0000, gmask = 0xFF00, bmask = 0xFF;
  if (bitcount == 16) {
    // Without explicit masks, 16-bit pixels hold five bits for each channel.
    rmask = 0x7C00;
    gmask = 0x3E0;
    bmask = 0x1F;
  }
  if (compression == 3 || compression == 6) {
    // BI_BITFIELDS: masks follow a 40-byte header or sit inside a larger one.
    r.Seek(at + 40);
    rmask = r.U32();
    gmask = r.U32();
    bmask = r.U32();
    if (header == 40) r.Seek(at + 52);
  }
  // The palette starts after the header, and after the three masks if they lie outside it: for a
  // file with a 40-byte header at 14 and bit fields that is 14 + 40 + 12 = 66.
  r.Seek(at + header + (header == 40 && (compression == 3 || compression == 6) ? 12 : 0));
  bool top_down = height < 0;
  // The most negative height has no positive counterpart: refuse it before
  // negating.
  if (height == INT32_MIN) TByteReader::Fail();
  if (top_down) height = -height;
  // An icon's height counts the colour rows and the mask rows together, so 64 means a picture 32
  // high.
  if (icon) height /= 2;
  if (width <= 0 || height <= 0) TByteReader::Fail();
  if (bitcount != 1 && bitcount != 4 && bitcount != 8 && bitcount != 16 && bitcount != 24 &&
      bitcount != 32)
    TByteReader::Fail();
  std::vector<COLORREF> palette;
  if (bitcount <= 8) {
    // Zero colours used stands for a full palette, such as 16 entries at 4 bits.
    std::uint32_t n = colors_used ? colors_used : (1u << bitcount);
    if (n > 256) TByteReader::Fail();
    for (std::uint32_t i = 0; i < n; ++i) {
      int b = r.U8(), g = r.U8(), rr = r.U8();
      if (!core) r.U8();
      palette.push_back(RGB(rr, g, b));
    }
  }
  if (pixels_at) r.Seek(pixels_at);
  // The pixel data must be there before the image is sized: a whole raster
  // when uncompressed, at least one code pair when run-length encoded.
  bool rle = compression == 1 || compression == 2;
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 = 16
  // bytes.
  size_t stride = ((static_cast<size_t>(width) * bitcount + 31) / 32) * 4;
  if (!TPixelBudget().TryTake(width, height)) TByteReader::Fail();
  if (rle) r.Need(2);
  else if (compression == 0 || compression == 3 || compression == 6) r.Need(stride * height);
  else TByteReader::Fail();
  image.SetPixelFormat(bitcount == 32 ? pf32bit : pf24bit);
  image.SetMonochrome(false);
  image.SetSize(width, height);
  TPixelBuffer& px = image.Pixels();
  // An index beyond the palette gives black instead of reading past its end.
  auto pal = [&](unsigned idx) -> COLORREF { return idx < palette.size() ? palette[idx] : 0; };
  auto row_of = [&](int line) { return top_down ? line : height - 1 - line; };

  if (rle) {
    // RLE8 / RLE4, bottom-up.
    int x = 0, line = 0;
    bool four = compression == 2;
    auto put = [&](unsigned idx) {
      // Pixels outside the picture are dropped, but x still advances so that the run is consumed
      // in full.
      if (x < width && line < height) px.Set(x, row_of(line), pal(idx));
      ++x;
    };
    for (;;) {
      int count = r.U8(), value = r.U8();
      if (count) {
        // In RLE4 the two halves of the byte alternate: count 5 with value 0x12 paints 1, 2, 1, 2,
        // 1.
        for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
        continue;
      }
      // A count of zero is an escape: 0 ends the line, 1 ends the picture, 2 skips right and down,
      // and larger values announce that many literal pixels.
      if (value == 0) {
        x = 0;
        ++line;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        x += r.U8();
        line += r.U8();
      } else {
        int n = value;
        int bytes_used = four ? (n + 1) / 2 : n;
        int v = 0;
        for (int i = 0; i < n; ++i) {
          if (four) {
            if (!(i & 1)) v = r.U8();
            put((i & 1) ? v & 15 : v >> 4);
          } else {
            put(r.U8());
          }
        }
        // Literal runs fill whole 16-bit words: five RLE4 pixels take three bytes, so one padding
        // byte follows.
        if (bytes_used & 1) r.U8();
      }
      if (line >= height) break;
    }
  } else {
    size_t base = r.Pos();
    for (int line = 0; line < height; ++line) {
      // Reads through a bare pointer, relying on the earlier Need for stride * height bytes from
      // this position.
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + base + stride * line);
      int y = row_of(line);
      for (int x = 0; x < width; ++x) {
        COLORREF c = 0;
        switch (bitcount) {
          // The leftmost pixel is the highest bit.
          case 1: c = pal((p[x / 8] >> (7 - x % 8)) & 1); break;
          case 4: c = pal((x & 1) ? p[x / 2] & 15 : p[x / 2] >> 4); break;
          case 8: c = pal(p[x]); break;
          case 16: {
            std::uint32_t v = p[2 * x] | (p[2 * x + 1] << 8);
            c = RGB(Channel(v, rmask), Channel(v, gmask), Channel(v, bmask));
            break;
          }
          case 24: c = RGB(p[3 * x + 2], p[3 * x + 1], p[3 * x]); break;
          case 32: {
            std::uint32_t v = p[4 * x] | (p[4 * x + 1] << 8) | (p[4 * x + 2] << 16) |
                              (static_cast<std::uint32_t>(p[4 * x + 3]) << 24);
            c = RGB(Channel(v, rmask), Channel(v, gmask), Channel(v, bmask));
            break;
          }
        }
        px.Set(x, y, c);
      }
    }
    r.Seek(base + stride * height);
    if (icon) {
      size_t mstride = ((static_cast<size_t>(width) + 31) / 32) * 4;
      bool has_mask = r.Pos() + mstride * height <= r.Size();
      if (mask) {
        mask->SetMonochrome(true);
        mask->SetSize(width, height);
        // Starts all black, so that an icon whose mask data is absent gets a mask with no bit set.
        mask->Canvas()->Brush()->SetColor(clBlack);
        mask->Canvas()->FillRect(Rect(0, 0, width, height));
      }
      if (has_mask && mask) {
        size_t mbase = r.Pos();
        for (int line = 0; line < height; ++line) {
          const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + mbase + mstride * line);
          for (int x = 0; x < width; ++x)
            if ((p[x / 8] >> (7 - x % 8)) & 1) mask->Pixels().Set(x, row_of(line), 0xFFFFFF);
        }
      }
    }
  }
}

void ReadBmp(const std::string& bytes, TBitmap& bitmap) {
  TByteReader r(bytes);
  if (r.U8() != 'B' || r.U8() != 'M') TByteReader::Fail();
  r.U32();
  r.U32();
  std::uint32_t offset = r.U32();
  if (offset >= bytes.size()) TByteReader::Fail();
  // The picture header follows the 14-byte file header.
  ReadDib(bytes, 14, offset, false, bitmap, nullptr);
}

// The bitmap's own format does not matter; a fourth byte per pixel is not written.
std::string WriteBmp(const TBitmap& bitmap) {
  int w = bitmap.Width(), h = bitmap.Height();
  size_t stride = ((static_cast<size_t>(w) * 24 + 31) / 32) * 4;
  std::string out;
  auto u16 = [&](unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out += "BM";
  // 54 is the 14-byte file header plus the 40-byte picture header. A 2 by 2 bitmap has a stride of
  // 8 and makes 54 + 16 = 70 bytes.
  u32(static_cast<std::uint32_t>(54 + stride * h));
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<std::uint32_t>(w));
  u32(static_cast<std::uint32_t>(h));
  u16(1);
  u16(24);
  u32(0);
  u32(static_cast<std::uint32_t>(stride * h));
  // Pixels per metre, about 96 to the inch.
  u32(3780);
  u32(3780);
  u32(0);
  u32(0);
  // The positive height written above promises the bottom row first.
  for (int line = h - 1; line >= 0; --line) {
    // Padding is measured from the start of the row, as the headers' 54 bytes are no multiple of
    // four.
    size_t start = out.size();
    for (int x = 0; x < w; ++x) {
      COLORREF c = bitmap.Pixels().Get(x, line);
      out.push_back(static_cast<char>(GetBValue(c)));
      out.push_back(static_cast<char>(GetGValue(c)));
      out.push_back(static_cast<char>(GetRValue(c)));
    }
    while (out.size() - start < stride) out.push_back(0);
  }
  return out;
}

}  // namespace gui
