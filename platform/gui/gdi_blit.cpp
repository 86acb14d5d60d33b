#include "platform/gui/gdi_blit.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace gui {

namespace {

inline std::uint32_t Rop3(unsigned rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  switch (rop) {
    case SRCCOPY: return s;
    case SRCINVERT: return s ^ d;
    case SRCAND: return s & d;
    case SRCPAINT: return s | d;
    case PATCOPY: return p;
    case DSTINVERT: return ~d & 0xFFFFFF;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFF;
    default: break;
  }
  unsigned index = (rop >> 16) & 0xFF;
  std::uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((index >> i) & 1)) continue;
    std::uint32_t term = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    r |= term;
  }
  return r & 0xFFFFFF;
}

bool UsesSource(unsigned rop) {
  unsigned index = (rop >> 16) & 0xFF;
  return ((index >> 2) & 0x33) != (index & 0x33);
}

bool UsesPattern(unsigned rop) {
  unsigned index = (rop >> 16) & 0xFF;
  return ((index >> 4) & 0x0F) != (index & 0x0F);
}

// Mapping of destination index k (0..n-1) to source index over m pixels.
inline int MapIndex(int k, int n, int m) {
  return static_cast<int>((static_cast<long long>(2 * k + 1) * m) / (2LL * n));
}

// Reads source pixels for a destination of |dw| x |dh| pixels in destination
// order (pixel k of the destination takes pixel k of the source, each counted
// in the direction of its extent's sign), converted to the destination's
// colour model.  Pixels are sampled one by one as the visible destination is
// walked, so a huge destination extent costs nothing beyond its visible part.
class Sampler {
 public:
  Sampler(HDC dest, HDC src, int sx, int sy, int sw, int sh, int dw, int dh)
      : src_(src), sp_(src ? src->Surface() : nullptr), sx_(sx), sy_(sy), asw_(std::abs(sw)), ash_(std::abs(sh)),
        stepx_(sw < 0 ? -1 : 1), stepy_(sh < 0 ? -1 : 1), w_(std::abs(dw)), h_(std::abs(dh)) {
    src_mono_ = sp_ && sp_->Monochrome();
    dst_mono_ = dest->Surface() && dest->Surface()->Monochrome();
    src_bk_ = src ? src->State().bk_color : 0;
    dst_bk_ = dest->State().bk_color;
    dst_text_ = dest->State().text_color;
  }
  // The raw source pixel for image index (i, j); false outside the source.
  bool Raw(int i, int j, COLORREF& c) const {
    if (!sp_) return false;
    int srow = src_->SY(sy_ + stepy_ * MapIndex(j, h_, ash_));
    if (srow < 0 || srow >= sp_->Height()) return false;
    int scol = src_->SX(sx_ + stepx_ * MapIndex(i, w_, asw_));
    if (scol < 0 || scol >= sp_->Width()) return false;
    c = sp_->Get(scol, srow);
    return true;
  }
  // The source pixel converted to the destination's colour model.
  bool At(int i, int j, COLORREF& c) const {
    if (!Raw(i, j, c)) return false;
    if (src_mono_ && !dst_mono_)
      c = c ? dst_bk_ : dst_text_;
    else if (!src_mono_ && dst_mono_)
      c = c == src_bk_ ? 0xFFFFFF : 0;
    return true;
  }

 private:
  HDC src_;
  TPixelBuffer* sp_;
  int sx_, sy_, asw_, ash_, stepx_, stepy_, w_, h_;
  bool src_mono_ = false, dst_mono_ = false;
  COLORREF src_bk_ = 0, dst_bk_ = 0, dst_text_ = 0;
};

