/*
 * Computes gradients into a 32-bit bitmap, which GradientFill then draws on the caller's canvas.
 * GradientFillBitmap picks one of three methods by direction: the End and Center styles compute a
 * single line of colours and repeat it, the Box styles paint one quadrant and mirror it, and the
 * diagonals draw polygons. The three methods share ColorRamp, which must be stepped once per
 * position to keep colour and place together. The stretched copy and the flip at the end are
 * independent of the gradients.
 */
#include "ui/gradient.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/gui/gdi_blit.h"

namespace ui {

using gui::TColor;

namespace {

// Three colour channels carried as 16.16 fixed-point accumulators.
class ColorRamp {
 public:
  // The division drops the fraction, so the last step can fall just short of the target: 0 to 10
  // in 3 steps adds 218453 each time and ends at 655359, which reads as 9. With steps of 0 or less
  // the colour stays at from.
  ColorRamp(TColor from, TColor to, int steps) {
    int f[3] = {gui::GetRValue(from), gui::GetGValue(from), gui::GetBValue(from)};
    int t[3] = {gui::GetRValue(to), gui::GetGValue(to), gui::GetBValue(to)};
    for (int i = 0; i < 3; ++i) {
      acc_[i] = f[i] * 65536;
      step_[i] = steps > 0 ? (t[i] * 65536 - f[i] * 65536) / steps : 0;
    }
  }
  void Step() {
    for (int i = 0; i < 3; ++i) acc_[i] += step_[i];
  }
  TColor Color() const {
    return gui::RGB((acc_[0] >> 16) & 0xFF, (acc_[1] >> 16) & 0xFF, (acc_[2] >> 16) & 0xFF);
  }

