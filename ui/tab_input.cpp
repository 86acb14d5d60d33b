// Tab input: clicks, hot tracking and tab hints, keyboard selection,
// accelerators, dragging a tab with the drag-scroll timer, and the placement
// of the scroller.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/gdi_blit.h"
#include "platform/gui/button.h"
#include "platform/gui/window_manager.h"
#include "ui/tab_buttons.h"
#include "ui/tab_control.h"
#include "ui/tab_scroller.h"

namespace ui {

namespace {
// Turns mouse, keyboard and drag input into tab selection, highlighting, scrolling and moving.
// Clicks, arrow keys and accelerators all end in SetTabIndex and report a tab click only once the
// selection is settled. A press is remembered in pressed_tab_, from which a later move starts a
// drag; drag messages then keep the drop marker and the scroll timer up to date. One timer ends
// hot tracking and another scrolls during a drag, both by asking where the cursor is. The close,
// menu and scroll buttons are placed here as well, because they share the end of the tab row.
constexpr std::uintptr_t kHotTrackTimer = 1;
// In milliseconds, and so the longest a tab stays highlighted after the pointer has left the
// control unnoticed.
constexpr unsigned kHotTrackInterval = 60;
}  // namespace

void TVnCustomTabControl::MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  gui::TCustomControl::MouseDown(button, shift, x, y);
  if (button != gui::mbLeft || !(Enabled() || HasState(rtl::csDesigning))) return;
  const int t = TabAtPos(x, y);
  if (t >= 0 && Tab(t).Enabled) {
    // A click on the tab that is already current moves the focus to the control. If the focus
    // cannot be had, the click ends here, with no tab click and pressed_tab_ unchanged.
    if (TabStop() && t == tab_index_ && !HasState(rtl::csDesigning)) {
      if (CanFocus()) SetFocus();
      if (!gui::TCustomControl::Focused()) return;
    }
    SetTabIndex(t);
    // The change may have been refused, so the click is reported only if t really became current.
    if (tab_index_ == t) DoTabClick();
  }
  // Stored even for a disabled tab or -1; MouseMove checks both before it starts a drag.
  pressed_tab_ = t;
}

void TVnCustomTabControl::MouseMove(gui::TShiftState shift, int x, int y) {
  if (!HasState(rtl::csDesigning) && (hot_track_ || tab_hints_)) {
    const int t = TabAtPos(x, y);
    // Only entering a different tab does any work; moves within the hot tab fall through both
    // branches.
    if (t >= 0 && t != hot_tab_) {
      hot_tab_ = t;
      if (hot_track_) {
        hot_track_repaint_ = true;
        const gui::TRect area = TabAreaRect();
        gui::InvalidateRect(this, &area, false);
      }
      if (tab_hints_) {
        if (gui::Application() != nullptr) gui::Application()->CancelHint();
        if (!Tab(t).Hint.empty()) SetHint(Tab(t).Hint);
      }
      // One timer serves the whole visit: moving from tab to tab finds it running and does not
      // start it again.
      if (hot_track_timer_id_ == 0) {
        gui::SetTimer(this, kHotTrackTimer, kHotTrackInterval);
        hot_track_timer_id_ = kHotTrackTimer;
      }
    } else if (t < 0) {
      const bool in = gui::PtInRect(TabAreaRect(), {x, y});
      std::string kept;
      if (tab_hints_) {
        if ((hot_tab_ >= 0 || in) && gui::Application() != nullptr) gui::Application()->CancelHint();
        // EndHotTrack puts saved_hint_ back as the hint. On the empty part of the strip no hint
        // should show, so the saved text is taken out for the call and returned afterwards. With
        // "own" saved, the strip gives an empty hint and the card gives "own" again.
        if (in) kept = std::exchange(saved_hint_, std::string());
      }
      EndHotTrack();
      if (tab_hints_ && in) saved_hint_ = kept;
    }
  }
  gui::TCustomControl::MouseMove(shift, x, y);
  // Needs the left button held and a press that began on an enabled tab. The Dragging test keeps
  // later moves from starting the same drag again.
  if (allow_tab_dragging_ && (shift & gui::ssLeft) && pressed_tab_ >= 0 && pressed_tab_ < TabCount() &&
      Tab(pressed_tab_).Enabled && !gui::Dragging(this))
    gui::BeginDrag(this, false);
}

