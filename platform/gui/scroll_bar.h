// TScrollBar: the classic scroll bar control.  Position runs from Min to
// Max - PageSize + 1 (Max when PageSize is 0); the arrows move it by
// SmallChange, a click on the track by LargeChange, dragging the thumb tracks
// it, and the arrow, Page and Home/End keys work when it has the focus.  Each
// move calls OnScroll (which may change the position) and, when the position
// changed, OnChange.
#pragma once

#include <functional>

#include "platform/gui/custom_control.h"

namespace gui {

enum TScrollBarKind { sbHorizontal, sbVertical };
// Scroll commands of WM_VSCROLL, WM_HSCROLL and EM_SCROLL.
enum : unsigned { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
                  SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8 };
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
using TScrollEvent = std::function<void(TObject*, TScrollCode, int& pos)>;

class TScrollBar : public TCustomControl {
 public:
  explicit TScrollBar(rtl::TComponent* owner);
  std::string ClassName() const override { return "TScrollBar"; }
  TScrollBarKind Kind() const { return kind_; }
  void SetKind(TScrollBarKind k);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetPosition(int p);
  void SetParams(int position, int min, int max);
  int SmallChange() const { return small_change_; }
  void SetSmallChange(int v) { small_change_ = v; }
  int LargeChange() const { return large_change_; }
  void SetLargeChange(int v) { large_change_ = v; }
  int PageSize() const { return page_size_; }
  void SetPageSize(int v);
  TNotifyEvent OnChange;
  TScrollEvent OnScroll;
  void Dispatch(TMessage& m) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void DefaultHandler(TMessage& m) override;

 private:
  int MaxPosition() const { return page_size_ > 0 ? max_ - page_size_ + 1 : max_; }
  // Geometry along the bar: arrow size, track and thumb.
  int Length() const { return kind_ == sbHorizontal ? Width() : Height(); }
  int Arrow() const;
  void Thumb(int& start, int& size) const;
  void Scroll(TScrollCode code, int pos);
  TScrollBarKind kind_ = sbHorizontal;
  int min_ = 0, max_ = 100, position_ = 0;
  int small_change_ = 1, large_change_ = 1, page_size_ = 0;
  bool dragging_ = false;
  int drag_offset_ = 0;
};

}  // namespace gui
