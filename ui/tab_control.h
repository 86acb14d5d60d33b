// TVnCustomTabControl: a strip of tabs along one edge of the control and the
// card they belong to.
//
// The tabs are an ordered list of entries (caption, colour, hint, image,
// enabled, visible).  TabIndex selects one: a new index is asked of
// OnChanging (through CanChange: visible, enabled, not refused) and then fires
// OnChange and OnPageChange; an index out of range clears the selection.
// Geometry is computed in tab space, where tabs stand on a horizontal baseline
// read from the start of the row, and mapped to the real orientation and
// sequence when painting and hit-testing (tab_layout.cpp).  One row that does
// not fit scrolls (FirstTab; the scroller's two arrows); MultiLine stacks rows
// and turns them so that the selected row touches the card.
// Input (tab_input.cpp): a left press selects the tab under it (OnTabClick);
// arrows, Home and End move the selection to the next tab that may be
// selected, visiting each tab at most once; hot tracking follows the mouse and
// ends on a 60 ms tick once the pointer is over no tab; a dragged tab moves the
// active tab where it is dropped, scrolling the row while the pointer is held
// beyond its ends (after 400 ms, then every 300 ms, until the drag ends).
// Painting: tab_paint.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/custom_control.h"
#include "platform/gui/drag_drop.h"
#include "platform/gui/font.h"
#include "platform/gui/image_list.h"
#include "platform/gui/timer.h"
#include "ui/frame_types.h"
#include "ui/tab_region_cache.h"

namespace ui {

enum TVnTabStyle { tsSingleSlant, tsDoubleSlant, tsCutCorner, tsRoundCorners, tsBackSlant };
enum TVnTabOrientation { toTop, toLeft, toBottom, toRight };
enum TVnTabSequence { tsStandard, tsReverse };
enum TVnImagePosition { ipLeft, ipTop, ipRight, ipBottom, ipBack, ipStretch };
enum TVnHorizontalAlignment { haLeft, haCenter, haRight };
enum TVnVerticalAlignment { vaTop, vaCenter, vaBottom };
enum TVnTextStyle { tsHotTrack, tsSelected, tsUnselected, tsDisabledHighlight, tsDisabledShadow };
enum TVnTabHotTrackStyle { htsTab, htsText };

// One tab.
struct TVnTabData {
  std::string Caption;
  gui::TColor Color = gui::clBtnFace;
  int DisabledIndex = -1;
  bool Enabled = true;
  std::string Hint;
  int ImageIndex = -1;
  gui::TRect Rect{};  // in tab space, written by the layout
  bool Visible = true;
  int Row = 0;  // 0 is the row touching the card
  // Copies everything but Rect and Row.
  void Assign(const TVnTabData& other);
};

struct TVnTabColors {
  gui::TColor HighlightBar = gui::clHighlight;
  gui::TColor Shadow = gui::clBtnFace;
  gui::TColor Unselected = gui::clWindow;
};

struct TVnTextColors {
  gui::TColor DisabledHighlight = gui::clBtnHighlight;
  gui::TColor DisabledShadow = gui::clBtnShadow;
  gui::TColor Selected = gui::clBtnText;
  gui::TColor Unselected = gui::clBtnText;
};

class TVnTabScroller;
class TVnTabCloseButton;
class TVnTabMenuButton;

using TVnTabChangingEvent = std::function<void(rtl::TPersistent*, int new_index, bool& allow)>;
using TVnTabCloseEvent = std::function<void(rtl::TPersistent*, bool& allow_close)>;
using TVnGetTextColorEvent =
    std::function<void(rtl::TPersistent*, int tab_index, TVnTextStyle style, gui::TColor& color, bool& handled)>;
using TVnPaintBackgroundEvent = std::function<void(rtl::TPersistent*, gui::TCanvas*, gui::TRect, bool& handled)>;
using TVnPaintCardBackgroundEvent =
    std::function<void(rtl::TPersistent*, gui::TCanvas*, int row, gui::TRect, bool& handled)>;
using TVnPaintTabBackgroundEvent =
    std::function<void(rtl::TPersistent*, gui::TCanvas*, int tab_index, gui::TRect, bool& handled)>;
using TVnTabOrderChangeEvent = std::function<void(rtl::TPersistent*, int old_index, int new_index)>;

class TVnCustomTabControl : public gui::TCustomControl {
 public:
  explicit TVnCustomTabControl(rtl::TComponent* owner);
  ~TVnCustomTabControl() override;
  std::string ClassName() const override { return "TVnCustomTabControl"; }

