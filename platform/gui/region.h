// TRegion: an area of pixels held as a span list (for each row, the sorted,
// disjoint half-open runs [x0, x1) that belong to it).  Box and Kind are
// worked out once after each change, so asking them again costs nothing.
//
// Regions are built from rectangles or polygons (alternate or winding fill, with
// GDI's rule that left and top edges are in and right and bottom edges are out)
// and combined with RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF and RGN_COPY.  HRGN is a
// pointer to one; the classic free functions below operate on it.
#pragma once

#include <vector>

#include "platform/gui/gdi_object.h"
#include "platform/gui/types.h"

namespace gui {

struct TSpan {
  int X0;
  int X1;
  friend bool operator==(const TSpan&, const TSpan&) = default;
};

enum TFillMode { ALTERNATE = 1, WINDING = 2 };
enum TRegionMode { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum TRegionKind { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };

class TRegion : public TGdiObject {
 public:
  TRegion() = default;
  explicit TRegion(const TRect& r) { SetRect(r); }

  void SetEmpty();
  void SetRect(const TRect& r);
  void SetPolygon(const TPoint* points, int count, TFillMode mode);
  void SetPolyPolygon(const TPoint* points, const int* counts, int polygons, TFillMode mode);
  void Offset(int dx, int dy);
  // this = a <mode> b (a or b may be this).
  void Combine(const TRegion& a, const TRegion& b, TRegionMode mode);
  void Intersect(const TRect& r);
  void Exclude(const TRect& r);

  bool IsEmpty() const { return bands_.empty(); }
  bool Contains(int x, int y) const;
  bool ContainsRect(const TRect& r) const;
  TRect Box() const;
  TRegionKind Kind() const;
  // Runs of row y (empty when the row holds no pixels).
  const std::vector<TSpan>& Row(int y) const;
  int Top() const { return bands_.empty() ? 0 : bands_.front().top; }
  int Bottom() const { return bands_.empty() ? 0 : bands_.back().bottom; }
  friend bool operator==(const TRegion& a, const TRegion& b) {
    return a.bands_ == b.bands_;
  }

 private:
  void Changed() { measured_ = false; }
  void Measure() const;
  // Rows [top, bottom) that share one list of runs; kept sorted, without
  // empty bands, and with touching equal bands merged, so a rectangle is one
  // band and two regions with the same pixels have the same bands.
  struct TBand {
    int top;
    int bottom;
    std::vector<TSpan> spans;
    friend bool operator==(const TBand&, const TBand&) = default;
  };
  // Appends rows [top, bottom) with spans, merging with the last band.
  void AppendBand(int top, int bottom, std::vector<TSpan> spans);
  std::vector<TBand> bands_;
  mutable bool measured_ = false;
  mutable TRect box_{};
  mutable TRegionKind kind_ = NULLREGION;
};

using HRGN = TRegion*;

HRGN CreateRectRgn(int l, int t, int r, int b);
HRGN CreateRectRgnIndirect(const TRect& r);
HRGN CreatePolygonRgn(const TPoint* points, int count, int fill_mode);
// Whether CreatePolygonRgn(points, count, mode) would hold (x, y), without
// building the region.
bool PtInPolygon(const TPoint* points, int count, TFillMode mode, int x, int y);
HRGN CreateEllipticRgn(int l, int t, int r, int b);
TRegionKind CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
TRegionKind OffsetRgn(HRGN rgn, int dx, int dy);
bool PtInRegion(HRGN rgn, int x, int y);
bool RectInRegion(HRGN rgn, const TRect& r);
TRegionKind GetRgnBox(HRGN rgn, TRect* box);
bool EqualRgn(HRGN a, HRGN b);
bool SetRectRgn(HRGN rgn, int l, int t, int r, int b);

}  // namespace gui
