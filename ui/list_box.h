// TVnCustomListBox: the framed list box with incremental search, state colours
// and group headers, on the platform's list box.
//
// Incremental search: typed characters gather into a search text (cleared 1500
// ms after the last one, by navigation keys, Escape and a left press); each
// extension focuses the first item beginning with it, without regard to case,
// then fires OnKeyPress and OnMatch; one that matches nothing beeps (with
// BeepOnInvalidKey) and leaves the search text as it was.  Backspace shortens
// it; Enter moves the focus on with TabOnEnter.
// Colours: disabled shows DisabledColor, focused FocusColor, else the normal
// colour; a Color set from outside becomes the normal colour (dragging
// FocusColor along when it was equal to it).
// Frame: with FrameVisible the non-client frame is painted by the frame
// painter, in FrameHotStyle and FrameHotColor while FrameHotTrack is on and the
// control is focused or under the mouse.  A frame controller pushes these
// settings (the property route), and they are then not stored.
// Group headers: with ShowGroups on, items beginning with GroupPrefix (not
// empty) are headers, drawn across the whole row in GroupFont over GroupColor.
// HorzScrollBar makes the window with a horizontal scroll bar and keeps the
// extent at the widest item.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/font.h"
#include "platform/gui/list_box.h"
#include "platform/gui/timer.h"
#include "ui/control_frame.h"
#include "ui/state_colors.h"
#include "ui/frame_controller.h"
#include "ui/framed_box_messages.h"
#include "ui/frame_types.h"

