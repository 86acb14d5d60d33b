/*
 * Holds the state of the tab strip: selection, scroll position, settings, and the window messages
 * that drive them. Setters that affect geometry only mark the layout dirty; UpdateLayout later
 * recomputes the tab rectangles, decides whether the row must scroll, and moves the selection if
 * its tab can no longer be selected. SetTabIndex is the common path for selection changes: it asks
 * CanChange, brings the tab into view and then fires the change events. Tab rectangles are current
 * only after UpdateLayout, so the scrolling code relies on it having run.
 */
#include "ui/tab_control.h"

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/window_manager.h"
#include "ui/color_math.h"
#include "ui/font_helpers.h"
#include "ui/tab_buttons.h"
#include "ui/tab_scroller.h"

namespace ui {

void TVnTabData::Assign(const TVnTabData& o) {
  Caption = o.Caption;
  DisabledIndex = o.DisabledIndex;
  ImageIndex = o.ImageIndex;
  Color = o.Color;
  Enabled = o.Enabled;
  Visible = o.Visible;
  Hint = o.Hint;
}

TVnCustomTabControl::TVnCustomTabControl(rtl::TComponent* owner) : gui::TCustomControl(owner) {
  StoreBounds(Left(), Top(), 300, 100);
  offscreen_.SetSize(300, 100);
  SetControlStyle(gui::csAcceptsControls | gui::csCaptureMouse | gui::csClickEvents | gui::csDoubleClicks);
  SetTabStop(true);
  work_font_.Assign(Font());
  // A change inside the image list only repaints; replacing the list in SetImages redoes the
  // layout.
  image_change_link_.OnChange = [this](rtl::TPersistent*) { RepaintTabs(); };
}

TVnCustomTabControl::~TVnCustomTabControl() {
  StopHotTrackTimer();
  // The link is a member of this control, so the list must drop it before the control's memory
  // goes away.
  if (images_ != nullptr) images_->UnRegisterChanges(&image_change_link_);
}

// ---- selection ----

int TVnCustomTabControl::FirstVisibleTab() const {
  for (int i = 0; i < TabCount(); ++i)
    if (Tab(i).Visible) return i;
  return -1;
}

int TVnCustomTabControl::LastVisibleTab() const {
  for (int i = TabCount() - 1; i >= 0; --i)
    if (Tab(i).Visible) return i;
  return -1;
}

bool TVnCustomTabControl::CanChange(int index) {
  // Tab() does no range check, so index must be valid whenever there are tabs. A hidden tab is
  // refused even in the designer, where a disabled one is accepted.
  bool allow = TabCount() > 0 && Tab(index).Visible && (Tab(index).Enabled || HasState(rtl::csDesigning));
  // OnChanging is asked only about a real move; the tab already selected is judged by its flags
  // alone. allow enters as true, so without a handler the change goes ahead.
  if (allow && index != tab_index_) DoChanging(index, allow);
  return allow;
}

void TVnCustomTabControl::SetTabIndex(int v) {
  // While the control is being loaded, the tabs may not exist yet, so the index is stored
  // unchecked; Loaded passes it through here again.
  if (HasState(rtl::csLoading) || HasState(rtl::csReading)) {
    tab_index_ = v;
    return;
  }
  if (v < 0 || v >= TabCount()) {
    // Clearing the selection asks no OnChanging and fires no OnChange.
    tab_index_ = -1;
    RepaintTabs();
  } else {
    const int old = tab_index_;
    const bool allowed = v == old || no_ask_change_ || CanChange(v);
    if (allowed) {
      tab_index_ = v;
      bool scrolled = false;
      if (!scroller_needed_) {
        RotateRows(v);
      } else if (v < first_tab_) {
        first_tab_ = v;
        RepaintTabs();
      } else {
        // Scrolls forward one tab at a time until the selected tab fits. With first_tab_ 2 and tab
        // 6 selected, it stops at the first of 3, 4, 5 or 6 that shows tab 6 in full. The bound at
        // tab_index_ ends the loop for a tab longer than the whole stretch.
        while (tab_index_ > first_tab_ && !FullyShown(tab_index_)) {
          ++first_tab_;
          scrolled = true;
        }
      }
      if (scrolled || tab_index_ != old) {
        RepaintTabs();
        if (scroller_ != nullptr) scroller_->Invalidate();
        // Selecting the same tab again may scroll the row but fires no events. Handlers run after
        // tab_index_ is set, so they read the new index.
        if (tab_index_ != old) {
          Change();
          DoPageChange();
        }
      }
    }
  }
  if (show_close_button_ && close_button_ != nullptr) close_button_->Invalidate();
  if (show_menu_button_ && menu_button_ != nullptr) menu_button_->Invalidate();
}

void TVnCustomTabControl::SetLayoutDirty(bool v) {
  // Several setting changes before a paint share one layout, since only the first marks it dirty
  // and asks for a repaint.
  if (layout_dirty_ == v) return;
  layout_dirty_ = v;
  if (v) RepaintTabs();
}

void TVnCustomTabControl::RepaintTabs() {
  hot_track_repaint_ = false;
  Invalidate();
}

bool TVnCustomTabControl::FullyShown(int index) {
  if (index < 0 || index >= TabCount() || !Tab(index).Visible) return false;
  return ShownStretch().Holds(Tab(index).Rect);
}

TVnCustomTabControl::TShownStretch TVnCustomTabControl::ShownStretch() {
  // Without the scroller the whole row counts as shown, so FullyShown is true for each visible tab
  // and ScrollTabs has nothing to do while there is one.
  if (!scroller_needed_) return {true, 0, 0, true};
  // Takes the two scroller arrows, both margins and the close and menu buttons off the row.
  const int available = TabAreaLength() - 2 * ButtonSize() - 2 * margin_ - ButtonReserve();
  return {false, available, ScrollOffset(), tab_sequence_ == tsStandard};
}

bool TVnCustomTabControl::TShownStretch::Holds(const gui::TRect& r) const {
  if (all) return true;
  // With offset 50 and 200 available, a tab from 60 to 240 is held (240 - 50 = 190), but one
  // ending at 260 is not (210).
  if (standard) return r.Left >= offset && available >= r.Right - offset;
  // A reversed row is measured back from offset: at offset 300 with 200 available, a tab from 120
  // to 290 is held (300 - 120 = 180), but one starting at 80 is not (220).
  return offset >= r.Right && available >= offset - r.Left;
}

// Room kept at the end of the row for the close and menu buttons.
int TVnCustomTabControl::ButtonReserve() {
  // Each button shown takes its size plus a 2 pixel gap: two buttons of 14 reserve 32.
  int reserve = 0;
  if (show_close_button_) reserve += CloseButtonSize() + 2;
  if (show_menu_button_) reserve += MenuButtonSize() + 2;
  return reserve;
}

void TVnCustomTabControl::ScrollTabs(bool forward) {
  const int saved = first_tab_;
  const int count = TabCount();
  // Stops scrolling forward once the last visible tab is fully shown, so the row does not run on
  // into empty space.
  if (forward && first_tab_ < count - 1 && !FullyShown(LastVisibleTab())) {
    // Hidden tabs are stepped over because FullyShown is false for them. If no tab qualifies,
    // first_tab_ runs off the end and the saved value is put back.
    do {
      ++first_tab_;
    } while (first_tab_ < count && !FullyShown(first_tab_));
    if (first_tab_ == count)
      first_tab_ = saved;
    else
      RepaintTabs();
  } else if (!forward && first_tab_ > 0 && !FullyShown(FirstVisibleTab())) {
    do {
      --first_tab_;
    } while (first_tab_ >= 0 && !FullyShown(first_tab_));
    if (first_tab_ < 0)
      first_tab_ = saved;
    else
      RepaintTabs();
  }
}

void TVnCustomTabControl::UpdateLayout() {
  if (!layout_dirty_) return;
  // Cleared before the work starts, so that a change made by an event handler further down marks
  // the layout dirty again instead of being lost.
  SetLayoutDirty(false);
  CalcTabLayout();
  // Cached regions were built from the old rectangles.
  region_cache_.Clear();
  const int old = first_tab_;
  const int first = FirstVisibleTab();
  const int count = TabCount();
  scroller_needed_ = false;
  if (!multi_line_ && first >= 0) {
    const int length = TabAreaLength() - 2 * margin_ - ButtonReserve();
    // Picks the tab at the far end of the row: the last visible one, or the first when the
    // sequence is reversed. With a length of 300 and an edge at 320, the scroller is needed. Its
    // arrows are not subtracted here, only in ShownStretch once it is known to be needed.
    const gui::TRect& edge = Tab(tab_sequence_ == tsStandard ? LastVisibleTab() : first).Rect;
    scroller_needed_ = length < edge.Right;
  }
  if (scroller_needed_) {
    while (first_tab_ >= 0 && first_tab_ < count && !FullyShown(first_tab_)) ++first_tab_;
    if (first_tab_ >= count) {
      // Nothing from the old first tab onward fits, so the search goes back from the tab before
      // it; if that fails too, the first visible tab is used.
      first_tab_ = old - 1;
      while (first_tab_ >= 0 && !FullyShown(first_tab_)) --first_tab_;
    }
    if (first_tab_ < 0) first_tab_ = first;
  } else {
    first_tab_ = first;
  }
  // Keep the selection on a tab that may be selected: the next one after it,
  // else the nearest one before it.
  int t = first < 0 ? -1 : std::max(tab_index_, -1);
  int result = -1;
  if (t >= 0) {
    while (t < count && !CanChange(t)) ++t;
    if (t < count) {
      result = t;
    } else {
      for (t = tab_index_ == count ? tab_index_ - 1 : tab_index_; t >= 0; --t)
        if (CanChange(t)) break;
      result = t;
    }
  }
  // The loops above have already asked about this tab; the flag keeps SetTabIndex from asking
  // OnChanging a second time.
  if (result != tab_index_) no_ask_change_ = true;
  // Also called when the selection stays the same, to scroll its tab into view or rotate its row
  // into place.
  if (result != -1) SetTabIndex(result);
  no_ask_change_ = false;
  // Pages are realigned only if the display area moved since AlignControls last recorded it.
  if (DisplayRect() != last_display_rect_) Realign();
}

void TVnCustomTabControl::CloseCurrent() {
  // With no selection OnClose is not asked at all.
  if (tab_index_ != -1 && DoClose()) CloseActiveTab();
}

// ---- settings ----

void TVnCustomTabControl::SetAlignTabs(bool v) {
  if (align_tabs_ == v) return;
  align_tabs_ = v;
  if (multi_line_) TabsChanged();
}

void TVnCustomTabControl::SetBackgroundColor(gui::TColor v) {
  if (background_color_ == v) return;
  background_color_ = v;
  // A colour set directly ends the link to the parent's colour; the CM_PARENTCOLORCHANGED case in
  // Dispatch sets the flag again after calling this.
  parent_background_color_ = false;
  RepaintTabs();
}

void TVnCustomTabControl::SetParentBackgroundColor(bool v) {
  if (parent_background_color_ == v) return;
  parent_background_color_ = v;
  // Sends the message to this control itself, so that Dispatch takes over the parent's colour at
  // once.
  if (Parent() != nullptr) Perform(gui::CM_PARENTCOLORCHANGED, 0, 0);
}

void TVnCustomTabControl::SetCutCornerSize(int v) {
  if (v < 0 || cut_corner_size_ == v) return;
  cut_corner_size_ = v;
  if (tab_style_ == tsCutCorner) TabsChanged();
}

void TVnCustomTabControl::SetFlatColor(gui::TColor v) {
  if (flat_color_ == v) return;
  flat_color_ = v;
  PassFrameColor();
  RepaintTabs();
}

void TVnCustomTabControl::SetFlatColorAdjustment(int v) {
  if (flat_color_adjustment_ == v) return;
  flat_color_adjustment_ = v;
  PassFrameColor();
  RepaintTabs();
}

void TVnCustomTabControl::PassFrameColor() {
  if (scroller_ != nullptr) scroller_->SetFrameColor(LineColor());
  if (close_button_ != nullptr) close_button_->SetFrameColor(LineColor());
  if (menu_button_ != nullptr) menu_button_->SetFrameColor(LineColor());
}

gui::TColor TVnCustomTabControl::LineColor() const { return ShiftColorLuminance(flat_color_, flat_color_adjustment_); }

void TVnCustomTabControl::SetHotTrack(bool v) {
  if (hot_track_ == v) return;
  // Hot tracking and tab hints share one timer, so it stops only when both are off.
  if (!v && !tab_hints_) StopHotTrackTimer();
  hot_track_ = v;
}

void TVnCustomTabControl::SetTabHints(bool v) {
  if (tab_hints_ == v) return;
  if (!v && !hot_track_) StopHotTrackTimer();
  tab_hints_ = v;
}

void TVnCustomTabControl::SetImages(gui::TImageList* v) {
  if (images_ == v) return;
  if (images_ != nullptr) images_->UnRegisterChanges(&image_change_link_);
  images_ = v;
  if (images_ != nullptr) {
    images_->RegisterChanges(&image_change_link_);
    // Makes the list report its destruction to Notification, which then drops the pointer.
    images_->FreeNotification(this);
  }
  TabsChanged();
}

void TVnCustomTabControl::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  gui::TCustomControl::Notification(component, operation);
  if (operation == rtl::opRemove && component == images_) {
    images_ = nullptr;
    TabsChanged();
  }
}

