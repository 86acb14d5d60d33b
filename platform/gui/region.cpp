#include "platform/gui/region.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

const std::vector<TSpan> kNoSpans;

// Runs where keep(in_a, in_b) holds.
template <class Keep>
std::vector<TSpan> CombineRow(const std::vector<TSpan>& a, const std::vector<TSpan>& b, Keep keep) {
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
    if (!keep(in_a, in_b)) continue;
    if (!out.empty() && out.back().X1 == x)
      out.back().X1 = xs[i + 1];
    else
      out.push_back({x, xs[i + 1]});
  }
  return out;
}

}  // namespace

void TRegion::SetEmpty() {
  top_ = 0;
  rows_.clear();
  Changed();
}

void TRegion::SetRect(const TRect& r) {
  SetEmpty();
  if (IsRectEmpty(r)) return;
  top_ = r.Top;
  rows_.assign(r.Height(), std::vector<TSpan>{{r.Left, r.Right}});
  Changed();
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
      TPoint a = p[i], b = p[(i + 1) % n];
      if (!any) {
        out.ymin = out.ymax = a.Y;
        any = true;
      }
      out.ymin = std::min({out.ymin, a.Y, b.Y});
      out.ymax = std::max({out.ymax, a.Y, b.Y});
      if (a.Y == b.Y) continue;
      if (a.Y < b.Y)
        out.edges.push_back({a.X, a.Y, b.X, b.Y, 1});
      else
        out.edges.push_back({b.X, b.Y, a.X, a.Y, -1});
    }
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
    if (y < e.y0 || y >= e.y1) continue;
    double x = e.x0 + static_cast<double>(e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0);
    xs.push_back({x, e.dir});
  }
  std::sort(xs.begin(), xs.end(), [](const TCross& a, const TCross& b) { return a.x < b.x; });
  int wind = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (mode == ALTERNATE)
      wind = (i % 2 == 0) ? 1 : 0;
    else
      wind += xs[i].dir;
    if (wind == 0) continue;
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
  top_ = poly.ymin;
  rows_.assign(poly.ymax - poly.ymin, {});
  std::vector<TCross> xs;
  std::vector<TSpan> row;
  for (int y = poly.ymin; y < poly.ymax; ++y) {
    PolygonRow(poly.edges, y, mode, xs, row);
    rows_[y - poly.ymin] = row;
  }
  Trim();
}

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
  top_ += dy;
  if (dx == 0) return;
  for (auto& row : rows_)
    for (TSpan& s : row) {
      s.X0 += dx;
      s.X1 += dx;
    }
}

void TRegion::Combine(const TRegion& a, const TRegion& b, TRegionMode mode) {
  if (mode == RGN_COPY) {
    if (this != &a) *this = a;
    return;
  }
  auto run = [&](auto keep) {
    int top, bottom;
    if (a.IsEmpty() && b.IsEmpty()) {
      SetEmpty();
      return;
    }
    if (a.IsEmpty()) {
      top = b.Top();
      bottom = b.Bottom();
    } else if (b.IsEmpty()) {
      top = a.Top();
      bottom = a.Bottom();
    } else {
      top = std::min(a.Top(), b.Top());
      bottom = std::max(a.Bottom(), b.Bottom());
    }
    std::vector<std::vector<TSpan>> rows(bottom - top);
    for (int y = top; y < bottom; ++y) rows[y - top] = CombineRow(a.Row(y), b.Row(y), keep);
    top_ = top;
    rows_ = std::move(rows);
    Changed();
    Trim();
  };
  switch (mode) {
    case RGN_AND: run([](bool x, bool y) { return x && y; }); break;
    case RGN_OR: run([](bool x, bool y) { return x || y; }); break;
    case RGN_XOR: run([](bool x, bool y) { return x != y; }); break;
    case RGN_DIFF: run([](bool x, bool y) { return x && !y; }); break;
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
  int l = 0, r = 0;
  bool any = false, simple = true;
  for (const auto& row : rows_) {
    if (row.size() != 1 || !(row.front() == rows_.front().front())) simple = false;
    if (row.empty()) continue;
    if (!any) {
      l = row.front().X0;
      r = row.back().X1;
      any = true;
    }
    l = std::min(l, row.front().X0);
    r = std::max(r, row.back().X1);
  }
  box_ = {l, top_, r, Bottom()};
  kind_ = simple ? SIMPLEREGION : COMPLEXREGION;
}

TRect TRegion::Box() const {
  if (!measured_) Measure();
  return box_;
}

TRegionKind TRegion::Kind() const {
  if (!measured_) Measure();
  return kind_;
}

const std::vector<TSpan>& TRegion::Row(int y) const {
  if (y < top_ || y >= Bottom()) return kNoSpans;
  return rows_[y - top_];
}

void TRegion::Trim() {
  Changed();
  size_t first = 0;
  while (first < rows_.size() && rows_[first].empty()) ++first;
  size_t last = rows_.size();
  while (last > first && rows_[last - 1].empty()) --last;
  if (first == last) {
    SetEmpty();
    return;
  }
  rows_.erase(rows_.begin() + last, rows_.end());
  rows_.erase(rows_.begin(), rows_.begin() + first);
  top_ += static_cast<int>(first);
}

HRGN CreateRectRgn(int l, int t, int r, int b) {
  return new TRegion(TRect{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)});
}
HRGN CreateRectRgnIndirect(const TRect& r) { return CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom); }
HRGN CreatePolygonRgn(const TPoint* points, int count, int fill_mode) {
  auto* rgn = new TRegion;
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
    int x0 = static_cast<int>(std::ceil(cx - dx - 0.5));
    int x1 = static_cast<int>(std::floor(cx + dx - 0.5)) + 1;
    if (x1 <= x0) continue;
    row_rgn.SetRect({x0, y, x1, y + 1});
    rgn->Combine(*rgn, row_rgn, RGN_OR);
  }
  return rgn;
}
TRegionKind CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  if (!dest || !a || (mode != RGN_COPY && !b)) return RGN_ERROR;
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
