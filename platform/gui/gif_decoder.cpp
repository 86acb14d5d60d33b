// GIF through giflib; frames are composed onto the logical screen with their
// disposal methods, every frame rectangle and colour index checked.
#include <gif_lib.h>

#include <cstring>

#include "platform/gui/canvas.h"
#include "platform/gui/image_decoders.h"

namespace gui {

namespace {
struct Source {
  const std::string* bytes;
  size_t pos;
};

int ReadData(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<Source*>(gif->UserData);
  if (n < 0) return 0;
  size_t left = src->bytes->size() - src->pos;
  size_t take = std::min(left, static_cast<size_t>(n));
  std::memcpy(out, src->bytes->data() + src->pos, take);
  src->pos += take;
  return static_cast<int>(take);
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};
}  // namespace

std::vector<TGifFrame> DecodeGif(const std::string& bytes) {
  Source src{&bytes, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, ReadData, &err);
  if (!gif) throw EInvalidGraphic("Not a GIF image");
  GifCloser closer{gif};
  if (DGifSlurp(gif) != GIF_OK && gif->ImageCount == 0) throw EInvalidGraphic("Invalid GIF image");
  int sw = gif->SWidth, sh = gif->SHeight;
  if (sw <= 0 || sh <= 0 || sw > kMaxPictureSide || sh > kMaxPictureSide) throw EInvalidGraphic("Invalid GIF size");
  std::vector<TGifFrame> frames;
  // The canvas being composed: colours and transparency per pixel.
  std::vector<COLORREF> screen(static_cast<size_t>(sw) * sh, 0);
  std::vector<bool> clear(screen.size(), true);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& si = gif->SavedImages[i];
    const GifImageDesc& d = si.ImageDesc;
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !si.RasterBits || d.Width <= 0 || d.Height <= 0) continue;
    std::vector<COLORREF> saved;
    std::vector<bool> saved_clear;
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      saved = screen;
      saved_clear = clear;
    }
    for (int y = 0; y < d.Height; ++y) {
      int sy = d.Top + y;
      if (sy < 0 || sy >= sh) continue;
      for (int x = 0; x < d.Width; ++x) {
        int sx = d.Left + x;
        if (sx < 0 || sx >= sw) continue;
        int idx = si.RasterBits[static_cast<size_t>(y) * d.Width + x];
        if (idx == gcb.TransparentColor || idx >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[idx];
        size_t at = static_cast<size_t>(sy) * sw + sx;
        screen[at] = RGB(c.Red, c.Green, c.Blue);
        clear[at] = false;
      }
    }
    TGifFrame frame;
    frame.delay_ms = gcb.DelayTime * 10;
    frame.image.SetSize(sw, sh);
    frame.mask.SetMonochrome(true);
    frame.mask.SetSize(sw, sh);
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        size_t at = static_cast<size_t>(y) * sw + x;
        frame.image.Pixels().Set(x, y, screen[at]);
        frame.mask.Pixels().Set(x, y, clear[at] ? clWhite : clBlack);
      }
    frames.push_back(std::move(frame));
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = std::max(0, d.Top); y < std::min(sh, d.Top + d.Height); ++y)
        for (int x = std::max(0, d.Left); x < std::min(sw, d.Left + d.Width); ++x)
          clear[static_cast<size_t>(y) * sw + x] = true;
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      screen = std::move(saved);
      clear = std::move(saved_clear);
    }
  }
  if (frames.empty()) throw EInvalidGraphic("GIF image without frames");
  return frames;
}

}  // namespace gui