void TVnCustomTabControl::SetShowCloseButton(bool v) {
  if (show_close_button_ == v) return;
  show_close_button_ = v;
  // The button is created on first use and only hidden afterwards. It needs the line colour now,
  // because PassFrameColor skips buttons that do not exist yet.
  if (close_button_ == nullptr && v) {
    close_button_ = new TVnTabCloseButton(this);
    close_button_->SetParent(this);
    close_button_->SetFrameColor(LineColor());
    close_button_->OnClose = [this](rtl::TPersistent*) { CloseCurrent(); };
  }
  if (close_button_ != nullptr) close_button_->SetVisible(v);
  TabsChanged();
  // Needed as well, because TabsChanged asks for no repaint when the layout is already dirty.
  RepaintTabs();
}

void TVnCustomTabControl::SetShowMenuButton(bool v) {
  if (show_menu_button_ == v) return;
  show_menu_button_ = v;
  if (menu_button_ == nullptr && v) {
    menu_button_ = new TVnTabMenuButton(this);
    menu_button_->SetParent(this);
    menu_button_->SetFrameColor(LineColor());
  }
  if (menu_button_ != nullptr) menu_button_->SetVisible(v);
  TabsChanged();
  RepaintTabs();
}

void TVnCustomTabControl::SetShowFocusRect(bool v) {
  if (show_focus_rect_ == v) return;
  show_focus_rect_ = v;
  Invalidate();
}