 private:
  int acc_[3];
  int step_[3];
};

// Gives how many positions a band must cover beyond its first. One step gives 0, so bands break
// wherever the colour changes; 8 steps give 7, and 9 steps with divisor 255 give 28. The max
// covers a step count of 0 or less.
int BandQ(int steps, int big_divisor) {
  int q = steps <= 8 ? steps - 1 : big_divisor / steps;
  return std::max(q, 0);
}

// One pass of the band fill: positions first down to last (1-based; position p
// is the line p - 1), from one colour towards another in n steps.
void BandPass(std::vector<TColor>& line, int first, int last, TColor from, TColor to, int n,
              int q) {
  // A pass with no positions is normal: a centred line of length 1 has nothing after its centre.
  if (first < last) return;
  ColorRamp ramp(from, to, n);
  int p = first;
  TColor k = ramp.Color();
  while (p >= last) {
    const int high = p;
    const TColor band = k;
    int covered = 0;
    // The ramp steps once per position, even inside a wide band, so the next band starts with the
    // colour that belongs to its own place.
    do {
      ramp.Step();
      k = ramp.Color();
      --p;
      ++covered;
    } while ((k == band || covered < q + 1) && p >= last);
    // Positions p + 1 to high are the indices p to high - 1: a band from position 5 that stops
    // with p at 3 fills indices 3 and 4.
    for (int i = std::max(p, 0); i < high && i < static_cast<int>(line.size()); ++i) line[i] = band;
  }
}

// A negative centre means one pass, with stop exactly at the far end and the near end one step
// short of start. Otherwise two passes meet at the centre: for n = 16 and centre = 8 the first
// colours indices 8 down to 0 from stop, the second 15 down to 9 from start.
std::vector<TColor> BandLine(int n, int centre, TColor start, TColor stop, int q) {
  std::vector<TColor> line(static_cast<std::size_t>(n), start);
  if (centre < 0) {
    BandPass(line, n, 1, stop, start, n, q);
  } else {
    BandPass(line, centre + 1, 1, stop, start, centre + 1, q);
    BandPass(line, n, centre + 2, start, stop, n - centre - 1, q);
  }
  return line;
}

// The right and bottom edges are exclusive. Clipping here lets BoxFill pass negative corners and w
// + 1 or h + 1.
void FillRectPixels(gui::TPixelBuffer& px, int l, int t, int r, int b, TColor c) {
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, px.Width());
  b = std::min(b, px.Height());
  for (int y = t; y < b; ++y)
    if (l < r) px.FillRun(y, l, r, c);
}

int IntPart(int fixed) { return fixed >> 16; }  // floor of a 16.16 value

// Paints the top-left quadrant in bands from the centre outwards, a inside and b outside, then
// mirrors it. mx and my move the starting edges away from the centre, which makes a flat core: for
// a width of 24 and mx = 6 the left edge starts at column 11 - 6 = 5.
void BoxFill(gui::TPixelBuffer& px, int w, int h, int mx, int my, TColor a, TColor b, int q) {
  // Past this guard, and with the quarter margins the callers pass, X and Y are at least 1, so n
  // is never 0 in the divisions below.
  if (a == b || w <= 4 || h <= 4) {
    FillRectPixels(px, 0, 0, w + 1, h + 1, b);
    return;
  }
  const int cx = static_cast<int>(static_cast<unsigned>(w - 1) >> 1);
  const int cy = static_cast<int>(static_cast<unsigned>(h - 1) >> 1);
  const int X = cx - mx, Y = cy - my;
  const int n = std::max(X, Y) + 1;
  ColorRamp ramp(a, b, n);
  int x = X * 65536, y = Y * 65536;
  // Each edge gets its own step so that both arrive at the border after about n steps, whatever
  // their distances.
  const int dx = (X * 65536) / n, dy = (Y * 65536) / n;
  int prev_x = cx + 1, prev_y = cy + 1;
  TColor k = ramp.Color();
  while (IntPart(x) >= 0 || IntPart(y) >= 0) {
    const TColor band = k;
    int covered = 0;
    do {
      ramp.Step();
      k = ramp.Color();
      x -= dx;
      y -= dy;
      ++covered;
    } while ((k == band || covered < q + 1) && (IntPart(x) >= 0 || IntPart(y) >= 0));
    if (IntPart(x) >= 0 || IntPart(y) >= 0) {
      const int ix = IntPart(x), iy = IntPart(y);
      // A band is an L around the area already painted: first the strip above it, across to the
      // centre, then the strip to its left. On the first round the first strip covers the whole
      // core.
      if (ix < cx + 1 && iy < prev_y) FillRectPixels(px, ix, iy, cx + 1, prev_y, band);
      if (ix < prev_x && prev_y < cy + 1) FillRectPixels(px, ix, prev_y, prev_x, cy + 1, band);
      prev_x = ix;
      prev_y = iy;
    }
  }
  // Mirror the quadrant: upside down onto the bottom, then left-right onto the
  // right, each a stretch that samples pixel centres as the copy does.
  const int hw = w / 2, hh = h / 2, o = hw % 2 == 1 ? 1 : 0;
  if (hw > 0) {
    for (int i = 0; i < hh; ++i) {
      int dest_row = h - 1 - i;
      if (dest_row < 0 || dest_row >= px.Height()) continue;
      for (int j = 0; j < hw + 1 && j < px.Width(); ++j)
        px.Set(j, dest_row, px.Get((2 * j + 1) * hw / (2 * (hw + 1)), i));
    }
  }
  // This runs over all rows after the bottom is done, so it fills the bottom-right quadrant too.
  // For an odd hw, 12 columns are stretched over 14 when w is 26; source and destination columns
  // never overlap.
  const int src_w = hw - o, dest_w = hw + o;
  if (src_w > 0) {
    for (int row = 0; row < px.Height(); ++row) {
      for (int j = 0; j < dest_w; ++j) {
        int dest_col = w - 1 - j;
        if (dest_col >= 0 && dest_col < px.Width())
          px.Set(dest_col, row, px.Get((2 * j + 1) * src_w / (2 * dest_w), row));
      }
    }
  }
}

// The sign of w carries the direction. Painting starts at a bottom corner, left for up and right
// for down; the right one is the stop corner, so the ramp's ends are swapped there.
void DiagonalFill(gui::TBitmap* bitmap, int w, int h, TColor start, TColor stop) {
  const bool up = w > 0;
  const int aw = std::abs(w);
  gui::TCanvas* c = bitmap->Canvas();
  c->Pen()->SetStyle(gui::psClear);
  c->Brush()->SetStyle(gui::bsSolid);
  const int d = static_cast<int>(std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h)) + 1;
  const int half = std::max(d / 2, 1);
  ColorRamp ramp(up ? start : stop, up ? stop : start, d);
  const int dx = (aw * 65536) / half, dy = (h * 65536) / half;
  const int x0 = up ? 0 : aw, xf = up ? aw : 0, sx = up ? 1 : -1;
  auto band = [&](const std::vector<gui::TPoint>& pts) {
    c->Brush()->SetColor(ramp.Color());
    c->Polygon(pts);
  };
  // First half: bands between lines from the start edge to the bottom edge.
  int x = x0 * 65536, y = h * 65536, prev_x = x0, prev_y = h;
  for (bool closing = false; !closing;) {
    int nx = x + sx * dx, ny = y - dy;
    // The last round is forced onto the corners, so rounding in dx and dy leaves no gap at the
    // diagonal.
    closing = ny < 0;
    if (closing) {
      ny = 0;
      nx = xf * 65536;
    }
    int ix = IntPart(nx), iy = IntPart(ny);
    if (iy < prev_y || ix != prev_x) {
      band({{x0, iy}, {x0, prev_y}, {prev_x, h}, {ix, h}});
      prev_x = ix;
      prev_y = iy;
    }
    ramp.Step();
    x = nx;
    y = ny;
  }
  // Second half: bands between lines from the top edge to the far edge.
  x = x0 * 65536;
  y = h * 65536;
  prev_x = x0;
  prev_y = h;
  // The edges start again from the diagonal, but the ramp runs on, so the colour continues across
  // it.
  for (bool closing = false; !closing;) {
    int nx = x + sx * dx, ny = y - dy;
    closing = ny < 0;
    if (closing) ny = 0;  // closes at the top edge in both directions
    int ix = IntPart(nx), iy = IntPart(ny);
    if (ix != prev_x || iy < prev_y) {
      band({{ix, 0}, {prev_x, 0}, {xf, prev_y}, {xf, iy}});
      prev_x = ix;
      prev_y = iy;
    }
    ramp.Step();
    x = nx;
    y = ny;
  }
}

}  // namespace

