// GIF through giflib's record-level reader: every frame's rectangle is checked
// against the picture limits before its raster is allocated, and each frame is
// kept at its own size with its place on the logical screen.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "platform/gui/canvas.h"
#include "platform/gui/image_decoders.h"

namespace gui {

namespace {
// The read position that giflib carries in UserData. The bytes are borrowed and must outlive the
// decoder; pos never passes their size, so the subtraction in ReadData cannot wrap.
struct Source {
  const std::string* bytes;
  size_t pos;
};

// Copies at most what is left and returns that count: a request for 100 bytes with 30 left yields
// 30, and the next one 0. The short count is how giflib learns that the data has ended.
int ReadData(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<Source*>(gif->UserData);
  if (n < 0) return 0;
  size_t left = src->bytes->size() - src->pos;
  size_t take = std::min(left, static_cast<size_t>(n));
  std::memcpy(out, src->bytes->data() + src->pos, take);
  src->pos += take;
  return static_cast<int>(take);
}

// Closes the decoder on every way out of DecodeGif, including the exceptions thrown in its loop.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

TGifDisposal DisposalOf(int mode) {
  switch (mode) {
    case DISPOSE_BACKGROUND: return TGifDisposal::Background;
    case DISPOSE_PREVIOUS: return TGifDisposal::Previous;
    default: return TGifDisposal::Keep;
  }
}

// Reads the raster of the image whose descriptor was just read, de-interlacing
// as needed; false when the data ends early.
bool ReadRaster(GifFileType* gif, std::vector<GifPixelType>& raster) {
  const GifImageDesc& d = gif->Image;
  // Width is widened before the multiplication so that the product is computed in size_t. The
  // buffer is reused from frame to frame, and assign resizes and clears it each time.
  raster.assign(static_cast<size_t>(d.Width) * d.Height, 0);
  auto line = [&](int y) { return DGifGetLine(gif, raster.data() + static_cast<size_t>(y) * d.Width, d.Width); };
  if (d.Interlace) {
    // Interlaced rows arrive in four passes. For height 10 they are 0, 8, then 4, then 2, 6, then
    // 1, 3, 5, 7, 9, so each row is filled exactly once.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
        if (line(y) != GIF_OK) return false;
  } else {
    for (int y = 0; y < d.Height; ++y)
      if (line(y) != GIF_OK) return false;
  }
  return true;
}

TGifFrame MakeFrame(const GifImageDesc& d, const ColorMapObject& map, const std::vector<GifPixelType>& raster,
                    const GraphicsControlBlock& gcb) {
  TGifFrame frame;
  frame.left = d.Left;
  frame.top = d.Top;
  // GIF counts delays in hundredths of a second, so a stored 7 becomes 70 ms.
  frame.delay_ms = gcb.DelayTime * 10;
  frame.disposal = DisposalOf(gcb.DisposalMode);
  frame.image.SetSize(d.Width, d.Height);
  frame.mask.SetMonochrome(true);
  frame.mask.SetSize(d.Width, d.Height);
  for (int y = 0; y < d.Height; ++y)
    for (int x = 0; x < d.Width; ++x) {
      int idx = raster[static_cast<size_t>(y) * d.Width + x];
      // An index outside the colour map is treated as transparent, which also keeps the Colors
      // lookup below within its bounds.
      bool clear = idx == gcb.TransparentColor || idx >= map.ColorCount;
      if (!clear) {
        const GifColorType& c = map.Colors[idx];
        frame.image.Pixels().Set(x, y, RGB(c.Red, c.Green, c.Blue));
      }
      frame.mask.Pixels().Set(x, y, clear ? clWhite : clBlack);
    }
  return frame;
}
}  // namespace

// Walks the records in file order, collecting frames until the terminator or the first read error.
// Failures to open, bad sizes and a result with no frames throw EInvalidGraphic.
TGifAnimation DecodeGif(const std::string& bytes) {
  Source src{&bytes, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, ReadData, &err);
  if (!gif) throw EInvalidGraphic("Not a GIF image");
  GifCloser closer{gif};
  TGifAnimation animation;
  animation.width = gif->SWidth;
  animation.height = gif->SHeight;
  if (animation.width <= 0 || animation.height <= 0) throw EInvalidGraphic("Invalid GIF size");
  // The composed screen is one more image of the picture.
  TPixelBudget budget;
  budget.Take(animation.width, animation.height);
  // Holds the delay, disposal and transparent index from a graphic control extension until the
  // image that follows uses them. Zero is a valid colour index, so "no transparency" has to be set
  // explicitly after zeroing.
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  std::vector<GifPixelType> raster;
  // A damaged or truncated file keeps the frames read before the damage.
  for (bool done = false; !done;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK) break;
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE: {
        if (DGifGetImageDesc(gif) != GIF_OK) {
          done = true;
          break;
        }
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0) throw EInvalidGraphic("Invalid GIF frame size");
        budget.Take(d.Width, d.Height);
        if (!ReadRaster(gif, raster)) {
          done = true;
          break;
        }
        // A frame's own colour map takes precedence over the global one; with neither, the frame
        // is skipped but reading goes on.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (map) animation.frames.push_back(MakeFrame(d, *map, raster, gcb));
        // The control settings apply to one image only, so they are reset before the next record.
        gcb = GraphicsControlBlock{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        break;
      }
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) != GIF_OK) {
          done = true;
          break;
        }
        // The first byte of an extension block is its length and the data follows it; a graphic
        // control block needs 4 data bytes.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
        // Reads the remaining sub-blocks until giflib sets ext to null, because the next record
        // can only be read from the end of this one.
        while (ext) {
          if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
            done = true;
            break;
          }
        }
        break;
      }
      default:
        done = true;
        break;
    }
  }
  if (animation.frames.empty()) throw EInvalidGraphic("GIF image without frames");
  return animation;
}

