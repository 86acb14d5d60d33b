/*
 * Draws a scroll bar and turns mouse and key input into position changes. Input handlers work out
 * a wanted position and pass it to Scroll, which limits it, lets OnScroll alter it and stores it
 * through SetPosition and SetParams, where it is limited again and OnChange is called if it moved.
 * Paint and the mouse handlers share the geometry of Arrow and Thumb, so what is drawn and what is
 * hit agree.
 */
#include "platform/gui/scroll_bar.h"

#include "platform/gui/frame_scroll_bar.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/window_manager.h"

namespace gui {

TScrollBar::TScrollBar(rtl::TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(csCaptureMouse | csOpaque | csDoubleClicks);
  StoreBounds(Left(), Top(), 121, GetSystemMetrics(SM_CYHSCROLL));
  SetTabStop(true);
}

void TScrollBar::SetKind(TScrollBarKind k) {
  if (k == kind_) return;
  kind_ = k;
  SetBounds(Left(), Top(), Height(), Width());
}

void TScrollBar::SetParams(int position, int min, int max) {
  if (max < min) throw EInvalidOperation("Scroll bar property out of range");
  min_ = min;
  max_ = max;
  // A page longer than the range puts MaxPosition below Min; the inner max keeps the clamp bounds
  // in order, and the position then rests at Min.
  int p = std::clamp(position, min_, std::max(min_, MaxPosition()));
  bool changed = p != position_;
  position_ = p;
  Invalidate();
  if (changed && OnChange) OnChange(this);
}

void TScrollBar::SetPosition(int p) { SetParams(p, min_, max_); }

void TScrollBar::SetPageSize(int v) {
  page_size_ = std::max(0, v);
  // A larger page lowers the last position: with Max 100 and position 100, a page of 11 moves it
  // to 90 and calls OnChange.
  SetParams(position_, min_, max_);
}

int TScrollBar::Arrow() const {
  int thick = kind_ == sbHorizontal ? Height() : Width();
  // Half the length at most, so the two arrows of a short bar do not overlap.
  return std::min(thick, Length() / 2);
}

void TScrollBar::Thumb(int& start, int& size) const {
  // With length 121, arrows of 16, range 0 to 100 and no page, the track is 89 and the thumb 16;
  // position 50 then starts the thumb at 16 + 73 * 50 / 100 = 52.
  int track = Length() - 2 * Arrow();
  int range = std::max(1, max_ - min_ + 1);
  size = page_size_ > 0 ? std::max(8, track * page_size_ / range) : std::min(track, Arrow());
  int span = std::max(1, MaxPosition() - min_);
  start = Arrow() + (track - size) * (position_ - min_) / span;
}

void TScrollBar::Scroll(TScrollCode code, int pos) {
  pos = std::clamp(pos, min_, std::max(min_, MaxPosition()));
  if (OnScroll) OnScroll(this, code, pos);
  SetPosition(pos);
}

void TScrollBar::Paint() {
  TCanvas* c = Canvas();
  HDC dc = c->Handle();
  bool h = kind_ == sbHorizontal;
  int a = Arrow(), len = Length();
  int thick = h ? Height() : Width();
  TRect first = h ? Rect(0, 0, a, thick) : Rect(0, 0, thick, a);
  TRect last = h ? Rect(len - a, 0, len, thick) : Rect(0, len - a, thick, len);
  unsigned inactive = Enabled() ? 0u : DFCS_INACTIVE;
  DrawFrameControl(dc, &first, DFC_SCROLL, (h ? DFCS_SCROLLLEFT : DFCS_SCROLLUP) | inactive);
  DrawFrameControl(dc, &last, DFC_SCROLL, (h ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN) | inactive);
  TRect track = h ? Rect(a, 0, len - a, thick) : Rect(0, a, thick, len - a);
  FillScrollTrack(dc, track);
  if (Enabled() && max_ > min_) {
    int ts, tsize;
    Thumb(ts, tsize);
    TRect thumb = h ? Rect(ts, 0, ts + tsize, thick) : Rect(0, ts, thick, ts + tsize);
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
  if (Focused()) {
    TRect f = track;
    InflateRect(f, -1, -1);
    DrawFocusRect(dc, f);
  }
}

void TScrollBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && Enabled()) {
    if (CanFocus() && TabStop() && !Focused()) SetFocus();
    int at = kind_ == sbHorizontal ? x : y;
    int ts, tsize;
    Thumb(ts, tsize);
    int page = large_change_ > 0 ? std::max(large_change_, page_size_) : page_size_;
    if (at < Arrow())
      Scroll(scLineUp, position_ - small_change_);
    else if (at >= Length() - Arrow())
      Scroll(scLineDown, position_ + small_change_);
    else if (at < ts)
      Scroll(scPageUp, position_ - page);
    else if (at >= ts + tsize)
      Scroll(scPageDown, position_ + page);
    else {
      dragging_ = true;
      // Remembers where in the thumb it was gripped, so the first move does not jump its start to
      // the pointer.
      drag_offset_ = at - ts;
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TScrollBar::MouseMove(TShiftState shift, int x, int y) {
  if (dragging_) {
    int at = (kind_ == sbHorizontal ? x : y) - drag_offset_;
    int ts, tsize;
    Thumb(ts, tsize);
    int track = Length() - 2 * Arrow() - tsize;
    int span = MaxPosition() - min_;
    // Inverse of Thumb: with 73 pixels of free track, arrows of 16 and range 0 to 100, a thumb
    // start of 89 gives 73 * 100 / 73 = 100. Scroll limits the result when the pointer is dragged
    // past either end.
    int pos = min_ + (track > 0 ? (at - Arrow()) * span / track : 0);
    Scroll(scTrack, pos);
  }
  TCustomControl::MouseMove(shift, x, y);
}

void TScrollBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    if (dragging_) Scroll(scPosition, position_);
    dragging_ = false;
    // OnScroll takes its position by reference, so it gets a copy here and position_ changes only
    // through SetParams.
    int pos = position_;
    if (OnScroll) OnScroll(this, scEndScroll, pos);
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

void TScrollBar::DefaultHandler(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE:
      // Keeps dialog navigation from taking the arrow keys before they arrive as WM_KEYDOWN.
      m.Result = DLGC_WANTARROWS;
      return;
    case WM_KEYDOWN: {
      int page = std::max(large_change_, page_size_);
      switch (m.WParam) {
        case VK_LEFT:
        case VK_UP: Scroll(scLineUp, position_ - small_change_); break;
        case VK_RIGHT:
        case VK_DOWN: Scroll(scLineDown, position_ + small_change_); break;
        case VK_PRIOR: Scroll(scPageUp, position_ - page); break;
        case VK_NEXT: Scroll(scPageDown, position_ + page); break;
        case VK_HOME: Scroll(scTop, min_); break;
        case VK_END: Scroll(scBottom, MaxPosition()); break;
        default: break;
      }
      return;
    }
    default:
      TCustomControl::DefaultHandler(m);
  }
}

void TScrollBar::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case CM_ENABLEDCHANGED:
      // Paint shows focus and the enabled state, so each of these needs a redraw; the message
      // still goes on to the base class.
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::Dispatch(m);
}

}  // namespace gui
