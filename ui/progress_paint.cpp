/*
 * Computes the geometry of a partly filled bar and paints it in a solid, gradient or segmented
 * style. The first two share SplitBar, which cuts the rectangle into a filled and an empty part,
 * and BarText, which draws the same text once per part with the colours swapped. The segmented
 * style works from LedSegmentLayout and draws no text. The painters change the canvas's pen, brush
 * and font and do not restore them all.
 */
#include "ui/progress_paint.h"

#include <cmath>

#include "platform/gui/dc.h"

namespace ui {

using gui::TColor;
using gui::TRect;

// Fits n segments into e pixels, turns leftover pixels into more segments of the same size, and
// halves the rest as margin. For 95 pixels and 20 segments the size is 4, the 15 pixels left give
// 3 more, and 23 segments leave a margin of (95 - 92) / 2 = 1.
TLedLayout LedSegmentLayout(int e, int n) {
  if (n < 1) n = 1;
  int s = e / n;
  // Short bars start from 10 segments when more are asked for: 80 pixels and 20 segments give 10
  // of 8 pixels.
  if (e <= 80 && n > 10) {
    n = 10;
    s = e / 10;
  }
  // The size is 0 when there are more segments than pixels, and dividing by it must be avoided.
  if (s != 0) n += (e - s * n) / s;
  return {n, s, (e - n * s) / 2};
}

int FilledLength(int percent, int extent) {
  if (percent >= 100) return extent;
  return static_cast<int>(std::nearbyint(static_cast<double>(percent) * extent / 100.0));
}

namespace {

struct Split {
  TRect filled;
  TRect empty;
};

Split SplitBar(const TRect& r, TOrientation o, int percent) {
  Split s{r, r};
  if (o == orHorizontal) {
    s.filled.Right = r.Left + FilledLength(percent, r.Width());
    s.empty.Left = s.filled.Right;
  } else {
    // Vertical bars fill from the bottom, so the empty part lies above.
    s.filled.Top = r.Bottom - FilledLength(percent, r.Height());
    s.empty.Bottom = s.filled.Top;
  }
  return s;
}

void BarText(gui::TCanvas* c, const TRect& r, const TRect& clip, const std::string& text) {
  gui::SetTextAlign(c->Handle(), gui::TA_CENTER | gui::TA_TOP);
  int y = r.Top + (r.Height() - c->TextHeight("X")) / 2;
  // The position comes from the whole bar, not from clip, so the pieces drawn by two calls line up
  // where the colours change.
  c->TextRect(clip, r.Right / 2, y, text);
  gui::SetTextAlign(c->Handle(), gui::TA_LEFT | gui::TA_TOP);
}

}  // namespace

void PaintTraditionalBar(gui::TCanvas* c, TRect rect, TOrientation o, bool show_text,
                         const std::string& text, int percent, TColor back, TColor bar) {
  Split s = SplitBar(rect, o, percent);
  // BarText runs even for an empty string, because TextRect also fills the clip rectangle with the
  // brush and so paints the bar itself.
  const std::string shown = show_text ? text : "";
  c->Brush()->SetStyle(gui::bsSolid);
  c->Font()->SetColor(back);
  c->Brush()->SetColor(bar);
  BarText(c, rect, s.filled, shown);
  c->Font()->SetColor(bar);
  c->Brush()->SetColor(back);
  BarText(c, rect, s.empty, shown);
}

void PaintGradientBar(gui::TCanvas* c, TRect rect, TOrientation o, TColor bar, TColor bar_stop,
                      TColor back, TColor back_stop, TGradientDirection direction, int percent,
                      bool show_text, const std::string& text) {
  Split s = SplitBar(rect, o, percent);
  GradientFill(c, s.filled, direction, bar, bar_stop, 1);
  GradientFill(c, s.empty, direction, back, back_stop, 1);
  if (!show_text) return;
  // A clear brush keeps the text from covering the gradient.
  c->Brush()->SetStyle(gui::bsClear);
  c->Font()->SetColor(back);
  BarText(c, rect, s.filled, text);
  c->Font()->SetColor(bar);
  BarText(c, rect, s.empty, text);
  c->Brush()->SetStyle(gui::bsSolid);
}

void PaintLedBar(gui::TCanvas* c, TRect r, TOrientation o, TColor bar, TColor back,
                 int segment_count, int percent, bool transparent) {
  const int e = o == orHorizontal ? r.Width() : r.Height();
  TLedLayout led = LedSegmentLayout(e, segment_count);
  const int n = led.Count, s = led.Size, m = led.Margin;
  if (!transparent) {
    c->Pen()->SetStyle(gui::psClear);
    c->Brush()->SetStyle(gui::bsSolid);
    c->Brush()->SetColor(back);
    if (o == orHorizontal) {
      c->Rectangle(r.Left, r.Top, r.Left + m + 1, r.Bottom + 1);
      c->Rectangle(r.Right - m - 1, r.Top, r.Right + 1, r.Bottom + 1);
    } else {
      c->Rectangle(r.Left, r.Top, r.Right + 1, r.Top + m + 1);
      c->Rectangle(r.Left, r.Bottom - m - 1, r.Right + 1, r.Bottom + 1);
    }
  }
  c->Pen()->SetColor(back);
  c->Pen()->SetStyle(transparent ? gui::psClear : gui::psSolid);
  c->Pen()->SetWidth(1);
  // Limited to the segment count: a percentage above 100 lights every segment.
  const int lit = std::min(percent * n / 100, n);
  // Segments count from 1, left to right or bottom to top. The outline in the back colour is what
  // separates them.
  auto segment = [&](int i) {
    if (o == orHorizontal) {
      int left = r.Left + m + s * (i - 1);
      c->Rectangle(left, r.Top, left + s, r.Bottom);
    } else {
      int top = r.Top + m + s * (n - i);
      c->Rectangle(r.Left, top, r.Right, top + s);
    }
  };
  // The lit count is truncated: 99 % of 20 segments is 19.8 and lights 19.
  c->Brush()->SetColor(bar);
  for (int i = 1; i <= lit; ++i) segment(i);
  if (!transparent) {
    c->Brush()->SetColor(back);
    for (int i = lit + 1; i <= n; ++i) segment(i);
  }
}

}  // namespace ui
