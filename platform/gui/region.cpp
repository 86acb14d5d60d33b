/*
 * Represents a region as horizontal bands of rows, each with a sorted list of half-open x spans,
 * and provides the GDI-style region functions on top. Shapes are built row by row through
 * AppendBand, which joins equal neighbours, and Combine merges two regions by walking their bands
 * in step. Lookups rely on bands being ordered from top to bottom without overlap or empty rows.
 * Box and Kind are measured on demand and cached.
 */
#include "platform/gui/region.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gui {

namespace {

const std::vector<TSpan> kNoSpans;

// Runs where keep(in_a, in_b) holds.
template <class Keep>
std::vector<TSpan> CombineRow(const std::vector<TSpan>& a, const std::vector<TSpan>& b, Keep keep) {
  // All span ends of both rows, sorted, cut the row into stretches where neither side changes. For
  // [0,10) and [5,15) these are 0-5, 5-10 and 10-15; a difference keeps the first, a union joins
  // all three into [0,15).
  std::vector<int> xs;
  xs.reserve(2 * (a.size() + b.size()));
  for (const TSpan& s : a) xs.insert(xs.end(), {s.X0, s.X1});
  for (const TSpan& s : b) xs.insert(xs.end(), {s.X0, s.X1});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<TSpan> out;
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    int x = xs[i];
    while (ia < a.size() && a[ia].X1 <= x) ++ia;
    while (ib < b.size() && b[ib].X1 <= x) ++ib;
    bool in_a = ia < a.size() && a[ia].X0 <= x;
    bool in_b = ib < b.size() && b[ib].X0 <= x;
    // keep is also asked about gaps, where both flags are false, and must refuse them.
    if (!keep(in_a, in_b)) continue;
    if (!out.empty() && out.back().X1 == x)
      out.back().X1 = xs[i + 1];
    else
      out.push_back({x, xs[i + 1]});
  }
  return out;
}

}  // namespace

namespace {
// Stands for "no further row"; being the largest int, it loses every std::min.
constexpr int kNoRow = std::numeric_limits<int>::max();
}  // namespace

void TRegion::SetEmpty() {
  bands_.clear();
  Changed();
}

void TRegion::SetRect(const TRect& r) {
  SetEmpty();
  if (IsRectEmpty(r)) return;
  bands_.push_back({r.Top, r.Bottom, {{r.Left, r.Right}}});
}

// Adds rows below the existing ones, so callers must go from top to bottom. A band that touches
// the last one and has the same spans extends it. It does not call Changed itself.
void TRegion::AppendBand(int top, int bottom, std::vector<TSpan> spans) {
  if (spans.empty() || bottom <= top) return;
  if (!bands_.empty() && bands_.back().bottom == top && bands_.back().spans == spans) {
    bands_.back().bottom = bottom;
    return;
  }
  bands_.push_back({top, bottom, std::move(spans)});
}

void TRegion::SetPolygon(const TPoint* points, int count, TFillMode mode) {
  SetPolyPolygon(points, &count, 1, mode);
}

namespace {

// The non-horizontal edges of a polygon set, each running downwards, and the
// rows the set covers.
struct TPolyEdge {
  int x0, y0, x1, y1, dir;
};

struct TPolyEdges {
  std::vector<TPolyEdge> edges;
  int ymin = 0, ymax = 0;
};

TPolyEdges PolygonEdges(const TPoint* points, const int* counts, int polygons) {
  TPolyEdges out;
  bool any = false;
  const TPoint* p = points;
  for (int k = 0; k < polygons; ++k) {
    int n = counts[k];
    for (int i = 0; i < n; ++i) {
      // The modulo joins the last point to the first, so polygons need not repeat their starting
      // point.
      TPoint a = p[i], b = p[(i + 1) % n];
      if (!any) {
        out.ymin = out.ymax = a.Y;
        any = true;
      }
      out.ymin = std::min({out.ymin, a.Y, b.Y});
      out.ymax = std::max({out.ymax, a.Y, b.Y});
      // Horizontal edges count for the row range only; in PolygonRow they would divide by zero.
      if (a.Y == b.Y) continue;
      if (a.Y < b.Y)
        out.edges.push_back({a.X, a.Y, b.X, b.Y, 1});
      else
        out.edges.push_back({b.X, b.Y, a.X, a.Y, -1});
    }
    // The polygons' points lie back to back in one array.
    p += n;
  }
  return out;
}

struct TCross {
  double x;
  int dir;
};

// The filled runs of row y (a pixel is in when its left edge lies inside).
void PolygonRow(const std::vector<TPolyEdge>& edges, int y, TFillMode mode, std::vector<TCross>& xs,
                std::vector<TSpan>& row) {
  xs.clear();
  row.clear();
  for (const TPolyEdge& e : edges) {
    // The bottom row is left out, so a vertex where one edge ends and the next begins is crossed
    // once, not twice.
    if (y < e.y0 || y >= e.y1) continue;
    double x = e.x0 + static_cast<double>(e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0);
    xs.push_back({x, e.dir});
  }
  std::sort(xs.begin(), xs.end(), [](const TCross& a, const TCross& b) { return a.x < b.x; });
  int wind = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    // ALTERNATE fills between crossings 1-2, 3-4 and so on; otherwise the directions are summed
    // and any non-zero total is inside.
    if (mode == ALTERNATE)
      wind = (i % 2 == 0) ? 1 : 0;
    else
      wind += xs[i].dir;
    if (wind == 0) continue;
    // Rounding both ends up keeps pixels whose left edge is inside: crossings at 2.3 and 5.0 give
    // pixels 3 and 4.
    int x0 = static_cast<int>(std::ceil(xs[i].x));
    int x1 = static_cast<int>(std::ceil(xs[i + 1].x));
    if (x1 <= x0) continue;
    if (!row.empty() && row.back().X1 >= x0)
      row.back().X1 = std::max(row.back().X1, x1);
    else
      row.push_back({x0, x1});
  }
}

}  // namespace