void TVnCustomTabControl::EndHotTrack() {
  StopHotTrackTimer();
  // With -1 here, coming back to the same tab counts as entering it anew.
  hot_tab_ = -1;
  const gui::TRect area = TabAreaRect();
  gui::InvalidateRect(this, &area, false);
  // The control's own hint comes back (it was only replaced with tab hints on).
  if (tab_hints_) SetHint(saved_hint_);
}

void TVnCustomTabControl::StopHotTrackTimer() {
  // An id of 0 means that no timer is running, so this may be called at any time.
  if (hot_track_timer_id_ == 0) return;
  gui::KillTimer(this, kHotTrackTimer);
  hot_track_timer_id_ = 0;
}

// Asks for the cursor position instead of waiting for a move, since a pointer that jumps to
// another window sends none here. While it is over a tab the timer keeps running.
void TVnCustomTabControl::HotTrackTick() {
  if (hot_track_timer_id_ == 0) return;
  gui::TPoint p;
  gui::GetCursorPos(&p);
  p = ScreenToClient(p);
  if (TabAtPos(p.X, p.Y) < 0) EndHotTrack();
}

// Works out the target tab first and changes the selection once at the end. The base class sees
// the key first and may alter it, as it is passed by reference.
void TVnCustomTabControl::KeyDown(std::uint16_t& key, gui::TShiftState shift) {
  gui::TCustomControl::KeyDown(key, shift);
  const int count = TabCount();
  if (count == 0) return;
  const bool standard = tab_sequence_ == tsStandard;
  int t = tab_index_;
  if (key == gui::VK_HOME || key == gui::VK_END) {
    // Home means the end of the row at the left or top, which depends on side and sequence.
    // Standard tabs at the top give reversed = false, and Home searches from index 0; on the left
    // they run upwards, and Home searches from count - 1.
    const bool reversed = tab_orientation_ == toLeft ? standard : !standard;
    const bool upwards = (key == gui::VK_HOME) != reversed;
    int i = upwards ? 0 : count - 1;
    t = tab_index_;
    for (; i >= 0 && i < count; i += upwards ? 1 : -1) {
      // The current tab also ends the search. If tabs 0 and 1 cannot be selected and 2 is current,
      // Home stops at 2 and nothing changes.
      if (i == tab_index_ || CanChange(i)) {
        t = i;
        break;
      }
    }
  } else if (key == gui::VK_LEFT || key == gui::VK_RIGHT || key == gui::VK_UP || key == gui::VK_DOWN) {
    const bool left_or_up = key == gui::VK_LEFT || key == gui::VK_UP;
    // For standard tabs at the top, Right and Down go to the next index; on the left, Up and Left
    // do. The reverse sequence swaps them.
    const bool next = tab_orientation_ == toLeft ? left_or_up == standard : left_or_up != standard;
    // Each tab is visited at most once, so a strip where nothing may be
    // selected leaves the selection as it is.
    int candidate = tab_index_;
    // Starting from -1, a forward step gives 0 and a backward step gives count - 1, so the keys
    // also work with no current tab.
    for (int step = 0; step < count; ++step) {
      if (next)
        candidate = candidate >= count - 1 ? 0 : candidate + 1;
      else
        candidate = candidate <= 0 ? count - 1 : candidate - 1;
      if (candidate == tab_index_) break;
      if (CanChange(candidate)) {
        t = candidate;
        break;
      }
    }
  }
  if (t != tab_index_) {
    // CanChange has already accepted t, so the flag is up for just this one call to keep the
    // question from being put twice.
    no_ask_change_ = true;
    SetTabIndex(t);
    no_ask_change_ = false;
    DoTabClick();
  }
}

