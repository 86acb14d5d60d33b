// TVnCustomComboBox and TVnComboBox: the framed combo box on the platform's
// combo box.
//
// List styles (csDropDownList and the owner-draw styles): typed characters
// gather into a search text (cleared 1500 ms after the last one, by navigation
// keys, Escape and focus loss); each extension focuses the first item that
// begins with it, without regard to case, and fires OnClick, OnChange and
// OnKeyPress; one that matches nothing beeps (BeepOnInvalidKey) and keeps the
// search text.  Escape focuses item 0 unless it only closed the open list.
// Editable styles (csDropDown, csSimple), while AutoComplete is on: a typed
// character completes the text to the first item beginning with it and
// selects the completed part; KeepSearchCase keeps the typed case.  Without
// AllowEdit only texts that begin an item can be typed.  Leaving a csDropDown
// box whose text is not an item fires OnNotInList.
// ReadOnly swallows keys, characters, presses and the wheel.  The wheel
// steps through the items when the list is closed.
// Colours: disabled DisabledColor; focused FocusColor (ReadOnlyColor when
// read-only with ReadOnlyColorOnFocus); read-only ReadOnlyColor; else the
// normal colour.  With FrameVisible the box paints its frame in its client
// area (hot style and colour while FrameHotTrack and focused or under the
// mouse); FlatButtons paints the drop-down button flat.  A frame controller
// pushes these settings, which are then not stored.
// In the owner-draw styles ItemHeight is taken, and a selected item gets a
// dotted focus rectangle.  AutoDropDown opens the list on the keys the search
// and completion leave to the platform (Tab closes it).
// TVnComboBox maps each item to a value (Values; an item without one stands
// for its own text).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/combo_box.h"
#include "platform/gui/timer.h"
#include "platform/rtl/strings.h"
#include "ui/control_frame.h"
#include "ui/state_colors.h"
#include "ui/frame_controller.h"
#include "ui/framed_box_messages.h"

