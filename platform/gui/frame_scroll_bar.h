// TFrameScrollBar: a scroll bar in a window's frame (WS_VSCROLL or WS_HSCROLL),
// as list boxes and memos show them.  The owner describes its range (Count
// positions, Page of them visible, the first shown at Pos); the bar paints
// arrows, a hatched track and a raised thumb, and answers presses in client
// coordinates of the owner (the bar lies just outside the client area): an arrow
// steps one position, the track a page, and a press on the thumb drags it until
// the button is released, the position following the pointer.
#pragma once

#include "platform/gui/scroll_bar.h"
#include "platform/gui/types.h"
#include "platform/gui/win_control.h"

namespace gui {

// Fills a scroll bar's track with the classic hatch of face and highlight.
void FillScrollTrack(HDC dc, const TRect& track);

struct TFrameScrollRange {
  int Count = 0;  // positions in all
  int Page = 1;   // positions visible at once
  int Pos = 0;    // the first position shown
  int Line = 1;   // positions an arrow moves
  int MaxPos() const { return Count > Page ? Count - Page : 0; }
};

class TFrameScrollBar {
 public:
  explicit TFrameScrollBar(TScrollBarKind kind) : kind_(kind) {}
  TScrollBarKind Kind() const { return kind_; }
  // The bar in the owner's client coordinates.
  TRect BarRect(TWinControl* owner) const;
  // Paints the bar on the owner's window device context.
  void Paint(TWinControl* owner, const TFrameScrollRange& range) const;
  // A left press at client point p.  False when p is not on the bar; else the
  // position to scroll to is in *pos (a thumb press starts dragging).
  bool MouseDown(TWinControl* owner, TPoint p, const TFrameScrollRange& range, int* pos);
  // While dragging: the position under the pointer.  False when not dragging.
  bool MouseMove(TWinControl* owner, TPoint p, const TFrameScrollRange& range, int* pos) const;
  // Ends dragging; true when a drag was under way.
  bool MouseUp();
  bool Dragging() const { return dragging_; }

 private:
  // Along the bar: where the track starts, its length and the thumb's extent.
  struct Geometry {
    int track_start, track_length, thumb_start, thumb_length;
  };
  Geometry Measure(TWinControl* owner, const TFrameScrollRange& range) const;
  int Along(TPoint p) const { return kind_ == sbVertical ? p.Y : p.X; }
  TScrollBarKind kind_;
  bool dragging_ = false;
  int grab_ = 0;  // pointer offset into the thumb when the drag began
};

}  // namespace gui