  // ---- tabs and selection ----
  std::vector<std::unique_ptr<TVnTabData>>& Tabs() { return tabs_; }
  int TabCount() const { return static_cast<int>(tabs_.size()); }
  const TVnTabData& Tab(int i) const { return *tabs_[static_cast<size_t>(i)]; }
  int TabIndex() const { return tab_index_; }
  void SetTabIndex(int v);
  int FirstTab() const { return first_tab_; }
  int HotTab() const { return hot_tab_; }
  int RowCount() const { return row_count_; }
  bool ScrollerNeeded() const { return scroller_needed_; }
  bool LayoutDirty() const { return layout_dirty_; }
  int FirstVisibleTab() const;
  int LastVisibleTab() const;
  bool CanChange(int index);
  bool FullyShown(int index);
  void ScrollTabs(bool forward);
  virtual void TabsChanged() { SetLayoutDirty(true); }
  virtual void SetLayoutDirty(bool v);
  virtual void RepaintTabs();
  // Runs the layout now when it is dirty (every paint does this first).
  void UpdateLayout();

  // ---- geometry (tab_layout.cpp) ----
  int FixedDimension() const { return fixed_dimension_; }
  void SetFixedDimension(int v) { fixed_dimension_ = v; }
  void CalcTabLayout();
  int TabAtPos(int x, int y);
  gui::TRect TabAreaRect() const;
  int TabAreaLength() const;
  int TabAreaDepth() const;
  gui::TRect CardRect(int row) const;
  gui::TRect DisplayRect() const;
  gui::TRect TabClientRect(int index) const;
  gui::TRect TabSpaceRect(int index) const;
  gui::TPoint TabToClient(gui::TPoint p) const;
  int ScrollOffset() const;
  int ButtonSize();
  int CloseButtonSize();
  int MenuButtonSize();
  gui::TSize TextExtent(const std::string& text, bool horizontal);
  int TabOverlapOf(int thickness) const;
  bool HorizontalTabs() const { return tab_orientation_ == toTop || tab_orientation_ == toBottom; }
  gui::TRect ClientBounds() const;
  gui::HRGN RegionOfTab(int index, const gui::TRect& client_rect);
  std::vector<gui::TPoint> TabShapePoints(int index) const;
  TVnTabRegionCache& RegionCache() { return region_cache_; }
  // The bitmap every paint draws into before one copy reaches the control.
  const gui::TBitmap& OffscreenBitmap() const { return offscreen_; }

