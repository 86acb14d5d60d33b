#include "platform/gui/gdi_blit.h"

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

struct SourceImage {
  std::vector<COLORREF> px;
  std::vector<bool> valid;
  int w = 0, h = 0;
};

// Samples the source into a temporary image of |dw| x |dh| pixels in destination
// order (pixel k of the destination takes pixel k of the source, each counted
// in the direction of its extent's sign), converted to the destination's
// colour model.
SourceImage Sample(HDC dest, HDC src, int sx, int sy, int sw, int sh, int dw, int dh) {
  SourceImage img;
  img.w = std::abs(dw);
  img.h = std::abs(dh);
  img.px.assign(static_cast<size_t>(img.w) * img.h, 0);
  img.valid.assign(img.px.size(), false);
  TPixelBuffer* sp = src->Surface();
  if (!sp) return img;
  int asw = std::abs(sw), ash = std::abs(sh);
  // Source pixels run from (sx, sy) in the direction of the sign of the extent.
  int stepx = sw < 0 ? -1 : 1, stepy = sh < 0 ? -1 : 1;
  bool src_mono = sp->Monochrome();
  bool dst_mono = dest->Surface() && dest->Surface()->Monochrome();
  COLORREF src_bk = src->State().bk_color;
  COLORREF dst_bk = dest->State().bk_color, dst_text = dest->State().text_color;
  for (int j = 0; j < img.h; ++j) {
    int srow = src->SY(sy + stepy * MapIndex(j, img.h, ash));
    if (srow < 0 || srow >= sp->Height()) continue;
    for (int i = 0; i < img.w; ++i) {
      int scol = src->SX(sx + stepx * MapIndex(i, img.w, asw));
      if (scol < 0 || scol >= sp->Width()) continue;
      COLORREF c = sp->Get(scol, srow);
      if (src_mono && !dst_mono)
        c = c ? dst_bk : dst_text;
      else if (!src_mono && dst_mono)
        c = c == src_bk ? 0xFFFFFF : 0;
      img.px[static_cast<size_t>(j) * img.w + i] = c;
      img.valid[static_cast<size_t>(j) * img.w + i] = true;
    }
  }
  return img;
}

// Runs fn(surface_x, surface_y, k_x, k_y) over the visible destination pixels;
// k counts from the rectangle's left/top edge in image order.
template <class Fn>
void ForDest(HDC dest, int x, int y, int w, int h, Fn fn) {
  int aw = std::abs(w), ah = std::abs(h);
  // Destination pixels run from (x, y) in the direction of the extent's sign.
  int left = w < 0 ? x + w + 1 : x, top = h < 0 ? y + h + 1 : y;
  int sl = dest->SX(left), st = dest->SY(top);
  for (int j = 0; j < ah; ++j) {
    int row = st + j;
    dest->ForRun(row, sl, sl + aw, [&](int yy, int a, int b) {
      for (int xx = a; xx < b; ++xx) fn(xx, yy, xx - sl, j);
    });
  }
}

bool Transfer(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
              unsigned rop) {
  if (!dest || !dest->Surface() || w == 0 || h == 0) return false;
  TPixelBuffer* dp = dest->Surface();
  bool need_src = UsesSource(rop);
  if (need_src && !src) return false;
  SourceImage img;
  if (need_src) {
    // Image order runs left to right; a negative destination extent mirrors it.
    img = Sample(dest, src, sx, sy, sw, sh, w, h);
  }
  const LOGBRUSH& brush = dest->State().lbrush;
  bool need_pat = UsesPattern(rop);
  int aw = std::abs(w), ah = std::abs(h);
  int ox = dest->Origin().X + dest->State().brush_org.X, oy = dest->Origin().Y + dest->State().brush_org.Y;
  ForDest(dest, x, y, w, h, [&](int xx, int yy, int kx, int ky) {
    // kx, ky count from the left/top; image index k is in destination order.
    int ix = w < 0 ? aw - 1 - kx : kx;
    int iy = h < 0 ? ah - 1 - ky : ky;
    std::uint32_t s = 0;
    if (need_src) {
      size_t idx = static_cast<size_t>(iy) * img.w + ix;
      if (!img.valid[idx]) return;
      s = img.px[idx];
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
  if (!dest || !src || !mask || !dest->Surface() || w == 0 || h == 0 || sw == 0 || sh == 0)
    return false;
  SourceImage img = Sample(dest, src, sx, sy, sw, sh, w, h);
  // The mask is read as it is (black = opaque), through its own geometry.
  SourceImage m;
  {
    TPixelBuffer* mp = mask->Surface();
    if (!mp) return false;
    m.w = img.w;
    m.h = img.h;
    m.px.assign(img.px.size(), 0xFFFFFF);
    int asw = std::abs(sw), ash = std::abs(sh);
    int stepx = sw < 0 ? -1 : 1, stepy = sh < 0 ? -1 : 1;
    for (int j = 0; j < m.h; ++j) {
      int row = mask->SY(my + stepy * MapIndex(j, m.h, ash));
      if (row < 0 || row >= mp->Height()) continue;
      for (int i = 0; i < m.w; ++i) {
        int col = mask->SX(mx + stepx * MapIndex(i, m.w, asw));
        if (col < 0 || col >= mp->Width()) continue;
        COLORREF c = mp->Get(col, row);
        m.px[static_cast<size_t>(j) * m.w + i] = TPixelBuffer::MonoOf(c);
      }
    }
  }
  TPixelBuffer* dp = dest->Surface();
  int aw = std::abs(w), ah = std::abs(h);
  ForDest(dest, x, y, w, h, [&](int xx, int yy, int kx, int ky) {
    int ix = w < 0 ? aw - 1 - kx : kx;
    int iy = h < 0 ? ah - 1 - ky : ky;
    size_t idx = static_cast<size_t>(iy) * img.w + ix;
    if (!img.valid[idx] || m.px[idx] != 0) return;
    dp->Set(xx, yy, img.px[idx]);
  });
  return true;
}

bool TransparentBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw,
                    int sh, COLORREF transparent) {
  if (!dest || !src || !dest->Surface() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
  SourceImage img = Sample(dest, src, sx, sy, sw, sh, w, h);
  TPixelBuffer* dp = dest->Surface();
  transparent = ColorToRGB(transparent) & 0xFFFFFF;
  ForDest(dest, x, y, w, h, [&](int xx, int yy, int kx, int ky) {
    size_t idx = static_cast<size_t>(ky) * img.w + kx;
    if (!img.valid[idx] || img.px[idx] == transparent) return;
    dp->Set(xx, yy, img.px[idx]);
  });
  return true;
}

}  // namespace gui