void TVnCustomTabControl::SetShowFullFrame(bool v) {
  if (show_full_frame_ == v) return;
  show_full_frame_ = v;
  // The shadow needs the full frame: turning the frame off drops the shadow, and
  // SetShowShadow(true) turns the frame back on.
  if (!v) show_shadow_ = false;
  TabsChanged();
}

void TVnCustomTabControl::SetShowShadow(bool v) {
  if (show_shadow_ == v) return;
  show_shadow_ = v;
  if (v) show_full_frame_ = true;
  TabsChanged();
  RepaintTabs();
}

void TVnCustomTabControl::SetTextOrientation(TOrientation v) {
  if (text_orientation_ == v) return;
  text_orientation_ = v;
  // Rotated text needs a scalable font, so a font that is not TrueType is replaced. During loading
  // this is left to Loaded.
  if (!HasState(rtl::csLoading) && !FontIsTrueType(Font())) Font()->SetName("Verdana");
  TabsChanged();
}

void TVnCustomTabControl::SetTabColors(const TVnTabColors& v) {
  tab_colors_ = v;
  RepaintTabs();
}

void TVnCustomTabControl::SetTextColors(const TVnTextColors& v) {
  text_colors_ = v;
  RepaintTabs();
}

void TVnCustomTabControl::SetTabOrientation(TVnTabOrientation v) {
  if (tab_orientation_ == v) return;
  tab_orientation_ = v;
  if (!HasState(rtl::csLoading) && !HasState(rtl::csReading)) TabsChanged();
}

