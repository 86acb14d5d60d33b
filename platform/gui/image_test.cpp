// Picture loading (BMP, ICO, PNG, JPEG, GIF) and the image list.  The test
// pictures are written here with the same libraries (or by hand for BMP/ICO),
// so the expected pixels are known exactly.
#include <gif_lib.h>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/gui/bmp.h"
#include "platform/gui/image_decoders.h"
#include "platform/gui/image_list.h"
#include "platform/gui/picture.h"

namespace gui {
namespace {

COLORREF Pattern(int x, int y) { return RGB(x * 30, y * 40, (x + y) * 10); }

// A PNG written by libpng; fill_row gives row y's bytes.
std::string WritePng(int w, int h, int bit_depth, int color_type, size_t row_bytes,
                     const std::function<void(int y, png_byte* row)>& fill_row) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, bit_depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(row_bytes);
  for (int y = 0; y < h; ++y) {
    fill_row(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string MakePng(int w, int h, bool alpha) {
  const int channels = alpha ? 4 : 3;
  return WritePng(w, h, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, static_cast<size_t>(w) * channels,
                  [&](int y, png_byte* row) {
                    for (int x = 0; x < w; ++x) {
                      COLORREF c = Pattern(x, y);
                      png_byte* p = row + x * channels;
                      p[0] = GetRValue(c);
                      p[1] = GetGValue(c);
                      p[2] = GetBValue(c);
                      if (alpha) p[3] = x == 0 ? 0 : 255;
                    }
                  });
}

std::string MakeJpeg(int w, int h, COLORREF c) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(w) * 3);
  for (int x = 0; x < w; ++x) {
    row[x * 3] = static_cast<JSAMPLE>(GetRValue(c));
    row[x * 3 + 1] = static_cast<JSAMPLE>(GetGValue(c));
    row[x * 3 + 2] = static_cast<JSAMPLE>(GetBValue(c));
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&cinfo, &rp, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buf), size);
  free(buf);
  return out;
}

// Two frames on a 4x2 screen: frame 1 fills it red with index 2 transparent at
// (3, 1); frame 2 is a 1x1 blue dot at (1, 0), or placed out of bounds.
std::string MakeGif(int second_left) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), n);
        return n;
      },
      &err);
  GifColorType colors[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifPutScreenDesc(gif, 4, 2, 2, 0, map);
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.TransparentColor = 2;
  gcb.DelayTime = 10;
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  EGifPutImageDesc(gif, 0, 0, 4, 2, false, nullptr);
  GifPixelType row1[4] = {0, 0, 0, 0}, row2[4] = {0, 0, 0, 2};
  EGifPutLine(gif, row1, 4);
  EGifPutLine(gif, row2, 4);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  EGifPutImageDesc(gif, second_left, 0, 1, 1, false, nullptr);
  GifPixelType dot[1] = {1};
  EGifPutLine(gif, dot, 1);
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// A 2x2 icon: 24-bit pixels with an AND mask making (1, 1) transparent.
std::string MakeIco() {
  std::string d;
  auto u8 = [&](int v) { d.push_back(static_cast<char>(v)); };
  auto u16 = [&](int v) { u8(v & 0xFF); u8((v >> 8) & 0xFF); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
  u16(0); u16(1); u16(1);
  std::string dib;
  {
    std::string& s = dib;
    auto b8 = [&](int v) { s.push_back(static_cast<char>(v)); };
    auto b16 = [&](int v) { b8(v & 0xFF); b8((v >> 8) & 0xFF); };
    auto b32 = [&](unsigned v) { b16(v & 0xFFFF); b16(v >> 16); };
    b32(40); b32(2); b32(4); b16(1); b16(24); b32(0); b32(0); b32(0); b32(0); b32(0); b32(0);
    // Rows bottom-up: row 1 then row 0, 6 bytes + 2 padding each.
    for (int y : {1, 0}) {
      for (int x = 0; x < 2; ++x) {
        COLORREF c = Pattern(x, y);
        b8(GetBValue(c)); b8(GetGValue(c)); b8(GetRValue(c));
      }
      b8(0); b8(0);
    }
    // AND mask rows bottom-up, 4 bytes each: row 1 has bit for x=1 set.
    b32(0x40);  // byte 0 = 0x40: x=1
    b32(0x00);
  }
  u8(2); u8(2); u8(0); u8(0); u16(1); u16(24);
  u32(static_cast<unsigned>(dib.size()));
  u32(6 + 16);
  return d + dib;
}

TEST(Pictures, PngRoundTripsPixelsAndAlpha) {
  for (bool alpha : {false, true}) {
    TPicture pic;
    pic.LoadFromBytes(MakePng(5, 4, alpha), "png");
    ASSERT_EQ(pic.Width(), 5);
    auto* png = dynamic_cast<TPNGImage*>(pic.Graphic());
    ASSERT_NE(png, nullptr);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(png->Image().Pixels().Get(x, y), Pattern(x, y));
    EXPECT_EQ(png->HasMask(), alpha);
    if (alpha) {
      EXPECT_EQ(png->Mask().Pixels().Get(0, 2), clWhite);
      EXPECT_EQ(png->Mask().Pixels().Get(1, 2), clBlack);
      // Drawn transparent: the first column keeps the background.
      TBitmap dst(5, 4);
      dst.Canvas()->Brush()->SetColor(clNavy);
      dst.Canvas()->FillRect(Rect(0, 0, 5, 4));
      dst.Canvas()->Draw(0, 0, png);
      EXPECT_EQ(dst.Pixels().Get(0, 1), clNavy);
      EXPECT_EQ(dst.Pixels().Get(3, 1), Pattern(3, 1));
    }
  }
}

TEST(Pictures, EncodedPngDecodesToTheSamePixels) {
  TBitmap src(9, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) src.Pixels().Set(x, y, Pattern(x, y));
  TBitmap back;
  DecodePng(EncodePng(src), back, nullptr);
  ASSERT_EQ(back.Width(), 9);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(back.Pixels().Get(x, y), Pattern(x, y));
}

TEST(Pictures, JpegDecodesCloseToItsColour) {
  TPicture pic;
  pic.LoadFromBytes(MakeJpeg(16, 8, RGB(200, 40, 90)), "jpg");
  auto* jpg = dynamic_cast<TJPEGImage*>(pic.Graphic());
  ASSERT_NE(jpg, nullptr);
  EXPECT_EQ(jpg->Width(), 16);
  EXPECT_EQ(jpg->Height(), 8);
  COLORREF c = jpg->Image().Pixels().Get(8, 4);
  EXPECT_NEAR(GetRValue(c), 200, 6);
  EXPECT_NEAR(GetGValue(c), 40, 6);
  EXPECT_NEAR(GetBValue(c), 90, 6);
}

TEST(Pictures, GifFramesComposeAndStayInBounds) {
  struct Case {
    int second_left;
    COLORREF dot;  // colour of (1, 0) in frame 2
  } cases[] = {{1, clBlue}, {100, clRed}};
  for (const Case& c : cases) {
    TGifAnimation gif = DecodeGif(MakeGif(c.second_left));
    ASSERT_EQ(gif.frames.size(), 2u);
    // Each frame keeps its own size and place.
    EXPECT_EQ(gif.frames[1].image.Width(), 1);
    EXPECT_EQ(gif.frames[1].left, c.second_left);
    TBitmap first, first_mask, second, second_mask;
    ComposeGifFrame(gif, 0, first, first_mask);
    ComposeGifFrame(gif, 1, second, second_mask);
    ASSERT_EQ(second.Width(), 4);
    ASSERT_EQ(second.Height(), 2);
    EXPECT_EQ(first.Pixels().Get(0, 0), clRed);
    EXPECT_EQ(first_mask.Pixels().Get(3, 1), clWhite);  // transparent index
    EXPECT_EQ(first_mask.Pixels().Get(2, 1), clBlack);
    EXPECT_EQ(second.Pixels().Get(1, 0), c.dot);
    EXPECT_EQ(second.Pixels().Get(0, 0), clRed);  // kept from frame 1
    EXPECT_EQ(gif.frames[0].delay_ms, 100);
  }
}

// Tiny files that announce huge pictures.  Each side must stay within the
// common limit and all the images of one file within the pixel budget; the
// check comes before any allocation, so none of these costs more than a few
// bytes of memory.
std::string U16Le(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string U32Le(unsigned v) { return U16Le(static_cast<int>(v & 0xFFFF)) + U16Le(static_cast<int>(v >> 16)); }

std::string GifHeader(int w, int h) {
  // Global table of two colours, black and white.
  return "GIF89a" + U16Le(w) + U16Le(h) + std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9);
}
// A 1x1 frame of colour 0 at (left, top).
std::string GifDot(int left, int top) {
  return "\x2C" + U16Le(left) + U16Le(top) + U16Le(1) + U16Le(1) + std::string("\x00\x02\x02\x44\x01\x00", 6);
}
// A frame descriptor of w x h whose raster is missing.
std::string GifBareFrame(int w, int h) { return "\x2C" + U16Le(0) + U16Le(0) + U16Le(w) + U16Le(h) + "\x00\x02"; }

std::string BmpRle8(int w, int h) {
  std::string d = "BM" + U32Le(14 + 40 + 4 + 2) + U32Le(0) + U32Le(14 + 40 + 4);
  d += U32Le(40) + U32Le(static_cast<unsigned>(w)) + U32Le(static_cast<unsigned>(h)) + U16Le(1) + U16Le(8) + U32Le(1) +
       U32Le(0) + U32Le(0) + U32Le(0) + U32Le(1) + U32Le(0);
  d += std::string("\0\0\xFF\0", 4);  // one palette entry
  return d + std::string("\0\1", 2);  // end of bitmap
}

// A 1-bit grey PNG of w x h, all black: a few kilobytes for millions of pixels.
std::string MakeBlackPng(int w, int h) {
  return WritePng(w, h, 1, PNG_COLOR_TYPE_GRAY, static_cast<size_t>(w + 7) / 8,
                  [](int, png_byte*) {});
}

// The JPEG with the size in its frame header replaced.
std::string ResizedJpeg(std::string jpg, int w, int h) {
  for (size_t i = 0; i + 8 < jpg.size(); ++i)
    if (static_cast<unsigned char>(jpg[i]) == 0xFF && static_cast<unsigned char>(jpg[i + 1]) == 0xC0) {
      jpg[i + 5] = static_cast<char>(h >> 8);
      jpg[i + 6] = static_cast<char>(h & 0xFF);
      jpg[i + 7] = static_cast<char>(w >> 8);
      jpg[i + 8] = static_cast<char>(w & 0xFF);
      return jpg;
    }
  ADD_FAILURE() << "no frame header";
  return jpg;
}

TEST(Pictures, OversizedPicturesAreRefusedBeforeAllocation) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* ext;
  } cases[] = {
      {"BMP side beyond the common limit", BmpRle8(20000, 1), "bmp"},
      {"BMP over the pixel budget", BmpRle8(4096, 4097), "bmp"},
      {"BMP height of the most negative int", BmpRle8(4, -2147483647 - 1), "bmp"},
      {"GIF frame of 16384 squared without data", GifHeader(1, 1) + GifBareFrame(16384, 16384) + ";", "gif"},
      {"GIF frames over the budget together",
       GifHeader(4096, 2048) + GifBareFrame(4096, 2048) + GifBareFrame(4096, 2048) + ";", "gif"},
      {"PNG over the pixel budget", MakeBlackPng(8192, 4097), "png"},
      {"JPEG header over the pixel budget", ResizedJpeg(MakeJpeg(8, 8, clRed), 8192, 4097), "jpg"},
  };
  for (const Case& c : cases) {
    TPicture pic;
    EXPECT_THROW(pic.LoadFromBytes(c.bytes, c.ext), EInvalidGraphic) << c.what;
  }
  // Within the limits the same shapes load.
  TPicture ok;
  ok.LoadFromBytes(BmpRle8(16384, 2), "bmp");
  EXPECT_EQ(ok.Width(), 16384);
}