// Replays the animation from frame 0 up to index, since a frame may cover only part of the screen
// and rely on what earlier ones left. An index past the end is limited to the last frame; a
// negative one gives a fully transparent result.
void ComposeGifFrame(const TGifAnimation& animation, int index, TBitmap& image, TBitmap& mask) {
  int sw = animation.width, sh = animation.height;
  image.SetPixelFormat(pf32bit);
  image.SetMonochrome(false);
  image.SetSize(sw, sh);
  mask.SetMonochrome(true);
  mask.SetSize(sw, sh);
  std::vector<COLORREF> screen(static_cast<size_t>(sw) * sh, 0);
  std::vector<bool> clear(screen.size(), true);
  std::vector<COLORREF> saved;
  std::vector<bool> saved_clear;
  int last = std::min(index, static_cast<int>(animation.frames.size()) - 1);
  for (int i = 0; i <= last; ++i) {
    const TGifFrame& f = animation.frames[static_cast<size_t>(i)];
    // Clips the frame to the screen: left -5 and width 8 gives columns 0 to 2, read from frame
    // columns 5 to 7.
    int x0 = std::max(0, f.left), x1 = std::min(sw, f.left + f.image.Width());
    int y0 = std::max(0, f.top), y1 = std::min(sh, f.top + f.image.Height());
    // The requested frame is shown before its disposal takes effect, so a copy is needed only for
    // earlier frames. It must be taken before the frame is painted.
    bool restore = i < last && f.disposal == TGifDisposal::Previous;
    if (restore) {
      saved = screen;
      saved_clear = clear;
    }
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        if (f.mask.Pixels().Get(x - f.left, y - f.top) != 0) continue;
        size_t at = static_cast<size_t>(y) * sw + x;
        screen[at] = f.image.Pixels().Get(x - f.left, y - f.top);
        clear[at] = false;
      }
    if (i == last) break;
    // Only the flags change here; the old colours stay in screen, and the mask marks those pixels
    // as transparent.
    if (f.disposal == TGifDisposal::Background) {
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) clear[static_cast<size_t>(y) * sw + x] = true;
    } else if (restore) {
      screen = std::move(saved);
      clear = std::move(saved_clear);
    }
  }
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      size_t at = static_cast<size_t>(y) * sw + x;
      image.Pixels().Set(x, y, screen[at]);
      mask.Pixels().Set(x, y, clear[at] ? clWhite : clBlack);
    }
}

}  // namespace gui