// Runs fn(surface_x, surface_y, i, j) over the visible destination pixels;
// (i, j) is the pixel's index in image order, counted from the origin (x, y)
// in the direction of each extent's sign.  Only rows inside the clip are
// visited.
template <class Fn>
void ForDest(HDC dest, int x, int y, int w, int h, Fn fn) {
  long long aw = std::abs(static_cast<long long>(w)), ah = std::abs(static_cast<long long>(h));
  // Destination pixels run from (x, y) in the direction of the extent's sign.
  long long left = w < 0 ? static_cast<long long>(x) + w + 1 : x;
  long long top = h < 0 ? static_cast<long long>(y) + h + 1 : y;
  long long sl = dest->SX(0) + left, st = dest->SY(0) + top;
  const TRegion& clip = dest->Clip();
  long long first = std::max<long long>(st, clip.Top()), last = std::min<long long>(st + ah, clip.Bottom());
  int run0 = static_cast<int>(std::clamp<long long>(sl, INT_MIN, INT_MAX));
  int run1 = static_cast<int>(std::clamp<long long>(sl + aw, INT_MIN, INT_MAX));
  for (long long row = first; row < last; ++row) {
    int j = static_cast<int>(row - st);
    int iy = h < 0 ? static_cast<int>(ah) - 1 - j : j;
    dest->ForRun(static_cast<int>(row), run0, run1, [&](int yy, int a, int b) {
      for (int xx = a; xx < b; ++xx) {
        int k = static_cast<int>(xx - sl);
        fn(xx, yy, w < 0 ? static_cast<int>(aw) - 1 - k : k, iy);
      }
    });
  }
}

bool Transfer(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
              unsigned rop) {
  if (!dest || !dest->Surface() || w == 0 || h == 0) return false;
  if (w == INT_MIN || h == INT_MIN || sw == INT_MIN || sh == INT_MIN) return false;
  TPixelBuffer* dp = dest->Surface();
  bool need_src = UsesSource(rop);
  if (need_src && !src) return false;
  Sampler source(dest, src, sx, sy, sw, sh, w, h);
  const LOGBRUSH& brush = dest->State().lbrush;
  bool need_pat = UsesPattern(rop);
  int ox = dest->Origin().X + dest->State().brush_org.X, oy = dest->Origin().Y + dest->State().brush_org.Y;
  ForDest(dest, x, y, w, h, [&](int xx, int yy, int ix, int iy) {
    std::uint32_t s = 0;
    if (need_src) {
      COLORREF c;
      if (!source.At(ix, iy, c)) return;
      s = c;
    }
    std::uint32_t p = 0;
    if (need_pat) {
      COLORREF c;
      if (BrushPixel(brush, xx, yy, ox, oy, dest->State().text_color, c))
        p = c;
      else
        p = dest->State().bk_color;
    }
    std::uint32_t d = dp->Get(xx, yy);
    dp->Set(xx, yy, Rop3(rop, p, s, d));
  });
  return true;
}

}  // namespace

bool BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, unsigned rop) {
  if (w < 0 || h < 0) return false;
  return Transfer(dest, x, y, w, h, src, sx, sy, w, h, rop);
}

bool StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                unsigned rop) {
  if (sw == 0 || sh == 0) return false;
  return Transfer(dest, x, y, w, h, src, sx, sy, sw, sh, rop);
}

bool PatBlt(HDC dest, int x, int y, int w, int h, unsigned rop) {
  if (UsesSource(rop)) return false;
  // PatBlt takes a rectangle with possibly negative extents as a plain area.
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  return Transfer(dest, x, y, w, h, nullptr, 0, 0, w, h, rop);
}

bool TransparentStretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy,
                           int sw, int sh, HDC mask, int mx, int my) {
  if (!dest || !src || !mask || !dest->Surface() || !mask->Surface() || w == 0 || h == 0 || sw == 0 || sh == 0)
    return false;
  if (w == INT_MIN || h == INT_MIN || sw == INT_MIN || sh == INT_MIN) return false;
  Sampler source(dest, src, sx, sy, sw, sh, w, h);
  // The mask is read as it is (black = opaque), through its own geometry.
  Sampler opaque(dest, mask, mx, my, sw, sh, w, h);
  TPixelBuffer* dp = dest->Surface();
  ForDest(dest, x, y, w, h, [&](int xx, int yy, int ix, int iy) {
    COLORREF c, m;
    if (!source.At(ix, iy, c)) return;
    if (!opaque.Raw(ix, iy, m) || TPixelBuffer::MonoOf(m) != 0) return;
    dp->Set(xx, yy, c);
  });
  return true;
}

bool TransparentBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw,
                    int sh, COLORREF transparent) {
  if (!dest || !src || !dest->Surface() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
  Sampler source(dest, src, sx, sy, sw, sh, w, h);
  TPixelBuffer* dp = dest->Surface();
  transparent = ColorToRGB(transparent) & 0xFFFFFF;
  ForDest(dest, x, y, w, h, [&](int xx, int yy, int ix, int iy) {
    COLORREF c;
    if (!source.At(ix, iy, c) || c == transparent) return;
    dp->Set(xx, yy, c);
  });
  return true;
}

}  // namespace gui