namespace ui {

// The search time-out of list and combo boxes, in milliseconds (1500).
unsigned& IncrementalSearchInterval();

class TVnCustomListBox : public gui::TCustomListBox,
                         public IVnFramedControl,
                         public IVnFrameControllerProperties {
 public:
  explicit TVnCustomListBox(rtl::TComponent* owner);
  ~TVnCustomListBox() override;
  std::string ClassName() const override { return "TVnCustomListBox"; }

  gui::TColor DisabledColor() const { return colors_.Disabled; }
  void SetDisabledColor(gui::TColor v);
  gui::TColor FocusColor() const { return colors_.Focus; }
  void SetFocusColor(gui::TColor v);
  gui::TColor FrameColor() const { return frame_settings_.FrameColor; }
  void SetFrameColor(gui::TColor v);
  gui::TColor FrameHotColor() const { return frame_settings_.FrameHotColor; }
  void SetFrameHotColor(gui::TColor v);
  bool FrameHotTrack() const { return frame_settings_.FrameHotTrack; }
  void SetFrameHotTrack(bool v);
  TFrameStyle FrameHotStyle() const { return frame_settings_.FrameHotStyle; }
  void SetFrameHotStyle(TFrameStyle v);
  TSides FrameSides() const { return frame_settings_.FrameSides; }
  void SetFrameSides(TSides v);
  TFrameStyle FrameStyle() const { return frame_settings_.FrameStyle; }
  void SetFrameStyle(TFrameStyle v);
  bool FrameVisible() const { return frame_settings_.FrameVisible; }
  void SetFrameVisible(bool v);
  TFramingPreference FramingPreference() const { return frame_settings_.FramingPreference; }
  void SetFramingPreference(TFramingPreference v);
  TVnFrameController* FrameController() const { return frame_.Controller(); }
  void SetFrameController(TVnFrameController* c) { frame_.Set(c); }
  TVnFrameControllerNotifications FrameControllerNotifications() const override { return frame_.Notifications(); }
  void SetFrameControllerNotifications(TVnFrameControllerNotifications n) { frame_.SetNotifications(n); }

  bool IncrementalSearch() const { return incremental_search_; }
  void SetIncrementalSearch(bool v) { incremental_search_ = v; }
  bool BeepOnInvalidKey() const { return beep_on_invalid_key_; }
  void SetBeepOnInvalidKey(bool v) { beep_on_invalid_key_ = v; }
  bool TabOnEnter() const { return tab_on_enter_; }
  void SetTabOnEnter(bool v) { tab_on_enter_ = v; }
  bool ShowItemHints() const { return show_item_hints_; }
  void SetShowItemHints(bool v) { show_item_hints_ = v; }
  int HorzExtent() const { return horz_extent_; }
  void SetHorzExtent(int v);
  bool HorzScrollBar() const { return horz_scroll_bar_; }
  void SetHorzScrollBar(bool v);
  bool UseGradients() const { return use_gradients_; }
  void SetUseGradients(bool v);
  gui::TColor GroupColor() const { return group_color_; }
  void SetGroupColor(gui::TColor v);
  gui::TFont* GroupFont() { return &group_font_; }
  void SetGroupFont(const gui::TFont* f);
  const std::string& GroupPrefix() const { return group_prefix_; }
  void SetGroupPrefix(const std::string& v);
  bool ShowGroups() const { return show_groups_; }
  virtual void SetShowGroups(bool v);

  // The text gathered by the incremental search.
  const std::string& SearchText() const { return search_text_; }
  int FindItem(const std::string& text);
  virtual bool IsGroupItem(int index);
  int GroupHeaderOf(int index);
  bool ItemInGroup(int index) { return GroupHeaderOf(index) >= 0; }
  int GroupNumberOf(int index);
  void SelectAll();

  // Stored-tests of the form file.
  bool FrameSettingStored(TVnFrameControllerPropertyConnection kind) const;
  bool ColorStored() const { return FrameSettingStored(fcpColor) && Enabled(); }
  bool FocusColorStored() const;
  bool GroupFontStored() const { return group_font_changed_; }

  bool HasFrameProperty(TVnFrameControllerPropertyConnection kind) const override;
  void SetFrameProperty(TVnFrameControllerPropertyConnection kind, const TVnFrameController& c) override;

  void Loaded() override;
  void Dispatch(gui::TMessage& m) override;
  void ItemsChanged() override;

  rtl::TNotifyEvent OnMatch;
  rtl::TNotifyEvent OnMouseEnter;
  rtl::TNotifyEvent OnMouseLeave;
  rtl::TNotifyEvent OnDeleteItems;

 protected:
  // Stores v in field; true when it changed.
  template <class T>
  static bool Change(T& field, T v) {
    if (field == v) return false;
    field = v;
    return true;
  }
  void CreateParams(gui::TCreateParams& params) override;
  void CreateWnd() override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  void KeyPress(char& key) override;
  void KeyDown(std::uint16_t& key, gui::TShiftState shift) override;
  void MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  void FontChanged() override;

  virtual void UpdateColors();
  virtual void UpdateFrameState(bool mouse, bool value);
  virtual void RepaintFrame();
  virtual int OwnerDrawIndent() { return owner_draw_indent_; }
  virtual void AdjustItemHeight();
  virtual void GroupFontChanged() {}
  void OwnerDrawItem(int index, gui::TRect rect, gui::TOwnerDrawState state) override;
  void DrawItem(int index, gui::TRect rect, gui::TOwnerDrawState state) override;
  virtual void DrawGroupItem(int index, gui::TRect rect, gui::TOwnerDrawState state);
  virtual void DrawItemText(int index, gui::TRect rect, gui::TOwnerDrawState state);
  virtual bool UsingXPThemes() const;
  virtual void UpdateHorzExtent();
  // Width of an item's text for the extent (the tabbed box expands tabs).
  virtual int ItemExtent(gui::HDC dc, const std::string& text);
  // The group header's text as shown (the prefix left out).
  std::string HeaderText(int index);
  // Vertical offset of a one-line text in an item: (ItemHeight - height of "Pp") div 2.
  int TextOffset(gui::TCanvas* canvas);
  bool Updating() { return Items()->UpdateCount() > 0; }
  int owner_draw_indent_ = 0;

 private:
  friend class TFramedBoxMessages<TVnCustomListBox, gui::TCustomListBox>;
  void OutsideColorTaken() {
    if (frame_settings_.FrameVisible) RepaintFrame();
  }
  void Search(const std::string& text, char key);
  void FireKeyPress(char key);
  void PaintFrame();
  bool Hot() const { return has_focus_ || mouse_over_; }

  TControlFrameSettings frame_settings_;
  TStateColors colors_;
  bool incremental_search_ = true;
  bool beep_on_invalid_key_ = true;
  int horz_extent_ = 0;
  bool horz_scroll_bar_ = false;
  std::string search_text_;
  std::unique_ptr<gui::TTimer> search_timer_;
  bool typing_ = false;
  bool tab_on_enter_ = false;
  bool show_item_hints_ = true;
  bool use_gradients_ = true;
  gui::TColor group_color_ = gui::clInactiveCaptionText;
  gui::TFont group_font_;
  bool group_font_changed_ = false;
  std::string group_prefix_ = "//";
  bool show_groups_ = false;
  bool has_focus_ = false;
  bool mouse_over_ = false;
  TFrameControllerLink frame_{this};
};

}  // namespace ui