void TRegion::SetPolyPolygon(const TPoint* points, const int* counts, int polygons,
                             TFillMode mode) {
  SetEmpty();
  const TPolyEdges poly = PolygonEdges(points, counts, polygons);
  if (poly.edges.empty()) return;
  std::vector<TCross> xs;
  std::vector<TSpan> row;
  for (int y = poly.ymin; y < poly.ymax; ++y) {
    PolygonRow(poly.edges, y, mode, xs, row);
    // Passes a copy of row, so the buffer can be reused. Equal rows collapse into one band, so an
    // upright rectangle ends up as a single one.
    AppendBand(y, y + 1, row);
  }
}

// Computes just the one row needed, by the same rules as SetPolyPolygon, so the right and bottom
// borders count as outside.
bool PtInPolygon(const TPoint* points, int count, TFillMode mode, int x, int y) {
  if (count < 2) return false;
  const TPolyEdges poly = PolygonEdges(points, &count, 1);
  if (y < poly.ymin || y >= poly.ymax) return false;
  std::vector<TCross> xs;
  std::vector<TSpan> row;
  PolygonRow(poly.edges, y, mode, xs, row);
  return std::any_of(row.begin(), row.end(), [x](const TSpan& s) { return s.X0 <= x && x < s.X1; });
}

void TRegion::Offset(int dx, int dy) {
  Changed();
  for (TBand& b : bands_) {
    b.top += dy;
    b.bottom += dy;
    if (dx == 0) continue;
    for (TSpan& sp : b.spans) {
      sp.X0 += dx;
      sp.X1 += dx;
    }
  }
}

void TRegion::Combine(const TRegion& a, const TRegion& b, TRegionMode mode) {
  if (mode == RGN_COPY) {
    // Copying a region onto itself is skipped; unlike the other modes, this one ignores b.
    if (this != &a) *this = a;
    return;
  }
  auto run = [&](auto keep) {
    // Walk both band lists together, one stretch of rows at a time in which
    // neither side changes.
    std::vector<TBand> out;
    std::swap(out, bands_);  // a or b may be this: work from copies of the lists
    const std::vector<TBand>& ab = (&a == this) ? out : a.bands_;
    const std::vector<TBand>& bb = (&b == this) ? out : b.bands_;
    bands_.clear();
    size_t ia = 0, ib = 0;
    int y = std::min(ab.empty() ? kNoRow : ab.front().top, bb.empty() ? kNoRow : bb.front().top);
    while (ia < ab.size() || ib < bb.size()) {
      while (ia < ab.size() && ab[ia].bottom <= y) ++ia;
      while (ib < bb.size() && bb[ib].bottom <= y) ++ib;
      if (ia >= ab.size() && ib >= bb.size()) break;
      const bool in_a = ia < ab.size() && ab[ia].top <= y;
      const bool in_b = ib < bb.size() && bb[ib].top <= y;
      // The stretch ends at the nearest change on either side. Bands 0-10 and 5-15 are handled as
      // rows 0-5, 5-10 and 10-15; where neither covers y, it jumps to the next top.
      int next = kNoRow;
      if (ia < ab.size()) next = std::min(next, in_a ? ab[ia].bottom : ab[ia].top);
      if (ib < bb.size()) next = std::min(next, in_b ? bb[ib].bottom : bb[ib].top);
      // Rows the mode rejects come back without spans, and AppendBand drops them.
      if (in_a || in_b)
        AppendBand(y, next, CombineRow(in_a ? ab[ia].spans : kNoSpans, in_b ? bb[ib].spans : kNoSpans, keep));
      y = next;
    }
    Changed();
  };
  switch (mode) {
    case RGN_AND: run([](bool x, bool y) { return x && y; }); break;
    case RGN_OR: run([](bool x, bool y) { return x || y; }); break;
    case RGN_XOR: run([](bool x, bool y) { return x != y; }); break;
    case RGN_DIFF: run([](bool x, bool y) { return x && !y; }); break;
    // An unknown mode leaves the region untouched, since only run empties it.
    default: break;
  }
}

