// TVnCustomEdit, TVnEdit and TVnMemo: the platform's edit and memo with state
// colours and a frame of their own.
//
// State colours (ApplyStateColor): disabled shows DisabledColor; focused shows
// ReadOnlyColor when read-only with ReadOnlyColorOnFocus, else FocusColor;
// read-only shows ReadOnlyColor; otherwise the resting colour.  A Color set
// from outside becomes the resting colour (FocusColor follows when it was
// equal to it).  With FrameVisible the control paints its frame over its
// non-client area, hot (FrameHotStyle, FrameHotColor) while FrameHotTrack is
// on and it is focused or under the mouse.  TabOnEnter turns Enter into a Tab.
// A frame controller pushes these settings by property; they are then not
// stored.  The memo reports its caret line and column (1-based) through
// OnLineColChange and scrolls by the wheel itself.
#pragma once

#include <functional>

#include "platform/gui/edit.h"
#include "ui/control_frame.h"
#include "ui/frame_controller.h"
#include "ui/page_drawing.h"

namespace ui {

// An edit aligns its text left or right: the library's alignment without
// centring (one enumeration, so the edit and the other controls can be used
// in one file).
using TLeftRight = TAlignment;

// State colours and frame of an edit-like control; Base is the platform control.
template <class Base>
class TVnFramedEdit : public Base, public IVnFramedControl, public IVnFrameControllerProperties {
 public:
  explicit TVnFramedEdit(rtl::TComponent* owner);
  ~TVnFramedEdit() override { frame_.Release(); }

  gui::TColor FocusColor() const { return focus_color_; }
  void SetFocusColor(gui::TColor v) { focus_color_ = v; ApplyStateColor(); }
  gui::TColor DisabledColor() const { return disabled_color_; }
  void SetDisabledColor(gui::TColor v) { disabled_color_ = v; ApplyStateColor(); }
  gui::TColor ReadOnlyColor() const { return read_only_color_; }
  void SetReadOnlyColor(gui::TColor v) { read_only_color_ = v; ApplyStateColor(); }
  bool ReadOnlyColorOnFocus() const { return read_only_color_on_focus_; }
  void SetReadOnlyColorOnFocus(bool v) { read_only_color_on_focus_ = v; }
  void SetReadOnly(bool v);
  gui::TColor RestingColor() const { return resting_color_; }

  const TControlFrameSettings& Frame() const { return settings_; }
  void SetFrameVisible(bool v);
  void SetFrameStyle(TFrameStyle v) { SetFrameField(settings_.FrameStyle, v); }
  void SetFrameColor(gui::TColor v) { SetFrameField(settings_.FrameColor, v); }
  void SetFrameSides(TSides v) { SetFrameField(settings_.FrameSides, v); }
  void SetFrameHotStyle(TFrameStyle v) { SetFrameField(settings_.FrameHotStyle, v); }
  void SetFrameHotColor(gui::TColor v) { SetFrameField(settings_.FrameHotColor, v); }
  void SetFrameHotTrack(bool v);
  void SetFramingPreference(TFramingPreference v);
  TVnFrameController* FrameController() const { return frame_.Controller(); }
  void SetFrameController(TVnFrameController* c) { frame_.Set(c); }
  TVnFrameControllerNotifications FrameControllerNotifications() const override { return frame_.Notifications(); }
  void SetFrameControllerNotifications(TVnFrameControllerNotifications n) { frame_.SetNotifications(n); }
  bool TabOnEnter() const { return tab_on_enter_; }
  void SetTabOnEnter(bool v) { tab_on_enter_ = v; }

  // Stored-tests of the form file.
  bool SettingStored(TVnFrameControllerPropertyConnection kind) const {
    return frame_.Controller() == nullptr || !frame_.Wants(kind);
  }
  bool ColorStored() const { return SettingStored(fcpColor) && this->Enabled(); }
  bool FocusColorStored() const {
    return SettingStored(fcpFocusColor) && gui::ColorToRGB(focus_color_) != gui::ColorToRGB(this->Color());
  }

  bool HasFrameProperty(TVnFrameControllerPropertyConnection kind) const override;
  void SetFrameProperty(TVnFrameControllerPropertyConnection kind, const TVnFrameController& c) override;

  void ApplyStateColor();
  // which: 0 focus, 1 mouse over.
  void SetFrameHotState(int which, bool value);
  void Loaded() override;
  void Dispatch(gui::TMessage& m) override;

  rtl::TNotifyEvent OnMouseEnter;
  rtl::TNotifyEvent OnMouseLeave;

 protected:
  void KeyPress(char& key) override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override {
    Base::Notification(component, operation);
    if (operation == rtl::opRemove) frame_.Forget(component);
  }
  virtual bool Hot() { return has_focus_ || mouse_over_; }
  void RefreshFrame() {
    if (this->HandleAllocated()) RefreshWindowFrame(this, this->ClientRect());
  }
  template <class T>
  void SetFrameField(T& field, T v) {
    if (field == v) return;
    field = v;
    RefreshFrame();
  }
  bool has_focus_ = false;
  bool mouse_over_ = false;

 private:
  gui::TColor resting_color_ = gui::clWindow;
  bool applying_ = false;
  gui::TColor focus_color_ = gui::clWindow;
  gui::TColor disabled_color_ = gui::clBtnFace;
  gui::TColor read_only_color_ = gui::clInfoBk;
  bool read_only_color_on_focus_ = false;
  bool tab_on_enter_ = false;
  TControlFrameSettings settings_;
  TFrameControllerLink frame_{this};
};

class TVnCustomEdit : public TVnFramedEdit<gui::TCustomMaskEdit> {
 public:
  explicit TVnCustomEdit(rtl::TComponent* owner) : TVnFramedEdit(owner) {}
  std::string ClassName() const override { return "TVnCustomEdit"; }
  TLeftRight Alignment() const { return alignment_; }
  void SetAlignment(TLeftRight v);

 protected:
  void CreateParams(gui::TCreateParams& params) override;

 private:
  TLeftRight alignment_ = taLeftJustify;
};

class TVnEdit : public TVnCustomEdit {
 public:
  using TVnCustomEdit::TVnCustomEdit;
  std::string ClassName() const override { return "TVnEdit"; }
};

using TLineColChangeEvent = std::function<void(rtl::TPersistent*, int line, int column)>;
using TClipboardChangeEvent = std::function<void(rtl::TPersistent*, bool has_selection, bool has_text)>;
using TMouseWheelEvent = std::function<void(rtl::TPersistent*, gui::TShiftState, int delta, gui::TPoint, bool&)>;

class TVnMemo : public TVnFramedEdit<gui::TMemo> {
 public:
  explicit TVnMemo(rtl::TComponent* owner) : TVnFramedEdit(owner) {}
  std::string ClassName() const override { return "TVnMemo"; }

  int CaretLine();
  void SetCaretLine(int line);
  int CaretColumn();
  void SetCaretColumn(int column);
  void Dispatch(gui::TMessage& m) override;

  TLineColChangeEvent OnLineColChange;
  TClipboardChangeEvent OnClipboardChange;
  TMouseWheelEvent OnMouseWheel;

 protected:
  bool Hot() override { return this->Focused() || mouse_over_; }
  void CreateWnd() override;
  void Change() override;
  void Click() override;
  void KeyDown(std::uint16_t& key, gui::TShiftState shift) override;
  void KeyUp(std::uint16_t& key, gui::TShiftState shift) override;
  void MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  bool DoMouseWheel(gui::TShiftState shift, int delta, gui::TPoint pos) override;

 private:
  void LineColChanged();
  void ClipboardChanged();
};

}  // namespace ui
