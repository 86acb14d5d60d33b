// Geometry of the GUI layer: TPoint, TSize and TRect with GDI conventions.
//
// A rectangle is (Left, Top, Right, Bottom) with Right and Bottom exclusive, so
// Rect(0, 0, 10, 5) covers 10 x 5 pixels.  The free helpers mirror the classic
// Win32 ones (IntersectRect, UnionRect, OffsetRect, InflateRect, PtInRect, ...).
#pragma once

#include <algorithm>
#include <cstdint>

namespace gui {

struct TPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  TPoint TopLeft() const { return {Left, Top}; }
  TPoint BottomRight() const { return {Right, Bottom}; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TPoint Point(int x, int y) { return {x, y}; }
inline TRect Rect(int l, int t, int r, int b) { return {l, t, r, b}; }
inline TRect Bounds(int l, int t, int w, int h) { return {l, t, l + w, t + h}; }

inline bool IsRectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
inline bool PtInRect(const TRect& r, TPoint p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}
// Sets dst to the overlap of a and b; an empty overlap gives (0,0,0,0) and false.
inline bool IntersectRect(TRect& dst, const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  if (IsRectEmpty(r)) {
    dst = {};
    return false;
  }
  dst = r;
  return true;
}
// Smallest rectangle holding both; empty inputs are ignored.
inline bool UnionRect(TRect& dst, const TRect& a, const TRect& b) {
  if (IsRectEmpty(a)) {
    dst = IsRectEmpty(b) ? TRect{} : b;
  } else if (IsRectEmpty(b)) {
    dst = a;
  } else {
    dst = {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
           std::max(a.Bottom, b.Bottom)};
  }
  return !IsRectEmpty(dst);
}
inline void OffsetRect(TRect& r, int dx, int dy) {
  r.Left += dx;
  r.Right += dx;
  r.Top += dy;
  r.Bottom += dy;
}
inline void InflateRect(TRect& r, int dx, int dy) {
  r.Left -= dx;
  r.Right += dx;
  r.Top -= dy;
  r.Bottom += dy;
}
inline void SetRect(TRect& r, int l, int t, int rr, int b) { r = {l, t, rr, b}; }
inline void SetRectEmpty(TRect& r) { r = {}; }
inline bool EqualRect(const TRect& a, const TRect& b) { return a == b; }

inline int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long v = static_cast<long long>(number) * numerator;
  long long d = denominator;
  // Rounds half away from zero, as the Win32 routine does.
  bool neg = (v < 0) != (d < 0);
  long long av = v < 0 ? -v : v;
  long long ad = d < 0 ? -d : d;
  long long q = (av + ad / 2) / ad;
  return static_cast<int>(neg ? -q : q);
}

}  // namespace gui