  // ---- settings ----
  bool AlignTabs() const { return align_tabs_; }
  void SetAlignTabs(bool v);
  bool AllowTabDragging() const { return allow_tab_dragging_; }
  void SetAllowTabDragging(bool v) { allow_tab_dragging_ = v; }
  gui::TColor BackgroundColor() const { return background_color_; }
  void SetBackgroundColor(gui::TColor v);
  bool ParentBackgroundColor() const { return parent_background_color_; }
  void SetParentBackgroundColor(bool v);
  bool BoldCurrentTab() const { return bold_current_tab_; }
  void SetBoldCurrentTab(bool v) { SetLayoutField(bold_current_tab_, v); }
  bool UseColoredTabs() const { return use_colored_tabs_; }
  virtual void SetUseColoredTabs(bool v) { SetRepaintField(use_colored_tabs_, v); }
  int CutCornerSize() const { return cut_corner_size_; }
  void SetCutCornerSize(int v);
  gui::TColor FlatColor() const { return flat_color_; }
  void SetFlatColor(gui::TColor v);
  int FlatColorAdjustment() const { return flat_color_adjustment_; }
  void SetFlatColorAdjustment(int v);
  TVnHorizontalAlignment ImageAlignment() const { return image_alignment_; }
  void SetImageAlignment(TVnHorizontalAlignment v) { SetLayoutField(image_alignment_, v); }
  int ImageMargin() const { return image_margin_; }
  void SetImageMargin(int v) { if (v >= 0) SetLayoutField(image_margin_, v); }
  TVnImagePosition ImagePosition() const { return image_position_; }
  void SetImagePosition(TVnImagePosition v) { SetLayoutField(image_position_, v); }
  TVnVerticalAlignment ImageAlignmentVertical() const { return image_alignment_vertical_; }
  void SetImageAlignmentVertical(TVnVerticalAlignment v) { SetLayoutField(image_alignment_vertical_, v); }
  bool HotTrack() const { return hot_track_; }
  void SetHotTrack(bool v);
  gui::TColor HotTrackColor() const { return hot_track_color_; }
  void SetHotTrackColor(gui::TColor v) { SetRepaintField(hot_track_color_, v); }
  TVnHotTrackColorType HotTrackColorType() const { return hot_track_color_type_; }
  void SetHotTrackColorType(TVnHotTrackColorType v) { SetRepaintField(hot_track_color_type_, v); }
  TVnTabHotTrackStyle HotTrackStyle() const { return hot_track_style_; }
  void SetHotTrackStyle(TVnTabHotTrackStyle v) { SetRepaintField(hot_track_style_, v); }
  gui::TImageList* Images() const { return images_; }
  void SetImages(gui::TImageList* v);
  int Margin() const { return margin_; }
  void SetMargin(int v) { if (v >= 0) SetLayoutField(margin_, v); }
  bool MultiLine() const { return multi_line_; }
  void SetMultiLine(bool v) { SetLayoutField(multi_line_, v); }
  int RowIndent() const { return row_indent_; }
  void SetRowIndent(int v) { if (v >= 0) SetLayoutField(row_indent_, v); }
  int RowOverlap() const { return row_overlap_; }
  void SetRowOverlap(int v) { if (v >= 0) SetLayoutField(row_overlap_, v); }
  bool ShowCard() const { return show_card_; }
  void SetShowCard(bool v) { SetLayoutField(show_card_, v); }
  bool ShowCardFrame() const { return show_card_frame_; }
  void SetShowCardFrame(bool v) { SetLayoutField(show_card_frame_, v); }
  bool ShowCloseButton() const { return show_close_button_; }
  void SetShowCloseButton(bool v);
  bool ShowMenuButton() const { return show_menu_button_; }
  void SetShowMenuButton(bool v);
  bool ShowFocusRect() const { return show_focus_rect_; }
  void SetShowFocusRect(bool v);
  bool ShowFullFrame() const { return show_full_frame_; }
  void SetShowFullFrame(bool v);
  bool ShowShadow() const { return show_shadow_; }
  void SetShowShadow(bool v);
  bool SoftCorners() const { return soft_corners_; }
  void SetSoftCorners(bool v) { SetLayoutField(soft_corners_, v); }
  int TabOverlap() const { return tab_overlap_; }
  void SetTabOverlap(int v) { SetLayoutField(tab_overlap_, v); }
  TOrientation TextOrientation() const { return text_orientation_; }
  void SetTextOrientation(TOrientation v);
  TVnTabColors& TabColors() { return tab_colors_; }
  void SetTabColors(const TVnTabColors& v);
  TVnTextColors& TextColors() { return text_colors_; }
  void SetTextColors(const TVnTextColors& v);
  int TabHeight() const { return tab_height_; }
  void SetTabHeight(int v) { if (v >= 0) SetLayoutField(tab_height_, v); }
  bool TabHints() const { return tab_hints_; }
  void SetTabHints(bool v);
  TVnTabOrientation TabOrientation() const { return tab_orientation_; }
  void SetTabOrientation(TVnTabOrientation v);
  TVnTabSequence TabSequence() const { return tab_sequence_; }
  void SetTabSequence(TVnTabSequence v) { SetLayoutField(tab_sequence_, v); }
  TVnTabStyle TabStyle() const { return tab_style_; }
  void SetTabStyle(TVnTabStyle v) { SetLayoutField(tab_style_, v); }
  int TabWidth() const { return tab_width_; }
  void SetTabWidth(int v) { if (v >= 0) SetLayoutField(tab_width_, v); }
  TVnHorizontalAlignment TextAlignment() const { return text_alignment_; }
  void SetTextAlignment(TVnHorizontalAlignment v) { SetLayoutField(text_alignment_, v); }
  TVnVerticalAlignment TextAlignmentVertical() const { return text_alignment_vertical_; }
  void SetTextAlignmentVertical(TVnVerticalAlignment v) { SetLayoutField(text_alignment_vertical_, v); }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v) { SetRepaintField(transparent_, v); }
  bool UseGradients() const { return use_gradients_; }
  void SetUseGradients(bool v) { SetRepaintField(use_gradients_, v); }
  int RegionCacheCapacity() const { return region_cache_.Capacity(); }
  void SetRegionCacheCapacity(int v);
  unsigned DragScrollDelay() const { return drag_scroll_delay_; }
  unsigned DragScrollInterval() const { return drag_scroll_interval_; }
  bool DragScrollRunning() const { return drag_scroll_timer_ && drag_scroll_timer_->Enabled(); }
  bool HotTrackTimerRunning() const { return hot_track_timer_id_ != 0; }
  TVnTabScroller* Scroller() const { return scroller_; }
  TVnTabCloseButton* CloseButton() const { return close_button_; }
  TVnTabMenuButton* MenuButton() const { return menu_button_; }
  // The drop marker of a tab drag: shown over an acceptable tab, at the
  // side where the dragged tab would go.
  bool DropMarkerShown() const { return drop_marker_shown_; }
  gui::TRect DropMarkerRectShown() const { return drop_marker_rect_; }
  gui::TRect DropMarkerRect(int tab) const;