// The first enabled, visible tab with a matching accelerator takes the key, so a later tab with
// the same letter is not reached. The key counts as handled even if the focus or the selection is
// refused.
bool TVnCustomTabControl::DialogChar(char ch) {
  if (!CanFocus()) return false;
  for (int i = 0; i < TabCount(); ++i) {
    const TVnTabData& tab = Tab(i);
    if (!tab.Enabled || !tab.Visible || !gui::IsAccel(ch, tab.Caption)) continue;
    SetFocus();
    if (gui::TCustomControl::Focused()) {
      SetTabIndex(i);
      if (tab_index_ == i) DoTabClick();
    }
    return true;
  }
  return false;
}

// ---- dragging a tab ----

void TVnCustomTabControl::DragOver(gui::TDragMessage kind, const gui::TDragRec& rec, gui::TMessage& m) {
  if (!allow_tab_dragging_ || rec.Source != this) {
    gui::TCustomControl::Dispatch(m);
    return;
  }
  const gui::TPoint p = ScreenToClient(rec.Pos);
  if (kind == gui::dmDragDrop) {
    if (drag_scroll_timer_) drag_scroll_timer_->SetEnabled(false);
    // The marker is erased before the tab moves: exclusive or restores only the pixels it was
    // drawn on, so a repaint in between would leave a stray pattern.
    if (drop_marker_shown_) DrawDropMarker(drop_marker_rect_);
    drop_marker_shown_ = false;
    drag_over_tab_ = -1;
    const int t = TabAtPos(p.X, p.Y);
    if (t != -1) MoveActiveTab(t);
    return;
  }
  const int t = TabAtPos(p.X, p.Y);
  // Off the tabs, including when the pointer leaves the control, the timer is armed with the
  // longer first delay. It has to outlive the leave message, because scrolling happens while the
  // pointer is outside.
  if (t == -1) {
    if (!drag_scroll_timer_) {
      drag_scroll_timer_ = std::make_unique<gui::TTimer>(nullptr);
      drag_scroll_timer_->OnTimer = [this](rtl::TPersistent*) { DragScrollTick(); };
    }
    drag_scroll_timer_->SetInterval(drag_scroll_delay_);
    drag_scroll_timer_->SetEnabled(true);
  }
  const bool accept = t != -1 && t != tab_index_;
  // The marker is touched only when the tab changes, since drawing it again on the same spot would
  // erase it.
  if (t != drag_over_tab_) {
    drag_over_tab_ = t;
    if (drop_marker_shown_) DrawDropMarker(drop_marker_rect_);  // erase it where it was
    drop_marker_shown_ = accept;
    if (accept) {
      drop_marker_rect_ = DropMarkerRect(t);
      DrawDropMarker(drop_marker_rect_);
    }
  }
  if (kind == gui::dmDragLeave) {
    if (drop_marker_shown_) DrawDropMarker(drop_marker_rect_);
    drop_marker_shown_ = false;
    drag_over_tab_ = -1;
  }
  m.Result = accept ? 1 : 0;
}

// A bitmap of the marker's size in the shadow colour with two black
// triangles, combined with the screen by exclusive or: only the shadow part
// changes the screen, which leaves an arrow pointing between the two tabs.
void TVnCustomTabControl::DrawDropMarker(const gui::TRect& rect) {
  const gui::TPoint a = ClientToScreen({rect.Left, rect.Top}), b = ClientToScreen({rect.Right, rect.Bottom});
  const int w = b.X - a.X, h = b.Y - a.Y;
  if (w <= 0 || h <= 0) return;
  gui::TBitmap marker(w, h, gui::pf24bit);
  gui::TCanvas* mc = marker.Canvas();
  mc->Brush()->SetColor(gui::clBtnShadow);
  mc->FillRect({0, 0, w, h});
  mc->Brush()->SetColor(gui::clBlack);
  // Without a pen the triangles get no outline and cover just their filled area.
  mc->Pen()->SetStyle(gui::psClear);
  using P = std::vector<gui::TPoint>;
  switch (tab_orientation_) {
    case toTop:
      mc->Polygon(P{{0, 0}, {8, 8}, {0, 8}});
      mc->Polygon(P{{7, 8}, {15, 0}, {15, 8}});
      break;
    case toLeft:
      mc->Polygon(P{{1, 0}, {8, 0}, {8, 8}});
      mc->Polygon(P{{-1, 15}, {8, 7}, {8, 15}});
      break;
    case toBottom:
      mc->Polygon(P{{-1, 8}, {-1, -1}, {8, -1}});
      mc->Polygon(P{{7, -1}, {15, 0}, {15, 8}});
      break;
    case toRight:
      mc->Polygon(P{{0, 0}, {7, 0}, {0, 7}});
      mc->Polygon(P{{0, 7}, {8, 15}, {0, 15}});
      break;
  }
  gui::HDC screen = gui::GetScreenDC(this);
  gui::BitBlt(screen, a.X, a.Y, w, h, mc->Handle(), 0, 0, gui::SRCINVERT);
  gui::ReleaseDC(nullptr, screen);
}