namespace ui {

using TVnDeleteComboItemEvent = std::function<void(rtl::TPersistent*, std::intptr_t item)>;

class TVnCustomComboBox : public gui::TCustomComboBox,
                          public IVnFramedControl,
                          public IVnFrameControllerProperties {
 public:
  explicit TVnCustomComboBox(rtl::TComponent* owner);
  ~TVnCustomComboBox() override;
  std::string ClassName() const override { return "TVnCustomComboBox"; }

  // The style; a new edit part is subclassed for completion.
  void SetStyle(gui::TComboBoxStyle s);

  bool AllowEdit() const { return allow_edit_; }
  void SetAllowEdit(bool v) { allow_edit_ = v; }
  bool AutoComplete() const { return auto_complete_; }
  void SetAutoComplete(bool v) { auto_complete_ = v; }
  bool BeepOnInvalidKey() const { return beep_on_invalid_key_; }
  void SetBeepOnInvalidKey(bool v) { beep_on_invalid_key_ = v; }
  bool KeepSearchCase() const { return keep_search_case_; }
  void SetKeepSearchCase(bool v) { keep_search_case_ = v; }
  bool TabOnEnter() const { return tab_on_enter_; }
  void SetTabOnEnter(bool v) { tab_on_enter_ = v; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool v);
  int DropDownWidth() const { return drop_down_width_; }
  void SetDropDownWidth(int v);

  gui::TColor DisabledColor() const { return colors_.Disabled; }
  void SetDisabledColor(gui::TColor v);
  gui::TColor FocusColor() const { return colors_.Focus; }
  void SetFocusColor(gui::TColor v);
  gui::TColor ReadOnlyColor() const { return read_only_color_; }
  void SetReadOnlyColor(gui::TColor v);
  bool ReadOnlyColorOnFocus() const { return read_only_color_on_focus_; }
  void SetReadOnlyColorOnFocus(bool v) { read_only_color_on_focus_ = v; }
  gui::TColor NormalColor() const { return colors_.Normal; }
  bool FlatButtons() const { return flat_buttons_; }
  void SetFlatButtons(bool v);
  gui::TColor FlatButtonColor() const { return flat_button_color_; }
  void SetFlatButtonColor(gui::TColor v);

  const TControlFrameSettings& Frame() const { return frame_settings_; }
  void SetFrameColor(gui::TColor v) { SetFrameField(frame_settings_.FrameColor, v); }
  void SetFrameHotColor(gui::TColor v) { SetFrameField(frame_settings_.FrameHotColor, v); }
  void SetFrameHotStyle(TFrameStyle v) { SetFrameField(frame_settings_.FrameHotStyle, v); }
  void SetFrameSides(TSides v) { SetFrameField(frame_settings_.FrameSides, v); }
  void SetFrameStyle(TFrameStyle v) { SetFrameField(frame_settings_.FrameStyle, v); }
  void SetFrameHotTrack(bool v);
  void SetFrameVisible(bool v);
  void SetFramingPreference(TFramingPreference v);
  TVnFrameController* FrameController() const { return frame_.Controller(); }
  void SetFrameController(TVnFrameController* c) { frame_.Set(c); }
  TVnFrameControllerNotifications FrameControllerNotifications() const override { return frame_.Notifications(); }
  void SetFrameControllerNotifications(TVnFrameControllerNotifications n) { frame_.SetNotifications(n); }

  // Stored-tests of the form file.
  bool SettingStored(TVnFrameControllerPropertyConnection kind) const {
    return frame_.Controller() == nullptr || !frame_.Wants(kind);
  }
  bool ColorStored() const { return SettingStored(fcpColor) && Enabled(); }
  bool FocusColorStored() const {
    return SettingStored(fcpFocusColor) && gui::ColorToRGB(colors_.Focus) != gui::ColorToRGB(Color());
  }
  bool HasFrameProperty(TVnFrameControllerPropertyConnection kind) const override;
  void SetFrameProperty(TVnFrameControllerPropertyConnection kind, const TVnFrameController& c) override;

  // The text gathered by the search or typed for completion.
  const std::string& SearchText() const { return search_text_; }
  // The first item beginning with text, without case, or -1.
  int FindItem(const std::string& text);
  int FindExactItem(const std::string& text);
  void SetTextWithoutCompletion(const std::string& text);
  // True between entering and leaving the control.
  bool Focused() const { return entered_; }

  void Loaded() override;
  void Dispatch(gui::TMessage& m) override;
  void CloseUp(bool accept) override;

  TVnDeleteComboItemEvent OnDeleteItem;
  rtl::TNotifyEvent OnMatch;
  rtl::TNotifyEvent OnMouseEnter;
  rtl::TNotifyEvent OnMouseLeave;
  rtl::TNotifyEvent OnNotInList;
  rtl::TNotifyEvent OnSelEndCancel;
  rtl::TNotifyEvent OnSelEndOk;

 protected:
  void CreateParams(gui::TCreateParams& params) override;
  void Paint() override;
  void KeyDown(std::uint16_t& key, gui::TShiftState shift) override;
  void KeyPress(char& key) override;
  bool DoMouseWheel(gui::TShiftState shift, int delta, gui::TPoint pos) override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  void OwnerDrawItem(int index, gui::TRect rect, gui::TOwnerDrawState state) override;

  virtual void UpdateColors();
  virtual void UpdateFrameState(bool mouse, bool value);
  virtual void InvalidKeyBeep();
  virtual void SearchItem(const std::string& text, char key);
  virtual bool CompleteText(const std::string& text, char key);
  virtual void DoDeleteItem(std::intptr_t data);
  bool ListStyle() const { return Style() == gui::csDropDownList || Style() >= gui::csOwnerDrawFixed; }
  void FocusItem(int index, bool notify);
  void FireKeyPress(char key);
  void AutoDropAfterKey(char key);

 private:
  friend class TFramedBoxMessages<TVnCustomComboBox, gui::TCustomComboBox>;
  void OutsideColorTaken() {
    if (EditPart() != nullptr) EditPart()->SetColor(Color());
  }
  template <class T>
  void SetFrameField(T& field, T v) {
    if (field == v) return;
    field = v;
    Invalidate();
  }
  bool Hot() const { return has_focus_ || mouse_over_; }
  void HookEditPart();
  void EditMessage(gui::TMessage& m);
  bool EditKeyDown(gui::TMessage& m);
  bool EditChar(gui::TMessage& m);
  void TextChanged();
  void LayoutEditPart();
  gui::TRect FlatButtonRect() const;
  void PaintButton(gui::TCanvas* c, const gui::TRect& button);

  bool auto_complete_ = true;
  bool allow_edit_ = true;
  bool beep_on_invalid_key_ = true;
  bool flat_buttons_ = false;
  gui::TColor flat_button_color_ = gui::clBtnFace;
  TStateColors colors_;
  gui::TColor read_only_color_ = gui::clInfoBk;
  bool read_only_color_on_focus_ = false;
  TControlFrameSettings frame_settings_;
  bool keep_search_case_ = false;
  std::string search_text_;
  int drop_down_width_ = 0;
  bool typing_ = false;
  std::unique_ptr<gui::TTimer> search_timer_;
  bool tab_on_enter_ = false;
  bool no_completion_ = false;
  bool escape_closed_list_ = false;
  bool enter_ = false;
  bool read_only_ = false;
  bool system_key_ = false;
  bool has_focus_ = false;
  bool mouse_over_ = false;
  bool entered_ = false;
  bool draw_focus_rect_ = true;
  gui::TCustomEdit* hooked_edit_ = nullptr;
  std::function<void(gui::TMessage&)> edit_proc_;
  TFrameControllerLink frame_{this};
};

class TVnComboBox : public TVnCustomComboBox {
 public:
  explicit TVnComboBox(rtl::TComponent* owner);
  std::string ClassName() const override { return "TVnComboBox"; }

  rtl::TStringList* Values() { return &values_; }
  void SetValues(const rtl::TStrings* v) { values_.Assign(v); }
  // The item's non-empty value, else its text when it exists, else "".
  std::string GetItemValue(int index);
  std::string Value();
  void SetValue(const std::string& v) { SetValueImpl(v, false); }

 protected:
  void Change() override;
  void Click() override;

 private:
  void SetValueImpl(const std::string& v, bool force);
  rtl::TStringList values_;
  std::string value_;
  bool in_set_value_ = false;
  bool force_set_value_ = false;
};

}  // namespace ui