  // Hooks filled in by the page control.
  // Inverts the drop marker over rect (client coordinates) on the screen;
  // the same call again restores what was there.
  virtual void DrawDropMarker(const gui::TRect& rect);
  virtual void CloseActiveTab() {}
  virtual void MoveActiveTab(int) {}
  virtual void HideAllTabs() {}
  virtual void ShowAllTabs() {}
  // Closes the current tab when OnClose allows it.
  void CloseCurrent();

  void Loaded() override;
  void Dispatch(gui::TMessage& m) override;

  rtl::TNotifyEvent OnChange;
  TVnTabChangingEvent OnChanging;
  TVnTabCloseEvent OnClose;
  TVnGetTextColorEvent OnGetTextColor;
  rtl::TNotifyEvent OnPageChange;
  TVnPaintBackgroundEvent OnPaintBackground;
  TVnPaintCardBackgroundEvent OnPaintCardBackground;
  TVnPaintTabBackgroundEvent OnPaintTabBackground;
  rtl::TNotifyEvent OnTabClick;
  TVnTabOrderChangeEvent OnTabOrderChange;

 protected:
  template <class T>
  void SetLayoutField(T& field, T v) {
    if (field == v) return;
    field = v;
    TabsChanged();
  }
  template <class T>
  void SetRepaintField(T& field, T v) {
    if (field == v) return;
    field = v;
    RepaintTabs();
  }
  virtual void DoChanging(int index, bool& allow);
  virtual void DoGetTextColor(int index, TVnTextStyle style, gui::TColor& color, bool& handled);
  virtual void DoTabClick();
  virtual void DoPaintBackground(gui::TCanvas* canvas, const gui::TRect& rect, bool& handled);
  virtual void DoPaintCardBackground(gui::TCanvas* canvas, int row, const gui::TRect& rect, bool& handled);
  virtual void DoPaintTabBackground(gui::TCanvas* canvas, int index, const gui::TRect& rect, bool& handled);
  virtual void Change();
  virtual void DoTabOrderChange(int old_index, int new_index);
  virtual void DoPageChange();
  virtual bool DoClose();

  void Paint() override;
  void AlignControls(gui::TControl* control, gui::TRect& rect) override;
  void AdjustClientRect(gui::TRect& rect) const override;
  void KeyDown(std::uint16_t& key, gui::TShiftState shift) override;
  void MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  void MouseMove(gui::TShiftState shift, int x, int y) override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

  bool no_ask_change_ = false;
  bool restoring_ = false;

 private:
  // Layout (tab_layout.cpp).
  gui::TSize ImageSize(const TVnTabData& tab) const;
  gui::TSize ContentSize(const TVnTabData& tab);
  gui::TSize MinContentSize();
  gui::TSize TabSizeOf(int w, int h) const;
  int ClampLength(int length, int limit) const;
  int CountRows();
  void PlaceTabs();
  void JustifyRows();
  void RotateRows(int index);
  std::vector<std::string> CaptionLines(const std::string& caption) const;
  int TabLength(const TVnTabData& tab);
  int ButtonReserve();
  void PlaceButtons();
  gui::TRect TabRectToClient(const gui::TRect& r) const;
  // Tab space to client coordinates, worked out once for many points.
  struct TTabMapping {
    gui::TRect area;
    int scroll;
    TVnTabOrientation orientation;
    bool standard;
    gui::TPoint Map(gui::TPoint p) const;
    gui::TRect MapRect(const gui::TRect& r) const;
  };
  TTabMapping Mapping() const;
  // The stretch of the row shown in full (all of it without the scroller).
  struct TShownStretch {
    bool all;
    int available;
    int offset;
    bool standard;
    bool Holds(const gui::TRect& r) const;
  };
  TShownStretch ShownStretch();
  // Whether the tab's shape holds the client point (as its region would).
  bool ShapeHolds(int index, const TTabMapping& mapping, gui::TPoint p) const;
  std::vector<int> lengths_;  // along-row length of each tab, from the last layout