void TRegion::Intersect(const TRect& r) {
  TRegion other(r);
  Combine(*this, other, RGN_AND);
}

void TRegion::Exclude(const TRect& r) {
  TRegion other(r);
  Combine(*this, other, RGN_DIFF);
}

bool TRegion::Contains(int x, int y) const {
  for (const TSpan& s : Row(y))
    if (x >= s.X0 && x < s.X1) return true;
  return false;
}

// True as soon as the rectangle and the region share one pixel; the rectangle need not lie wholly
// inside.
bool TRegion::ContainsRect(const TRect& r) const {
  TRegion other(r);
  TRegion both;
  both.Combine(*this, other, RGN_AND);
  return !both.IsEmpty();
}

void TRegion::Measure() const {
  measured_ = true;
  box_ = {};
  kind_ = NULLREGION;
  if (IsEmpty()) return;
  // Spans are sorted, so the first start and last end of each band give its extent.
  int l = bands_.front().spans.front().X0, r = bands_.front().spans.back().X1;
  for (const TBand& b : bands_) {
    l = std::min(l, b.spans.front().X0);
    r = std::max(r, b.spans.back().X1);
  }
  box_ = {l, Top(), r, Bottom()};
  // One band with one span is a plain rectangle; anything else that is not empty is complex.
  kind_ = bands_.size() == 1 && bands_.front().spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

TRect TRegion::Box() const {
  if (!measured_) Measure();
  return box_;
}

TRegionKind TRegion::Kind() const {
  if (!measured_) Measure();
  return kind_;
}

// The reference points into the band list, so it is good only until the region changes. With bands
// 0-5 and 8-10, row 5 finds the second band, whose top lies below it, and gets no spans.
const std::vector<TSpan>& TRegion::Row(int y) const {
  // The band holding y: the first whose bottom lies below it.
  auto it = std::upper_bound(bands_.begin(), bands_.end(), y, [](int v, const TBand& b) { return v < b.bottom; });
  if (it == bands_.end() || it->top > y) return kNoSpans;
  return it->spans;
}

HRGN CreateRectRgn(int l, int t, int r, int b) {
  // Swapped corners are put in order first. The caller owns the new region.
  return new TRegion(TRect{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)});
}
HRGN CreateRectRgnIndirect(const TRect& r) { return CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom); }
HRGN CreatePolygonRgn(const TPoint* points, int count, int fill_mode) {
  auto* rgn = new TRegion;
  // Any value other than WINDING means ALTERNATE.
  rgn->SetPolygon(points, count, fill_mode == WINDING ? WINDING : ALTERNATE);
  return rgn;
}
HRGN CreateEllipticRgn(int l, int t, int r, int b) {
  auto* rgn = new TRegion;
  if (r <= l || b <= t) return rgn;
  // Sample each pixel centre against the ellipse inscribed in the box.
  double cx = (l + r) / 2.0, cy = (t + b) / 2.0, ax = (r - l) / 2.0, ay = (b - t) / 2.0;
  TRegion row_rgn;
  for (int y = t; y < b; ++y) {
    double dy = (y + 0.5 - cy) / ay;
    if (dy * dy >= 1) continue;
    double dx = ax * std::sqrt(1 - dy * dy);
    // The half pixels turn the crossing into pixel centres. In a 4 x 4 box, row 0 has dx of about
    // 1.32 and covers [1,3); row 1 has about 1.94 and covers [0,4).
    int x0 = static_cast<int>(std::ceil(cx - dx - 0.5));
    int x1 = static_cast<int>(std::floor(cx + dx - 0.5)) + 1;
    if (x1 <= x0) continue;
    row_rgn.SetRect({x0, y, x1, y + 1});
    rgn->Combine(*rgn, row_rgn, RGN_OR);
  }
  return rgn;
}
TRegionKind CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  // b may be null for a copy, where a is passed for both operands.
  if (!dest || !a || (mode != RGN_COPY && !b)) return RGN_ERROR;
  // dest may also be a or b, as Combine handles operands that are the target itself.
  dest->Combine(*a, mode == RGN_COPY ? *a : *b, static_cast<TRegionMode>(mode));
  return dest->Kind();
}
TRegionKind OffsetRgn(HRGN rgn, int dx, int dy) {
  if (!rgn) return RGN_ERROR;
  rgn->Offset(dx, dy);
  return rgn->Kind();
}
bool PtInRegion(HRGN rgn, int x, int y) { return rgn && rgn->Contains(x, y); }
bool RectInRegion(HRGN rgn, const TRect& r) { return rgn && rgn->ContainsRect(r); }
TRegionKind GetRgnBox(HRGN rgn, TRect* box) {
  if (!rgn) return RGN_ERROR;
  // box may be null when only the kind is wanted.
  if (box) *box = rgn->Box();
  return rgn->Kind();
}
bool EqualRgn(HRGN a, HRGN b) { return a && b && *a == *b; }
bool SetRectRgn(HRGN rgn, int l, int t, int r, int b) {
  if (!rgn) return false;
  rgn->SetRect({l, t, r, b});
  return true;
}

}  // namespace gui