void GradientFillBitmap(gui::TBitmap* bitmap, int width, int height,
                        TGradientDirection direction, TColor start_color, TColor stop_color,
                        int steps) {
  const TColor start = gui::ColorToRGB(start_color);
  const TColor stop = gui::ColorToRGB(stop_color);
  bitmap->SetPixelFormat(gui::pf32bit);
  bitmap->SetSize(width, height);
  gui::TPixelBuffer& px = bitmap->Pixels();
  // The divisors matter only from 9 steps up: 16 steps give 15 here and 16 for the boxes.
  const int q = BandQ(steps, 255);
  const int box_q = BandQ(steps, 256);
  switch (direction) {
    case gdHorizontalEnd:
    case gdHorizontalCenter: {
      std::vector<TColor> rows =
          BandLine(height, direction == gdHorizontalCenter ? height / 2 : -1, start, stop, q);
      for (int y = 0; y < height; ++y) px.FillRun(y, 0, width, rows[y]);
      break;
    }
    case gdVerticalEnd:
    case gdVerticalCenter: {
      std::vector<TColor> cols =
          BandLine(width, direction == gdVerticalCenter ? width / 2 : -1, start, stop, q);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) px.Set(x, y, cols[x]);
      break;
    }
    case gdHorizontalBox:
      FillRectPixels(px, 0, 0, width, height, start);
      BoxFill(px, width, height, width / 4, 0, stop, start, box_q);
      break;
    case gdVerticalBox:
      FillRectPixels(px, 0, 0, width, height, start);
      BoxFill(px, width, height, 0, height / 4, stop, start, box_q);
      break;
    case gdSquareBox:
      FillRectPixels(px, 0, 0, width, height, start);
      BoxFill(px, width, height, 0, 0, stop, start, box_q);
      break;
    case gdBigSquareBox:
      FillRectPixels(px, 0, 0, width, height, start);
      BoxFill(px, width, height, width / 4, height / 4, stop, start, box_q);
      break;
    case gdDiagonalUp:
    case gdDiagonalDown:
      // The plain fill shows wherever no polygon reaches, and is the whole result when both
      // colours are equal.
      FillRectPixels(px, 0, 0, width, height, start);
      if (start != stop)
        DiagonalFill(bitmap, direction == gdDiagonalUp ? width : -width, height, start, stop);
      break;
  }
  bitmap->Modified();
}

void GradientFill(gui::TCanvas* canvas, const gui::TRect& rect, TGradientDirection direction,
                  TColor start_color, TColor stop_color, int steps) {
  const int w = std::abs(rect.Width()), h = std::abs(rect.Height());
  if (w == 0 || h == 0) return;
  gui::TBitmap bitmap;
  GradientFillBitmap(&bitmap, w, h, direction, start_color, stop_color, steps);
  canvas->Draw(rect.Left, rect.Top, &bitmap);
}

void DrawTransparentStretched(gui::TCanvas* canvas, gui::TBitmap* bitmap, const gui::TRect& dest,
                              const gui::TRect& src, TColor transparent_color) {
  const int w = dest.Width(), h = dest.Height();
  if (w <= 0 || h <= 0 || src.Width() <= 0 || src.Height() <= 0) return;
  const TColor key = gui::ColorToRGB(transparent_color);
  const gui::TPixelBuffer& from = bitmap->Pixels();
  for (int y = 0; y < h; ++y) {
    int sy = src.Top + y * src.Height() / h;
    for (int x = 0; x < w; ++x) {
      int sx = src.Left + x * src.Width() / w;
      // Source positions outside the bitmap are skipped, leaving the canvas as it was there.
      if (sx < 0 || sy < 0 || sx >= from.Width() || sy >= from.Height()) continue;
      TColor c = from.Get(sx, sy);
      if (c != key) canvas->SetPixel(x, y, c);
    }
  }
}

// Swaps rows pairwise through a one-row buffer; with an odd height the middle row stays where it
// is.
void FlipBitmapVertically(gui::TBitmap* bitmap) {
  gui::TPixelBuffer& px = bitmap->Pixels();
  const int h = px.Height();
  const std::size_t row_bytes = static_cast<std::size_t>(px.Width()) * px.BytesPerPixel();
  std::vector<std::uint8_t> tmp(row_bytes);
  for (int y = 0; y < h / 2; ++y) {
    std::uint8_t* a = px.Row(y);
    std::uint8_t* b = px.Row(h - 1 - y);
    std::copy(a, a + row_bytes, tmp.begin());
    std::copy(b, b + row_bytes, a);
    std::copy(tmp.begin(), tmp.end(), b);
  }
  bitmap->Modified();
}

}  // namespace ui
