/*
 * Draws lines, shapes, regions, edges and frame controls on a device context's pixel surface.
 * Coordinates are moved to surface coordinates before pixels are touched. Segment plots lines,
 * while closed shapes become regions in OutlinedShape, which gives the inside to the brush and the
 * surrounding ring to the pen. Edges and controls are composed from the rectangle and pixel
 * functions. The pen, brush, background mode and current position all come from the device
 * context's state, so they must be set before a drawing call.
 */
#include "platform/gui/gdi_draw.h"

#include <cstdlib>
#include <vector>

namespace gui {

namespace {

// Dash patterns (on, off, on, off, ...) of the cosmetic styled pens.
const std::vector<int>& DashPattern(int style) {
  // Each pattern has an even number of entries, so it ends in a gap and can repeat from its start.
  static const std::vector<int> kDash{18, 6}, kDot{3, 3}, kDashDot{9, 6, 3, 6},
      kDashDotDot{9, 3, 3, 3, 3, 3}, kNone{};
  switch (style) {
    case PS_DASH: return kDash;
    case PS_DOT: return kDot;
    case PS_DASHDOT: return kDashDot;
    case PS_DASHDOTDOT: return kDashDotDot;
    // Solid and other styles get the empty pattern, which callers read as an unbroken line.
    default: return kNone;
  }
}

// The box is exactly w pixels wide and high around the centre pixel; an even w puts the odd pixel
// to the right and below. With w = 4 that is one pixel before the centre and two after. The
// created region is copied and then deleted here.
TRegion Disc(int cx, int cy, int w) {
  TRegion* e = CreateEllipticRgn(cx - (w - 1) / 2, cy - (w - 1) / 2, cx + w / 2 + 1, cy + w / 2 + 1);
  TRegion r = *e;
  delete e;
  return r;
}

// A region holds each pixel once, so a pen mode that depends on the old pixel, such as XOR, is
// applied just once to each.
void PaintRegionWithPen(HDC dc, const TRegion& rgn, COLORREF color) {
  for (int y = rgn.Top(); y < rgn.Bottom(); ++y)
    for (const TSpan& s : rgn.Row(y))
      for (int x = s.X0; x < s.X1; ++x) dc->PlotRop2(x, y, color);
}

// Draws the segment in surface coordinates; the end point is left out.
void Segment(HDC dc, int x0, int y0, int x1, int y1) {
  const TDCState& st = dc->State();
  const LOGPEN& pen = st.lpen;
  if (pen.lopnStyle == PS_NULL) return;
  int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int width = pen.lopnWidth < 1 ? 1 : pen.lopnWidth;
  if (width > 1) {
    // Geometric pen: round-capped, the union of discs along the path.
    TRegion area, disc;
    int x = x0, y = y0, err = dx - dy;
    for (;;) {
      disc = Disc(x, y, width);
      // Neighbouring discs overlap heavily, so they are merged first and painted together after
      // the loop.
      area.Combine(area, disc, RGN_OR);
      // The test follows the disc, so a wide line gets its round cap at the end point too, and a
      // zero-length one is a single dot.
      if (x == x1 && y == y1) break;
      int e2 = 2 * err;
      if (e2 > -dy) {
        err -= dy;
        x += sx;
      }
      if (e2 < dx) {
        err += dx;
        y += sy;
      }
    }
    PaintRegionWithPen(dc, area, pen.lopnColor);
    return;
  }
  const std::vector<int>& dash = DashPattern(pen.lopnStyle);
  // Integer Bresenham walk: err decides whether x, y or both advance. From (0,0) to (4,2) it
  // starts at 2 and plots (0,0), (1,0), (2,1) and (3,1). The step count starts at 0 here, so
  // dashes begin afresh with each segment.
  int x = x0, y = y0, err = dx - dy, step = 0;
  int total = 0;
  for (int d : dash) total += d;
  // Stopping before the end point lets joined segments share a corner without plotting it twice.
  while (!(x == x1 && y == y1)) {
    bool on = true;
    if (total) {
      // Finds the entry that covers this step; even entries are dashes, odd ones gaps. For 9, 6,
      // 3, 6 the total is 24, and step 16 falls into the third entry (15 to 17), so it is drawn.
      int pos = step % total, acc = 0;
      for (size_t i = 0; i < dash.size(); ++i) {
        acc += dash[i];
        if (pos < acc) {
          on = i % 2 == 0;
          break;
        }
      }
    }
    // Gaps take the background colour in OPAQUE mode and are otherwise left untouched.
    if (on)
      dc->PlotRop2(x, y, pen.lopnColor);
    else if (st.bk_mode == OPAQUE)
      dc->PlotRop2(x, y, st.bk_color);
    ++step;
    int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

// Lets callers give any two opposite corners of a box.
TRect Normalized(int l, int t, int r, int b) {
  return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

TRegion EllipseRegion(const TRect& r) {
  TRegion* e = CreateEllipticRgn(r.Left, r.Top, r.Right, r.Bottom);
  TRegion out = *e;
  delete e;
  return out;
}

// Unites an upright bar, a level bar and four corner ellipses. Here w and h are the full ellipse
// diameters, not radii: w = 8 on a box 20 wide leaves an upright bar from 4 to 16.
TRegion RoundRegion(const TRect& r, int w, int h) {
  TRegion out;
  if (IsRectEmpty(r)) return out;
  // Limiting the diameters to the box keeps the corner ellipses inside it; below 2 there is no
  // curve left and the plain rectangle will do.
  w = std::min(w, r.Width());
  h = std::min(h, r.Height());
  if (w < 2 || h < 2) return TRegion(r);
  TRegion part(TRect{r.Left + w / 2, r.Top, r.Right - w / 2, r.Bottom});
  out.Combine(out, part, RGN_OR);
  part.SetRect({r.Left, r.Top + h / 2, r.Right, r.Bottom - h / 2});
  out.Combine(out, part, RGN_OR);
  for (TRect c : {TRect{r.Left, r.Top, r.Left + w, r.Top + h}, TRect{r.Right - w, r.Top, r.Right, r.Top + h},
                  TRect{r.Left, r.Bottom - h, r.Left + w, r.Bottom},
                  TRect{r.Right - w, r.Bottom - h, r.Right, r.Bottom}}) {
    part = EllipseRegion(c);
    out.Combine(out, part, RGN_OR);
  }
  return out;
}

// Outline and fill of a closed shape whose region for a box is shape(box).
template <class Shape>
void OutlinedShape(HDC dc, const TRect& box, Shape shape) {
  TDCState& st = dc->State();
  TRect b = box;
  OffsetRect(b, dc->SX(0), dc->SY(0));
  const LOGPEN& pen = st.lpen;
  // Without an outline the shape ends one pixel earlier at the right and bottom.
  if (pen.lopnStyle == PS_NULL) {
    TRect inner{b.Left, b.Top, b.Right - 1, b.Bottom - 1};
    dc->BrushRegion(shape(inner), st.lbrush);
    return;
  }
  int w = std::max(1, pen.lopnWidth);
  TRect outer = b;
  if (pen.lopnStyle != PS_INSIDEFRAME) {
    // Centres the pen on the box's border pixels. For a box from 10 to 20 and width 3, outer runs
    // from 9 to 21 and inner from 12 to 18, so the ring covers 9 to 11 and 18 to 20.
    // PS_INSIDEFRAME keeps the whole ring within the box.
    outer = {b.Left - (w - 1) / 2, b.Top - (w - 1) / 2, b.Right + w / 2, b.Bottom + w / 2};
  }
  TRect inner = outer;
  InflateRect(inner, -w, -w);
  TRegion fill = IsRectEmpty(inner) ? TRegion() : shape(inner);
  dc->BrushRegion(fill, st.lbrush);
  TRegion ring = shape(outer);
  // Taking the fill out of the ring keeps brush and pen from touching the same pixel. When the pen
  // leaves no inside, fill is empty and the ring is the whole shape.
  ring.Combine(ring, fill, RGN_DIFF);
  // Only one-pixel pens show a styled outline; wider ones are painted solid below.
  if (w == 1 && DashPattern(pen.lopnStyle).size()) {
    // Styled outline: walk the ring row by row with the dash pattern.
    int i = 0;
    for (int y = ring.Top(); y < ring.Bottom(); ++y)
      for (const TSpan& s : ring.Row(y))
        for (int x = s.X0; x < s.X1; ++x, ++i) {
          bool on = (i / 3) % 2 == 0;
          if (on)
            dc->PlotRop2(x, y, pen.lopnColor);
          else if (st.bk_mode == OPAQUE)
            dc->PlotRop2(x, y, st.bk_color);
        }
    return;
  }
  PaintRegionWithPen(dc, ring, pen.lopnColor);
}

// Inverting the same region twice restores the old pixels. The checker test uses surface
// coordinates, so the chosen pixels do not depend on where the region starts.
void XorRegion(HDC dc, const TRegion& rgn, bool checker) {
  TPixelBuffer* px = dc->Surface();
  if (!px) return;
  for (int y = rgn.Top(); y < rgn.Bottom(); ++y)
    for (const TSpan& s : rgn.Row(y))
      dc->ForRun(y, s.X0, s.X1, [&](int yy, int a, int b) {
        for (int x = a; x < b; ++x)
          if (!checker || ((x + yy) & 1) == 0) px->Set(x, yy, ~px->Get(x, yy) & 0xFFFFFF);
      });
}

// An empty or inverted rectangle gives an empty region, which the ring-drawing callers rely on
// when their inner rectangle vanishes.
TRegion SurfaceRect(HDC dc, const TRect& r) {
  TRect s = r;
  OffsetRect(s, dc->SX(0), dc->SY(0));
  return IsRectEmpty(s) ? TRegion() : TRegion(s);
}

}  // namespace

bool MoveToEx(HDC dc, int x, int y, TPoint* old) {
  if (!dc) return false;
  if (old) *old = dc->State().pos;
  // The position is stored in logical coordinates and converted only when a line is drawn.
  dc->State().pos = {x, y};
  return true;
}

bool GetCurrentPositionEx(HDC dc, TPoint* pos) {
  if (!dc || !pos) return false;
  *pos = dc->State().pos;
  return true;
}

bool LineTo(HDC dc, int x, int y) {
  if (!dc) return false;
  TPoint p = dc->State().pos;
  Segment(dc, dc->SX(p.X), dc->SY(p.Y), dc->SX(x), dc->SY(y));
  // The next LineTo starts at this point and so plots the pixel a thin line has just left out.
  dc->State().pos = {x, y};
  return true;
}

// Neither reads nor moves the current position, unlike LineTo.
bool Polyline(HDC dc, const TPoint* points, int count) {
  if (!dc || count < 2) return false;
  for (int i = 0; i + 1 < count; ++i)
    Segment(dc, dc->SX(points[i].X), dc->SY(points[i].Y), dc->SX(points[i + 1].X),
            dc->SY(points[i + 1].Y));
  return true;
}

bool PolyPolygon(HDC dc, const TPoint* points, const int* counts, int polygons) {
  if (!dc || polygons < 1) return false;
  int total = 0;
  // The points array must hold the sum of all counts, as the polygons lie one after another in it.
  for (int i = 0; i < polygons; ++i) total += counts[i];
  std::vector<TPoint> sp(points, points + total);
  for (TPoint& p : sp) p = {dc->SX(p.X), dc->SY(p.Y)};
  TRegion fill;
  // All polygons go into one region, so in ALTERNATE mode one lying inside another cuts a hole.
  // The fill is painted before the outlines so that they stay on top.
  fill.SetPolyPolygon(sp.data(), counts, polygons,
                      dc->State().poly_fill_mode == WINDING ? WINDING : ALTERNATE);
  dc->BrushRegion(fill, dc->State().lbrush);
  int at = 0;
  for (int k = 0; k < polygons; ++k) {
    int n = counts[k];
    for (int i = 0; i < n; ++i) {
      // The modulo closes the polygon: with three points the edges are 0-1, 1-2 and 2-0.
      TPoint a = sp[at + i], b = sp[at + (i + 1) % n];
      Segment(dc, a.X, a.Y, b.X, b.Y);
    }
    at += n;
  }
  return true;
}

bool Polygon(HDC dc, const TPoint* points, int count) {
  if (count < 2) return false;
  return PolyPolygon(dc, points, &count, 1);
}

bool Rectangle(HDC dc, int l, int t, int r, int b) {
  if (!dc) return false;
  OutlinedShape(dc, Normalized(l, t, r, b), [](const TRect& rc) {
    return IsRectEmpty(rc) ? TRegion() : TRegion(rc);
  });
  return true;
}

bool Ellipse(HDC dc, int l, int t, int r, int b) {
  if (!dc) return false;
  OutlinedShape(dc, Normalized(l, t, r, b), [](const TRect& rc) { return EllipseRegion(rc); });
  return true;
}

bool RoundRect(HDC dc, int l, int t, int r, int b, int w, int h) {
  if (!dc) return false;
  TRect box = Normalized(l, t, r, b);
  // The shape callback runs for the outer and the inner box; only one narrower than the original
  // box gets smaller corners. With a pen of 1, a corner width of 10 becomes 8 inside, which keeps
  // the ring even.
  int pw = std::max(1, dc->State().lpen.lopnWidth);
  OutlinedShape(dc, box, [&](const TRect& rc) {
    // Inner shapes keep the corner radii less the pen width.
    int shrink = box.Width() - rc.Width() > 0 ? pw : 0;
    return RoundRegion(rc, std::max(0, w - 2 * shrink), std::max(0, h - 2 * shrink));
  });
  return true;
}

int FillRect(HDC dc, const TRect& r, HBRUSH brush) {
  if (!dc || !brush) return 0;
  dc->BrushRegion(SurfaceRect(dc, r), brush->brush);
  return 1;
}

int FrameRect(HDC dc, const TRect& r, HBRUSH brush) {
  if (!dc || !brush || IsRectEmpty(r)) return 0;
  TRegion ring = SurfaceRect(dc, r);
  TRect inner = r;
  InflateRect(inner, -1, -1);
  // A rectangle at most two pixels wide or high has no inside, so nothing is removed and it is
  // filled completely.
  ring.Combine(ring, SurfaceRect(dc, inner), RGN_DIFF);
  dc->BrushRegion(ring, brush->brush);
  return 1;
}

bool InvertRect(HDC dc, const TRect& r) {
  if (!dc) return false;
  XorRegion(dc, SurfaceRect(dc, r), false);
  return true;
}

bool DrawFocusRect(HDC dc, const TRect& r) {
  if (!dc || IsRectEmpty(r)) return false;
  TRegion ring = SurfaceRect(dc, r);
  TRect inner = r;
  InflateRect(inner, -1, -1);
  ring.Combine(ring, SurfaceRect(dc, inner), RGN_DIFF);
  // Because it inverts, drawing the same focus rectangle a second time removes it.
  XorRegion(dc, ring, true);
  return true;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  if (!dc || !dc->Surface()) return static_cast<COLORREF>(CLR_INVALID);
  int sx = dc->SX(x), sy = dc->SY(y);
  if (!dc->Visible(sx, sy)) return static_cast<COLORREF>(CLR_INVALID);
  dc->Surface()->Set(sx, sy, ColorToRGB(color) & 0xFFFFFF);
  // Reads the pixel back, so the caller gets the colour the surface actually holds.
  return dc->Surface()->Get(sx, sy);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (!dc || !dc->Surface()) return static_cast<COLORREF>(CLR_INVALID);
  int sx = dc->SX(x), sy = dc->SY(y);
  if (!dc->Visible(sx, sy)) return static_cast<COLORREF>(CLR_INVALID);
  return dc->Surface()->Get(sx, sy);
}

namespace {
// Works on a copy, so the caller's region keeps its place and can be used again.
TRegion SurfaceRegion(HDC dc, const TRegion& rgn) {
  TRegion r = rgn;
  r.Offset(dc->SX(0) - dc->DX(0), dc->SY(0) - dc->DY(0));  // device to surface
  return r;
}
}  // namespace

bool FillRgn(HDC dc, HRGN rgn, HBRUSH brush) {
  if (!dc || !rgn || !brush) return false;
  dc->BrushRegion(SurfaceRegion(dc, *rgn), brush->brush);
  return true;
}

bool PaintRgn(HDC dc, HRGN rgn) {
  if (!dc || !rgn) return false;
  dc->BrushRegion(SurfaceRegion(dc, *rgn), dc->State().lbrush);
  return true;
}

bool FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int w, int h) {
  if (!dc || !rgn || !brush) return false;
  TRegion outer = SurfaceRegion(dc, *rgn);
  // Inner = pixels whose neighbourhood of w x h lies inside the region.
  TRegion inner = outer, moved;
  // Intersects the region with copies shifted by -w, 0 and w, and likewise by h. The step is at
  // least 1 so that a zero width or height ends after one pass.
  for (int dx = -w; dx <= w; dx += std::max(1, w)) {
    for (int dy = -h; dy <= h; dy += std::max(1, h)) {
      moved = outer;
      moved.Offset(dx, dy);
      inner.Combine(inner, moved, RGN_AND);
    }
  }
  outer.Combine(outer, inner, RGN_DIFF);
  dc->BrushRegion(outer, brush->brush);
  return true;
}

bool InvertRgn(HDC dc, HRGN rgn) {
  if (!dc || !rgn) return false;
  XorRegion(dc, SurfaceRegion(dc, *rgn), false);
  return true;
}

namespace {
// Draws one ring, one pixel thick, on the sides chosen in flags and shrinks r by those sides only,
// so that a following call nests inside it. The order of the fills matters, since later ones
// settle the corners.
void EdgeRing(HDC dc, TRect& r, COLORREF tl, COLORREF br, unsigned flags) {
  HBRUSH btl = CreateSolidBrush(tl), bbr = CreateSolidBrush(br);
  if (flags & BF_LEFT) FillRect(dc, {r.Left, r.Top, r.Left + 1, r.Bottom}, btl);
  if (flags & BF_TOP) FillRect(dc, {r.Left, r.Top, r.Right, r.Top + 1}, btl);
  if (flags & BF_RIGHT) FillRect(dc, {r.Right - 1, r.Top, r.Right, r.Bottom}, bbr);
  if (flags & BF_BOTTOM) FillRect(dc, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, bbr);
  // The top-left colour wins the shared corners at the top right and bottom left.
  if ((flags & BF_TOP) && (flags & BF_RIGHT)) FillRect(dc, {r.Right - 1, r.Top, r.Right, r.Top + 1}, btl);
  if ((flags & BF_LEFT) && (flags & BF_BOTTOM)) FillRect(dc, {r.Left, r.Bottom - 1, r.Left + 1, r.Bottom}, btl);
  if ((flags & BF_RIGHT) && (flags & BF_TOP)) FillRect(dc, {r.Right - 1, r.Top + 1, r.Right, r.Top + 1}, bbr);
  if ((flags & BF_BOTTOM) && (flags & BF_RIGHT))
    FillRect(dc, {r.Right - 1, r.Bottom - 1, r.Right, r.Bottom}, bbr);
  DeleteObject(btl);
  DeleteObject(bbr);
  if (flags & BF_LEFT) ++r.Left;
  if (flags & BF_TOP) ++r.Top;
  if (flags & BF_RIGHT) --r.Right;
  if (flags & BF_BOTTOM) --r.Bottom;
}
}  // namespace

bool DrawEdge(HDC dc, TRect* rect, unsigned edge, unsigned flags) {
  if (!dc || !rect) return false;
  // The rings shrink this copy; the caller's rectangle changes only with BF_ADJUST.
  TRect r = *rect;
  if (flags & (BF_FLAT | BF_MONO)) {
    COLORREF c = (flags & BF_MONO) ? GetSysColor(COLOR_WINDOWFRAME) : GetSysColor(COLOR_BTNSHADOW);
    if (edge & BDR_OUTER) EdgeRing(dc, r, c, c, flags);
    if (edge & BDR_INNER) {
      COLORREF in = (flags & BF_MONO) ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE);
      EdgeRing(dc, r, in, in, flags);
    }
  } else {
    // The outer ring must come first, because the inner one is drawn in what it leaves.
    // EDGE_RAISED sets both raised bits and so gives a border two pixels thick.
    if (edge & BDR_RAISEDOUTER)
      EdgeRing(dc, r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW), flags);
    else if (edge & BDR_SUNKENOUTER)
      EdgeRing(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT), flags);
    if (edge & BDR_RAISEDINNER)
      EdgeRing(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW), flags);
    else if (edge & BDR_SUNKENINNER)
      EdgeRing(dc, r, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT), flags);
  }
  if (flags & BF_MIDDLE) FillRect(dc, r, GetSysColorBrush(COLOR_BTNFACE));
  if (flags & BF_ADJUST) *rect = r;
  return true;
}