void TVnCustomTabControl::SetRegionCacheCapacity(int v) {
  // A capacity of 0 or below -1 is ignored, and the present positive capacity is not set again.
  if (v == -1 || (v > 0 && v != region_cache_.Capacity())) region_cache_.SetCapacity(v);
}

// ---- events ----

void TVnCustomTabControl::DoChanging(int index, bool& allow) {
  if (OnChanging) OnChanging(this, index, allow);
}
void TVnCustomTabControl::DoGetTextColor(int index, TVnTextStyle style, gui::TColor& color, bool& handled) {
  if (OnGetTextColor) OnGetTextColor(this, index, style, color, handled);
}
void TVnCustomTabControl::DoTabClick() {
  if (OnTabClick) OnTabClick(this);
}
void TVnCustomTabControl::DoPaintBackground(gui::TCanvas* canvas, const gui::TRect& rect, bool& handled) {
  if (OnPaintBackground) OnPaintBackground(this, canvas, rect, handled);
}
void TVnCustomTabControl::DoPaintCardBackground(gui::TCanvas* canvas, int row, const gui::TRect& rect,
                                                bool& handled) {
  if (OnPaintCardBackground) OnPaintCardBackground(this, canvas, row, rect, handled);
}
void TVnCustomTabControl::DoPaintTabBackground(gui::TCanvas* canvas, int index, const gui::TRect& rect,
                                               bool& handled) {
  if (OnPaintTabBackground) OnPaintTabBackground(this, canvas, index, rect, handled);
}
void TVnCustomTabControl::Change() {
  if (OnChange) OnChange(this);
}
void TVnCustomTabControl::DoTabOrderChange(int old_index, int new_index) {
  if (OnTabOrderChange) OnTabOrderChange(this, old_index, new_index);
}
void TVnCustomTabControl::DoPageChange() {
  if (OnPageChange) OnPageChange(this);
}
bool TVnCustomTabControl::DoClose() {
  // Starts as false, so without an OnClose handler nothing is closed.
  bool allow = false;
  if (OnClose) OnClose(this, allow);
  return allow;
}