// The marker measures 15 along the row and 8 across it, and sits on the edge where the dragged tab
// would go in: the near edge if t comes before the current tab, otherwise the far one. With a left
// edge at 50 it spans 42 to 57; with a right edge at 200 it spans 193 to 208.
gui::TRect TVnCustomTabControl::DropMarkerRect(int t) const {
  gui::TRect r = TabClientRect(t);
  // A slanted side moves the marker along the row by half the tab depth.
  const int half = fixed_dimension_ / 2;
  const bool before = tab_sequence_ == tsStandard ? t < tab_index_ : t > tab_index_;
  const bool slant_start = tab_style_ == tsDoubleSlant || tab_style_ == tsBackSlant;
  const bool slant_end = tab_style_ == tsSingleSlant || tab_style_ == tsDoubleSlant;
  const bool square = tab_style_ == tsCutCorner || tab_style_ == tsRoundCorners;
  auto along_x = [&](int first_shift, int end_shift, bool square_shift) {
    if (before) {
      r.Left -= 8, r.Right = r.Left + 15;
      if (slant_start) gui::OffsetRect(r, first_shift, 0);
    } else {
      r.Right += 8, r.Left = r.Right - 15;
      if (slant_end) gui::OffsetRect(r, -end_shift, 0);
      if (square && square_shift) gui::OffsetRect(r, 1, 0);
    }
  };
  switch (tab_orientation_) {
    case toTop:
      r.Top -= 2, r.Bottom = r.Top + 8;
      along_x(half, half, true);
      break;
    case toBottom:
      r.Bottom += 2, r.Top = r.Bottom - 8;
      along_x(half, half, true);
      break;
    case toLeft:
      r.Left -= 2, r.Right = r.Left + 8;
      // Tabs on the left run upwards, so the edge before a tab is its bottom; on the right it is
      // the top.
      if (before) {
        r.Bottom += 8, r.Top = r.Bottom - 15;
        if (slant_start) gui::OffsetRect(r, 0, -half);
        if (square) gui::OffsetRect(r, 0, 1);
      } else {
        r.Top -= 8, r.Bottom = r.Top + 15;
        if (slant_end) gui::OffsetRect(r, 0, half);
      }
      break;
    case toRight:
      r.Right += 3, r.Left = r.Right - 8;
      if (before) {
        r.Top -= 8, r.Bottom = r.Top + 15;
        if (slant_start) gui::OffsetRect(r, 0, half + 1);
      } else {
        r.Bottom += 8, r.Top = r.Bottom - 15;
        if (slant_end) gui::OffsetRect(r, 0, -half);
        if (square) gui::OffsetRect(r, 0, 1);
      }
      break;
  }
  return r;
}