bool DrawFrameControl(HDC dc, TRect* rect, unsigned type, unsigned state) {
  if (!dc || !rect) return false;
  // A copy again: BF_ADJUST below shrinks r, never the caller's rectangle.
  TRect r = *rect;
  bool inactive = state & DFCS_INACTIVE, pushed = state & DFCS_PUSHED;
  if (type == DFC_BUTTON && (state & 0xFF) == DFCS_BUTTONPUSH) {
    DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST | BF_MIDDLE);
    return true;
  }
  if (type == DFC_BUTTON) {
    // Check box (and radio button drawn square): 13 x 13 at the rectangle's corner.
    TRect box{r.Left, r.Top, r.Left + 13, r.Top + 13};
    if (state & DFCS_FLAT)
      FrameRect(dc, box, GetSysColorBrush(COLOR_BTNSHADOW)), InflateRect(box, -1, -1);
    else
      DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    // A checked three-state box is the undecided state and shows a grey tick on a button-face
    // ground.
    const bool mixed = (state & 0xFF) == DFCS_BUTTON3STATE && (state & DFCS_CHECKED);
    FillRect(dc, box, GetSysColorBrush((inactive || pushed || mixed) ? COLOR_BTNFACE : COLOR_WINDOW));
    if (state & DFCS_CHECKED) {
      COLORREF mark = GetSysColor((inactive || mixed) ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT);
      // The classic 7 x 7 tick: a diagonal three pixels thick.
      static const int kTick[7] = {2, 3, 4, 3, 2, 1, 0};
      // Each entry is the top row of its column: column 2 is the lowest, covering rows 4 to 6, and
      // column 6 rises to rows 0 to 2.
      for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 3; ++k) SetPixel(dc, box.Left + 2 + i, box.Top + 2 + kTick[i] + k, mark);
    }
    return true;
  }
  if (type == DFC_SCROLL) {
    if (pushed && (state & DFCS_FLAT)) {
      FrameRect(dc, r, GetSysColorBrush(COLOR_BTNSHADOW));
      InflateRect(r, -1, -1);
      FillRect(dc, r, GetSysColorBrush(COLOR_BTNFACE));
    } else {
      DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST | BF_MIDDLE);
    }
    int kind = state & 0xFF;
    if (kind == DFCS_SCROLLCOMBOBOX) kind = DFCS_SCROLLDOWN;
    COLORREF c = GetSysColor(inactive ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    // A pushed button moves its arrow one pixel right and down along with the sunken face.
    int cx = (r.Left + r.Right) / 2 + (pushed ? 1 : 0), cy = (r.Top + r.Bottom) / 2 + (pushed ? 1 : 0);
    // Builds the arrow from its tip in four lines of 1, 3, 5 and 7 pixels. Pointing down, the tip
    // lies at cy + 1 and the widest line at cy - 2.
    for (int i = 0; i < 4; ++i) {
      for (int k = -i; k <= i; ++k) {
        switch (kind) {
          case DFCS_SCROLLDOWN: SetPixel(dc, cx + k, cy + 1 - i, c); break;
          case DFCS_SCROLLUP: SetPixel(dc, cx + k, cy - 2 + i, c); break;
          case DFCS_SCROLLLEFT: SetPixel(dc, cx - 2 + i, cy + k, c); break;
          case DFCS_SCROLLRIGHT: SetPixel(dc, cx + 1 - i, cy + k, c); break;
          default: break;
        }
      }
    }
    return true;
  }
  // Other control types draw nothing and report failure.
  return false;
}

}  // namespace gui
