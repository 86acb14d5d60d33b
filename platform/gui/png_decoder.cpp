// PNG through libpng, from memory, with errors turned into EInvalidGraphic.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/gui/image_decoders.h"

namespace gui {

namespace {
// Read position in the encoded bytes; the string is borrowed and must outlive the decoding.
struct Source {
  const std::string* bytes;
  size_t pos;
};

void ReadData(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  // Compares with what is left rather than adding to pos, so a huge n cannot wrap round. png_error
  // does not return.
  if (n > src->bytes->size() - src->pos) png_error(png, "truncated");
  std::memcpy(out, src->bytes->data() + src->pos, n);
  src->pos += n;
}

// libpng requires that an error handler never returns, so this jumps to the caller's setjmp, which
// frees the structs and throws. The message is dropped.
void OnError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void OnWarning(png_structp, png_const_charp) {}
}  // namespace

void DecodePng(const std::string& bytes, TBitmap& image, TBitmap* mask) {
  // The length test comes first because png_sig_cmp reads eight bytes.
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
    throw EInvalidGraphic("Not a PNG image");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) throw EInvalidGraphic("Cannot read PNG");
  png_infop info = png_create_info_struct(png);
  // Starts at 0, so libpng reads the signature again itself.
  Source src{&bytes, 0};
  std::vector<png_byte> pixels;
  std::vector<png_bytep> rows;
  png_uint_32 w = 0, h = 0;
  // Nothing with a destructor may be created between setjmp and the last
  // libpng call below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw EInvalidGraphic("Invalid PNG image");
  }
  png_set_read_fn(png, &src, ReadData);
  png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  // A fresh budget, so the limit on total pixels applies to this picture alone. It is checked
  // before the pixel memory is reserved.
  if (!TPixelBudget().TryTake(w, h)) png_error(png, "too large");
  // From here to the alpha call, the transformations bring palette, grey, 16-bit and opaque images
  // to one layout: R, G, B, A with 8 bits each. The loops below depend on it.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers are spaced w * 4 bytes apart, so a longer row would overrun its slot.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_error(png, "unexpected layout");
  pixels.resize(static_cast<size_t>(w) * h * 4);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + static_cast<size_t>(y) * w * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  image.SetPixelFormat(pf32bit);
  image.SetMonochrome(false);
  image.SetSize(static_cast<int>(w), static_cast<int>(h));
  bool any_transparent = false;
  for (png_uint_32 y = 0; y < h; ++y)
    for (png_uint_32 x = 0; x < w; ++x) {
      const png_byte* p = rows[y] + x * 4;
      image.Pixels().Set(static_cast<int>(x), static_cast<int>(y), RGB(p[0], p[1], p[2]));
      // Transparency is reduced to yes or no: alpha 127 counts as transparent, 128 as opaque.
      if (p[3] < 128) any_transparent = true;
    }
  if (mask) {
    mask->SetMonochrome(true);
    mask->SetSize(static_cast<int>(w), static_cast<int>(h));
    for (png_uint_32 y = 0; y < h; ++y)
      for (png_uint_32 x = 0; x < w; ++x)
        mask->Pixels().Set(static_cast<int>(x), static_cast<int>(y), rows[y][x * 4 + 3] < 128 ? clWhite : clBlack);
    // An empty mask is how callers see that the picture has no transparent pixels.
    if (!any_transparent) mask->SetSize(0, 0);
  }
}

}  // namespace gui

namespace gui {

// Writes the bitmap as 8-bit RGB without alpha and returns the encoded bytes. Any libpng error
// ends up in the setjmp branch and leaves as EInvalidGraphic.
std::string EncodePng(const TBitmap& bitmap) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) throw EInvalidGraphic("Cannot write PNG");
  png_infop info = png_create_info_struct(png);
  // Created before setjmp, so a jump back does not skip its destructor. At least one pixel is
  // reserved even for a zero width.
  std::vector<png_byte> row(static_cast<size_t>(std::max(bitmap.Width(), 1)) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw EInvalidGraphic("Cannot write PNG");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        // libpng delivers the output in pieces, which are collected in order.
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.Width()), static_cast<png_uint_32>(bitmap.Height()), 8,
               PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      COLORREF c = bitmap.Pixels().Get(x, y);
      row[x * 3] = static_cast<png_byte>(GetRValue(c));
      row[x * 3 + 1] = static_cast<png_byte>(GetGValue(c));
      row[x * 3 + 2] = static_cast<png_byte>(GetBValue(c));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace gui