  // Painting (tab_paint.cpp).
  void PaintInto(gui::TCanvas* c);
  void DrawTabs(gui::TCanvas* c);
  void DrawTab(gui::TCanvas* c, int index);
  void DrawCard(gui::TCanvas* c, int row);
  void FillTabBackground(gui::TCanvas* c, int index, const gui::TRect& rect);
  void DrawTabContent(gui::TCanvas* c, int index, const gui::TRect& rect);
  gui::TRect DrawCaption(gui::TCanvas* c, int index, const gui::TRect& text_rect, gui::TColor color, int offset);
  void DrawBar(gui::TCanvas* c, const gui::TRect& rect, gui::TColor color);
  std::vector<gui::TPoint> TabOutline(int index) const;
  void PlayPath(gui::TCanvas* c, const std::vector<int>& commands);
  std::vector<int> CardFrameCommands(int row);
  void PushShadow(std::vector<int>& commands, const gui::TRect& card) const;
  gui::TColor LineColor() const;

  // Input (tab_input.cpp).
  void EndHotTrack();
  void StopHotTrackTimer();
  void HotTrackTick();
  void DragOver(gui::TDragMessage kind, const gui::TDragRec& rec, gui::TMessage& m);
  void DragScrollTick();
  bool DialogChar(char ch);
  bool UpRightScrollsForward() const;
  void PassFrameColor();
  bool drop_marker_shown_ = false;
  gui::TRect drop_marker_rect_{};

  std::vector<std::unique_ptr<TVnTabData>> tabs_;
  int tab_index_ = -1;
  int first_tab_ = 0;
  int hot_tab_ = -1;
  int pressed_tab_ = -1;
  int drag_over_tab_ = -1;
  int row_count_ = 1;
  int fixed_dimension_ = 0;
  bool layout_dirty_ = true;
  bool has_painted_ = false;
  bool scroller_needed_ = false;
  bool hot_track_repaint_ = false;
  std::string saved_hint_;
  gui::TRect last_display_rect_{};
  TVnTabRegionCache region_cache_;
  gui::TBitmap offscreen_{1, 1, gui::pf24bit};
  gui::TFont work_font_;
  std::uintptr_t hot_track_timer_id_ = 0;
  std::unique_ptr<gui::TTimer> drag_scroll_timer_;
  unsigned drag_scroll_delay_ = 400;
  unsigned drag_scroll_interval_ = 300;
  TVnTabScroller* scroller_ = nullptr;
  TVnTabCloseButton* close_button_ = nullptr;
  TVnTabMenuButton* menu_button_ = nullptr;
  gui::TChangeLink image_change_link_;

  bool align_tabs_ = false;
  bool allow_tab_dragging_ = false;
  gui::TColor background_color_ = gui::clBtnFace;
  bool parent_background_color_ = true;
  bool bold_current_tab_ = false;
  bool use_colored_tabs_ = false;
  int cut_corner_size_ = 6;
  gui::TColor flat_color_ = gui::clBtnShadow;
  int flat_color_adjustment_ = 0;
  TVnHorizontalAlignment image_alignment_ = haCenter;
  int image_margin_ = 2;
  TVnImagePosition image_position_ = ipLeft;
  TVnVerticalAlignment image_alignment_vertical_ = vaCenter;
  bool hot_track_ = true;
  gui::TColor hot_track_color_ = 0x149BF0;
  TVnHotTrackColorType hot_track_color_type_ = htctActual;
  TVnTabHotTrackStyle hot_track_style_ = htsTab;
  gui::TImageList* images_ = nullptr;
  int margin_ = 0;
  bool multi_line_ = false;
  int row_indent_ = 5;
  int row_overlap_ = 5;
  bool show_card_ = true;
  bool show_card_frame_ = true;
  bool show_close_button_ = false;
  bool show_menu_button_ = false;
  bool show_focus_rect_ = true;
  bool show_full_frame_ = true;
  bool show_shadow_ = true;
  bool soft_corners_ = false;
  int tab_overlap_ = -1;
  TOrientation text_orientation_ = orHorizontal;
  TVnTabColors tab_colors_;
  TVnTextColors text_colors_;
  int tab_height_ = 0;
  bool tab_hints_ = false;
  TVnTabOrientation tab_orientation_ = toTop;
  TVnTabSequence tab_sequence_ = tsStandard;
  TVnTabStyle tab_style_ = tsSingleSlant;
  int tab_width_ = 0;
  TVnHorizontalAlignment text_alignment_ = haCenter;
  TVnVerticalAlignment text_alignment_vertical_ = vaCenter;
  bool transparent_ = false;
  bool use_gradients_ = true;
};

}  // namespace ui