TEST(Pictures, GifFramesStayAtTheirOwnSize) {
  // Ten dots on a large screen cost ten pixels each, plus the composed screen.
  std::string bytes = GifHeader(600, 600);
  for (int i = 0; i < 10; ++i) bytes += GifDot(i * 50, i * 25);
  bytes += ";";
  TGifAnimation gif = DecodeGif(bytes);
  ASSERT_EQ(gif.frames.size(), 10u);
  for (const TGifFrame& f : gif.frames) {
    EXPECT_EQ(f.image.Width(), 1);
    EXPECT_EQ(f.image.Height(), 1);
  }
  EXPECT_EQ(gif.frames[3].left, 150);
  EXPECT_EQ(gif.frames[3].top, 75);
  // Composed: every dot up to frame 3 is black on the screen, the rest clear.
  TBitmap image, mask;
  ComposeGifFrame(gif, 3, image, mask);
  ASSERT_EQ(image.Width(), 600);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(mask.Pixels().Get(i * 50, i * 25), i <= 3 ? clBlack : clWhite) << i;
  EXPECT_EQ(image.Pixels().Get(150, 75), clBlack);
}

TEST(Pictures, IcoReadsPixelsAndMask) {
  TPicture pic;
  pic.LoadFromBytes(MakeIco(), "ico");
  auto* ico = dynamic_cast<TIcon*>(pic.Graphic());
  ASSERT_NE(ico, nullptr);
  EXPECT_EQ(ico->Width(), 2);
  EXPECT_EQ(ico->Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(ico->Image().Pixels().Get(x, y), Pattern(x, y));
  EXPECT_EQ(ico->Mask().Pixels().Get(1, 1), clWhite);
  EXPECT_EQ(ico->Mask().Pixels().Get(0, 0), clBlack);
}

TEST(Pictures, BmpRoundTripAndPaletteRle) {
  TBitmap src(7, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) src.Pixels().Set(x, y, Pattern(x, y));
  TPicture pic;
  pic.LoadFromBytes(src.SaveToBytes(), "");  // recognised by its first bytes
  TBitmap* b = pic.Bitmap();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(b->Pixels().Get(x, y), Pattern(x, y));
  // An 8-bit RLE file: 4x2, palette {red, green}; bottom row "0 0 1 1", top "1 x3, 0".
  std::string rle;
  auto u8 = [&](int v) { rle.push_back(static_cast<char>(v)); };
  auto u16 = [&](int v) { u8(v & 0xFF); u8((v >> 8) & 0xFF); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
  std::string body = {2, 0, 2, 1, 0, 0, 3, 1, 1, 0, 0, 1};
  u8('B'); u8('M'); u32(14 + 40 + 8 + static_cast<unsigned>(body.size())); u32(0); u32(14 + 40 + 8);
  u32(40); u32(4); u32(2); u16(1); u16(8); u32(1); u32(0); u32(0); u32(0); u32(2); u32(0);
  u8(0); u8(0); u8(255); u8(0);  // palette 0 (B, G, R, 0): red
  u8(0); u8(255); u8(0); u8(0);  // palette 1: green
  rle += body;
  TBitmap r;
  r.LoadFromBytes(rle);
  COLORREF want[2][4] = {{clLime, clLime, clLime, clRed}, {clRed, clRed, clLime, clLime}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(r.Pixels().Get(x, y), want[y][x]) << x << "," << y;
}

TEST(Pictures, DamagedDataIsRefused) {
  std::string png = MakePng(4, 4, false), gif = MakeGif(1), ico = MakeIco(), jpg = MakeJpeg(8, 8, clRed);
  TBitmap bmp(3, 3);
  std::string bmp_bytes = bmp.SaveToBytes();
  struct Case {
    std::string bytes;
    const char* ext;
  } cases[] = {{png.substr(0, 40), "png"}, {gif.substr(0, 12), "gif"}, {ico.substr(0, 30), "ico"},
               {bmp_bytes.substr(0, 60), "bmp"}, {"not a picture", ""}, {jpg.substr(0, 2), "jpg"},
               {std::string("\0\0\1\0\1\0", 6) + std::string(16, '\xFF'), "ico"}};
  for (const Case& c : cases) {
    TPicture pic;
    EXPECT_THROW(pic.LoadFromBytes(c.bytes, c.ext), EInvalidGraphic) << c.ext;
  }
}

TEST(ImageList, AddCountDrawAndDisabledLook) {
  TImageList list(nullptr);
  list.SetWidth(4);
  list.SetHeight(4);
  int changes = 0;
  TChangeLink link;
  link.OnChange = [&](TObject*) { ++changes; };
  list.RegisterChanges(&link);
  TBitmap strip(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) strip.Pixels().Set(x, y, x < 4 ? clBlack : clFuchsia);
  strip.Pixels().Set(5, 1, clRed);
  EXPECT_EQ(list.AddMasked(&strip, clFuchsia), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(changes, 1);
  TBitmap dst(10, 10);
  dst.Canvas()->Brush()->SetColor(clWhite);
  dst.Canvas()->FillRect(Rect(0, 0, 10, 10));
  list.Draw(dst.Canvas(), 2, 2, 1);
  EXPECT_EQ(dst.Pixels().Get(3, 3), clRed);  // (5,1) of the strip = (1,1) of image 1
  EXPECT_EQ(dst.Pixels().Get(2, 2), clWhite);  // fuchsia is transparent
  // Disabled: black shape in shadow, highlight one pixel down-right.
  TBitmap grey(10, 10);
  grey.Canvas()->Brush()->SetColor(clBtnFace);
  grey.Canvas()->FillRect(Rect(0, 0, 10, 10));
  list.Draw(grey.Canvas(), 2, 2, 0, false);
  EXPECT_EQ(grey.Pixels().Get(2, 2), ColorToRGB(clBtnShadow));
  EXPECT_EQ(grey.Pixels().Get(5, 5), ColorToRGB(clBtnShadow));
  EXPECT_EQ(grey.Pixels().Get(6, 6), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(grey.Pixels().Get(1, 1), ColorToRGB(clBtnFace));
  list.Delete(0);
  EXPECT_EQ(list.Count(), 1);
  list.SetWidth(8);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace gui
