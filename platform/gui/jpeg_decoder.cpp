// JPEG through libjpeg (IJG 62 interface), from memory.
#include <cstdio>
#include <csetjmp>

#include <jpeglib.h>

#include "platform/gui/image_decoders.h"

namespace gui {

namespace {
// pub has to stay the first member: libjpeg only knows the jpeg_error_mgr pointer, and OnError
// casts it back to reach jump.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default handler ends the process. Jumping
// back to DecodeJpeg turns the error into an exception there.
void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  longjmp(err->jump, 1);
}
void OnMessage(j_common_ptr) {}

// Source manager over a memory buffer (jpeg_mem_src is not in every libjpeg).
struct MemorySource {
  jpeg_source_mgr pub;
  const JOCTET* data;
  size_t size;
};
void InitSource(j_decompress_ptr) {}
boolean FillInput(j_decompress_ptr cinfo) {
  // Past the end: feed an end-of-image marker so the decoder stops cleanly.
  static const JOCTET kEoi[2] = {0xFF, JPEG_EOI};
  cinfo->src->next_input_byte = kEoi;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}
void SkipInput(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  // A skip past the end switches to the end marker: with 10 bytes left, skipping 12 lands there.
  // Skipping exactly 10 empties the buffer, and the next read calls FillInput.
  if (static_cast<size_t>(n) > cinfo->src->bytes_in_buffer) {
    FillInput(cinfo);
    return;
  }
  cinfo->src->next_input_byte += n;
  cinfo->src->bytes_in_buffer -= static_cast<size_t>(n);
}
void TermSource(j_decompress_ptr) {}
}  // namespace

void DecodeJpeg(const std::string& bytes, TBitmap& image) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  MemorySource src;
  std::vector<JSAMPLE> row;
  int w = 0, h = 0;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.output_message = OnMessage;
  // Armed before jpeg_create_decompress, as that call can already report an error. row is declared
  // above, so a jump back here does not bypass its destructor.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw EInvalidGraphic("Invalid JPEG image");
  }
  jpeg_create_decompress(&cinfo);
  src.pub.init_source = InitSource;
  src.pub.fill_input_buffer = FillInput;
  src.pub.skip_input_data = SkipInput;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = TermSource;
  src.pub.next_input_byte = reinterpret_cast<const JOCTET*>(bytes.data());
  src.pub.bytes_in_buffer = bytes.size();
  // Set after jpeg_create_decompress, which clears the structure except for its error manager.
  cinfo.src = &src.pub;
  jpeg_read_header(&cinfo, TRUE);
  // The header gives the size before jpeg_start_decompress allocates its working memory. 8192 x
  // 4097 is 33,562,624 pixels, over the limit of 16,777,216, and is refused. TryTake is used
  // instead of Take so that the decompressor can be destroyed before the throw.
  if (!TPixelBudget().TryTake(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    throw EInvalidGraphic("JPEG image too large");
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  w = static_cast<int>(cinfo.output_width);
  h = static_cast<int>(cinfo.output_height);
  image.SetPixelFormat(pf24bit);
  image.SetMonochrome(false);
  image.SetSize(w, h);
  row.resize(static_cast<size_t>(w) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rp = row.data();
    // Read before jpeg_read_scanlines, which advances output_scanline.
    int y = static_cast<int>(cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, &rp, 1);
    for (int x = 0; x < w; ++x) {
      const JSAMPLE* p = row.data() + x * cinfo.output_components;
      image.Pixels().Set(x, y, cinfo.output_components >= 3 ? RGB(p[0], p[1], p[2]) : RGB(p[0], p[0], p[0]));
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace gui