void TVnCustomTabControl::DragScrollTick() {
  // The first tick came after the longer delay; from here on the shorter repeat interval applies.
  drag_scroll_timer_->SetInterval(drag_scroll_interval_);
  // The drag ended somewhere else: the timer has nothing more to do.
  if (!gui::Dragging(this)) {
    drag_scroll_timer_->SetEnabled(false);
    return;
  }
  gui::TPoint p;
  gui::GetCursorPos(&p);
  p = ScreenToClient(p);
  // 1 scrolls forward, -1 back, and 0 means that the pointer is level with the control. On the
  // left, being above it scrolls forward because the tabs run upwards.
  int direction = 0;
  switch (tab_orientation_) {
    case toTop: case toBottom: direction = p.X < 0 ? -1 : p.X > Width() ? 1 : 0; break;
    case toLeft: direction = p.Y < 0 ? 1 : p.Y > Height() ? -1 : 0; break;
    case toRight: direction = p.Y < 0 ? -1 : p.Y > Height() ? 1 : 0; break;
  }
  if (tab_sequence_ == tsReverse) direction = -direction;
  if (direction == 0) return;
  // The timer is stopped before the exception goes on, otherwise the same failure would come back
  // on every tick.
  try {
    ScrollTabs(direction == 1);
  } catch (...) {
    drag_scroll_timer_->SetEnabled(false);
    throw;
  }
}

// ---- the scroller ----

void TVnCustomTabControl::PlaceButtons() {
  if (HasState(rtl::csLoading) || HasState(rtl::csReading)) return;
  const bool horizontal = HorizontalTabs();
  const gui::TRect a = TabAreaRect();
  const int s = ButtonSize();
  // At the top in standard order, with no margin, the last button ends at a.Right - 1 with the
  // shadow and at a.Right + 1 without it.
  const int e = show_shadow_ ? -1 : 1;
  const bool standard = tab_sequence_ == tsStandard;
  // Each control stands at the end of the row, after k pixels taken by the
  // ones placed before it.
  const auto place = [&](gui::TControl* control, int w, int h, int k) {
    int x = 0, y = 0;
    switch (tab_orientation_) {
      case toTop:
        x = standard ? a.Right - w + e - margin_ - k : a.Left + margin_ + k, y = a.Bottom - h - 2;
        break;
      case toLeft:
        x = a.Right - w - 2, y = standard ? a.Top + margin_ + k : a.Bottom - h + 1 - margin_ - k;
        break;
      case toBottom:
        x = standard ? a.Right - w + 1 - margin_ - k : a.Left + margin_ + k, y = a.Top + 2;
        break;
      case toRight:
        x = a.Left + 2, y = standard ? a.Bottom - h + 1 - margin_ - k : a.Top + margin_ + k;
        break;
    }
    control->SetBounds(x, y, w, h);
    control->SetVisible(true);
    control->Invalidate();
  };
  // Each button takes its own size plus a gap of 2, and the sum is passed on as k: close at 0,
  // menu at c, scroller at c + m.
  const int c = show_close_button_ ? CloseButtonSize() + 2 : 0;
  const int m = show_menu_button_ ? MenuButtonSize() + 2 : 0;
  if (show_close_button_ && close_button_ != nullptr) place(close_button_, s, s, 0);
  if (show_menu_button_ && menu_button_ != nullptr) place(menu_button_, s, s, c);
  if (!scroller_needed_) {
    // An unneeded scroller is kept for later and moved wholly above and to the left of the
    // control: one 33 wide goes to x = -34.
    if (scroller_ != nullptr) scroller_->SetBounds(-scroller_->Width() - 1, -scroller_->Height() - 1,
                                                   scroller_->Width(), scroller_->Height());
    return;
  }
  if (scroller_ == nullptr) {
    scroller_ = new TVnTabScroller(this);
    scroller_->SetParent(this);
    scroller_->SetFrameColor(LineColor());
    // The direction is worked out at each click, so a later change of side or sequence needs no
    // new handlers.
    scroller_->OnUpRightClick = [this](rtl::TPersistent*) { ScrollTabs(UpRightScrollsForward()); };
    scroller_->OnDownLeftClick = [this](rtl::TPersistent*) { ScrollTabs(!UpRightScrollsForward()); };
  }
  scroller_->SetOrientation(horizontal ? orHorizontal : orVertical);
  place(scroller_, horizontal ? 2 * s - 1 : s, horizontal ? s : 2 * s - 1, c + m);
}

// On the right, standard tabs run downwards, so the up half scrolls back there; on the other sides
// up or right leads to higher indices.
bool TVnCustomTabControl::UpRightScrollsForward() const {
  return tab_orientation_ == toRight ? tab_sequence_ == tsReverse : tab_sequence_ == tsStandard;
}

}  // namespace ui