// ---- window ----

void TVnCustomTabControl::Loaded() {
  gui::TCustomControl::Loaded();
  saved_hint_ = Hint();
  SetLayoutDirty(true);
  if (text_orientation_ == orVertical && !FontIsTrueType(Font())) Font()->SetName("Verdana");
  SetTabIndex(tab_index_);
}

void TVnCustomTabControl::AlignControls(gui::TControl* control, gui::TRect& rect) {
  PlaceButtons();
  // Aligned children get only the display area, not the tab strip. The rectangle is recorded so
  // that UpdateLayout can tell when it has moved.
  rect = DisplayRect();
  last_display_rect_ = rect;
  gui::TCustomControl::AlignControls(control, rect);
}

void TVnCustomTabControl::AdjustClientRect(gui::TRect& rect) const {
  rect = DisplayRect();
  gui::TCustomControl::AdjustClientRect(rect);
}

void TVnCustomTabControl::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    case gui::WM_ERASEBKGND:
      // Reports the background as erased, which avoids flicker before the paint covers it.
      m.Result = 1;
      return;
    case gui::WM_PAINT:
      // The layout may move the pages; they move before the paint takes its
      // clip, so the strip they covered is drawn too.
      if (layout_dirty_) {
        UpdateLayout();
        Invalidate();
      }
      break;
    case gui::WM_SIZE:
      // The base class handles the new size first, then the tabs are marked for a new layout.
      gui::TCustomControl::Dispatch(m);
      TabsChanged();
      return;
    case gui::WM_SETFOCUS:
    case gui::WM_KILLFOCUS:
      RepaintTabs();
      break;
    case gui::CM_FONTCHANGED:
      work_font_.Assign(Font());
      TabsChanged();
      break;
    case gui::CM_PARENTCOLORCHANGED:
      gui::TCustomControl::Dispatch(m);
      if (parent_background_color_ && Parent() != nullptr) {
        SetBackgroundColor(Parent()->Color());
        // SetBackgroundColor has just cleared the flag; without this line the control would follow
        // only one change of the parent's colour.
        parent_background_color_ = true;
      }
      return;
    case gui::CM_COLORCHANGED:
      if (use_colored_tabs_) {
        NotifyControls(gui::CM_PARENTCOLORCHANGED);
      } else {
        gui::TCustomControl::Dispatch(m);
        RepaintTabs();
      }
      return;
    case gui::WM_GETDLGCODE:
      // Tells the dialog manager to leave the arrow keys to this control, which uses them to move
      // the selection.
      m.Result = gui::DLGC_WANTARROWS;
      return;
    case gui::WM_TIMER:
      HotTrackTick();
      return;
    case gui::CM_DIALOGCHAR:
      if (DialogChar(static_cast<char>(m.WParam))) {
        // A nonzero result marks the character as handled; an unmatched one goes on to the base
        // class.
        m.Result = 1;
        return;
      }
      break;
    case gui::CM_DRAG:
      DragOver(static_cast<gui::TDragMessage>(m.WParam), *reinterpret_cast<const gui::TDragRec*>(m.LParam), m);
      return;
    default:
      break;
  }
  gui::TCustomControl::Dispatch(m);
}

}  // namespace ui
