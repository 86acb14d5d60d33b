/*
 * Paints a scroll bar beside its owner's client area and turns mouse input into scroll positions.
 * Painting, presses and drags all take the track and thumb from Measure, so what is drawn and what
 * is hit agree. The bar keeps only the drag state: MouseDown sets it, MouseMove reads it and
 * MouseUp clears it. New positions go out through pos, and the caller passes the current one in
 * with the range on each call.
 */
#include "platform/gui/frame_scroll_bar.h"

#include <algorithm>

#include "platform/gui/bitmap.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/window_manager.h"

namespace gui {

void FillScrollTrack(HDC dc, const TRect& track) {
  // The tile's side is even, so the checkerboard continues without a seam from one tile to the
  // next.
  TBitmap pattern(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      pattern.Pixels().Set(x, y, ((x + y) & 1) ? ColorToRGB(clBtnHighlight) : ColorToRGB(clBtnFace));
  HBRUSH b = CreatePatternBrush(&pattern);
  FillRect(dc, track, b);
  DeleteObject(b);
}

TRect TFrameScrollBar::BarRect(TWinControl* owner) const {
  const int w = owner->ClientWidth(), h = owner->ClientHeight();
  if (kind_ == sbVertical) return Rect(w, 0, w + GetSystemMetrics(SM_CXVSCROLL), h);
  return Rect(0, h, w, h + GetSystemMetrics(SM_CYHSCROLL));
}

TFrameScrollBar::Geometry TFrameScrollBar::Measure(TWinControl* owner, const TFrameScrollRange& range) const {
  TRect bar = BarRect(owner);
  const bool v = kind_ == sbVertical;
  const int length = v ? bar.Height() : bar.Width();
  // On a short bar the arrows share the length: 20 long and 16 wide gives two arrows of 10 and no
  // track.
  const int arrow = std::min(v ? bar.Width() : bar.Height(), length / 2);
  Geometry g{};
  g.track_start = (v ? bar.Top : bar.Left) + arrow;
  g.track_length = std::max(0, length - 2 * arrow);
  if (range.Count > range.Page && g.track_length > 8) {
    // With a track of 100, Count 50 and Page 10 the thumb is 20 long; Pos 20 of MaxPos 40 puts it
    // 80 * 20 / 40 = 40 into the track. A thumb length of 0 means there is no thumb.
    g.thumb_length = std::max(8, static_cast<int>(static_cast<long long>(g.track_length) * range.Page / range.Count));
    const int pos = std::clamp(range.Pos, 0, range.MaxPos());
    g.thumb_start = g.track_start + static_cast<int>(static_cast<long long>(g.track_length - g.thumb_length) * pos /
                                                     std::max(1, range.MaxPos()));
  }
  return g;
}

void TFrameScrollBar::Paint(TWinControl* owner, const TFrameScrollRange& range) const {
  HDC dc = GetWindowDC(owner);
  TRect ci = owner->ClientInWindow();
  TRect bar = BarRect(owner);
  // Measure works in client coordinates but the device context covers the window, so the bar here
  // and the thumb below are shifted by the client origin.
  OffsetRect(bar, ci.Left, ci.Top);
  const bool v = kind_ == sbVertical;
  const int arrow = std::min(v ? bar.Width() : bar.Height(), (v ? bar.Height() : bar.Width()) / 2);
  TRect first = v ? Rect(bar.Left, bar.Top, bar.Right, bar.Top + arrow) : Rect(bar.Left, bar.Top, bar.Left + arrow, bar.Bottom);
  TRect last = v ? Rect(bar.Left, bar.Bottom - arrow, bar.Right, bar.Bottom)
                 : Rect(bar.Right - arrow, bar.Top, bar.Right, bar.Bottom);
  DrawFrameControl(dc, &first, DFC_SCROLL, v ? DFCS_SCROLLUP : DFCS_SCROLLLEFT);
  DrawFrameControl(dc, &last, DFC_SCROLL, v ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT);
  TRect track = v ? Rect(bar.Left, first.Bottom, bar.Right, last.Top) : Rect(first.Right, bar.Top, last.Left, bar.Bottom);
  FillScrollTrack(dc, track);
  Geometry g = Measure(owner, range);
  if (g.thumb_length > 0) {
    TRect thumb = v ? Rect(bar.Left, g.thumb_start + ci.Top, bar.Right, g.thumb_start + ci.Top + g.thumb_length)
                    : Rect(g.thumb_start + ci.Left, bar.Top, g.thumb_start + ci.Left + g.thumb_length, bar.Bottom);
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
  ReleaseDC(owner, dc);
}

bool TFrameScrollBar::MouseDown(TWinControl* owner, TPoint p, const TFrameScrollRange& range, int* pos) {
  if (!PtInRect(BarRect(owner), p)) return false;
  Geometry g = Measure(owner, range);
  const int at = Along(p);
  const int max = range.MaxPos();
  if (at < g.track_start) {
    *pos = range.Pos - range.Line;
  } else if (at >= g.track_start + g.track_length) {
    *pos = range.Pos + range.Line;
  } else if (g.thumb_length > 0 && at >= g.thumb_start && at < g.thumb_start + g.thumb_length) {
    dragging_ = true;
    // Remembering where the thumb was gripped keeps it from jumping to the pointer on the first
    // move.
    grab_ = at - g.thumb_start;
    *pos = range.Pos;
  } else {
    *pos = at < g.thumb_start ? range.Pos - range.Page : range.Pos + range.Page;
  }
  *pos = std::clamp(*pos, 0, max);
  return true;
}

bool TFrameScrollBar::MouseMove(TWinControl* owner, TPoint p, const TFrameScrollRange& range, int* pos) const {
  if (!dragging_) return false;
  Geometry g = Measure(owner, range);
  const int room = g.track_length - g.thumb_length;
  // Without room to travel the position stays put, and the division below never sees zero.
  if (room <= 0) {
    *pos = range.Pos;
    return true;
  }
  // A pointer beyond either end pins the thumb there. With room 80 and MaxPos 40, offset 41 gives
  // (1640 + 40) / 80 = 21.
  const int offset = std::clamp(Along(p) - grab_ - g.track_start, 0, room);
  // Round to the nearest position.
  *pos = static_cast<int>((static_cast<long long>(offset) * range.MaxPos() + room / 2) / room);
  return true;
}

bool TFrameScrollBar::MouseUp() {
  const bool was = dragging_;
  dragging_ = false;
  return was;
}

}  // namespace gui
