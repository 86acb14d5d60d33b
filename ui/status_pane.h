// Status panes: a one-line caption inside a frame (TVnCustomStatusPane), panes
// that refresh from one shared 500 ms timer (TVnPollingStatus), and the key
// pane TVnKeyStatus that shows whether Caps Lock, Num Lock, Scroll Lock or the
// insert mode is on.  Blinking panes alternate between the font colour and
// BlinkColor on the shared blink timer.  With AutoSize the width follows the
// caption.  The polling timer is shared: Active and Interval of any pane act on
// all of them, and the last pane to go frees it.
#pragma once

#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/custom_control.h"
#include "platform/gui/timer.h"
#include "ui/frame_controller.h"
#include "ui/frame_style.h"
#include "ui/page_drawing.h"
#include "ui/transparent_control.h"
#include "ui/blink_list.h"

namespace ui {

class TVnCustomStatusPane : public gui::TGraphicControl,
                            public IVnTransparentControl,
                            public IVnFramedControl,
                            public IVnFrameControllerClient,
                            public TFrameStyleProperties<TVnCustomStatusPane,
                                                         sfBorderWidth | sfFlatColor | sfFlatColorAdjustment |
                                                             sfFrameStyle,
                                                         TFrameGeometryChange::Repaint> {
 public:
  // The border: a flat frame inside a border of one pixel.
  static constexpr TFrameStyleValue kDefaultFrameStyle{.BorderWidth = 1};
  explicit TVnCustomStatusPane(rtl::TComponent* owner);
  ~TVnCustomStatusPane() override;

  int Alignment() const { return alignment_; }
  void SetAlignment(int v) { Set(alignment_, v); }
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  gui::TColor FillColor() const { return fill_color_; }
  void SetFillColor(gui::TColor v);
  bool ParentFillColor() const { return parent_fill_color_; }
  void SetParentFillColor(bool v);
  bool Transparent() const { return transparent_; }
  bool TransparentProperty() const override { return transparent_; }
  void SetTransparent(bool v);
  bool Blinking() const { return blinking_; }
  void SetBlinking(bool v);
  gui::TColor BlinkColor() const { return blink_color_; }
  void SetBlinkColor(gui::TColor v) { Set(blink_color_, v); }
  // The two intervals of the shared blink timer (every blinking control's).
  unsigned BlinkIntervalOff() const { return BlinkingControls()->IntervalOff(); }
  void SetBlinkIntervalOff(unsigned ms) { BlinkingControls()->SetIntervalOff(ms); }
  unsigned BlinkIntervalOn() const { return BlinkingControls()->IntervalOn(); }
  void SetBlinkIntervalOn(unsigned ms) { BlinkingControls()->SetIntervalOn(ms); }
  int DefaultWidth() const { return default_width_; }
  void SetDefaultWidth(int v);
  int Margin() const { return margin_; }
  void SetMargin(int v);
  gui::TColor CurrentColor() const { return current_color_; }

  TVnFrameController* FrameController() const { return frame_.Controller(); }
  void SetFrameController(TVnFrameController* c) { frame_.Set(c); }
  TVnFrameControllerNotifications FrameControllerNotifications() const override {
    return frame_.Notifications();
  }
  void SetFrameControllerNotifications(TVnFrameControllerNotifications n) { frame_.SetNotifications(n); }
  void FrameControllerChanged() override;

  void SetText(const std::string& s) override;
  void Loaded() override;
  void Dispatch(gui::TMessage& m) override;
  void AdjustWidth();

 protected:
  void Paint() override;
  virtual void PaintPane();
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  void ApplyBlinkState(int state);
  void SetCurrentColor(gui::TColor c) { current_color_ = c; }
  gui::TColor NormalColor() const { return normal_color_; }
  template <class T>
  void Set(T& field, T value) {
    if (field == value) return;
    field = value;
    Invalidate();
  }

 private:
  int alignment_ = taLeftJustify;
  bool auto_size_ = false;
  int default_width_ = 40;
  gui::TColor blink_color_ = gui::clHighlight;
  bool blinking_ = false;
  gui::TColor normal_color_ = 0;
  int margin_ = 2;
  bool parent_fill_color_ = true;
  gui::TColor fill_color_ = gui::clBtnFace;
  bool transparent_ = true;
  gui::TColor current_color_ = 0;
  TFrameControllerLink frame_{this};
};

class TVnPollingStatus;

// The shared timer of the polling panes.
class TVnPollingList {
 public:
  TVnPollingList();
  void Attach(TVnPollingStatus* pane) { panes_.push_back(pane); }
  void Detach(TVnPollingStatus* pane);
  int Count() const { return static_cast<int>(panes_.size()); }
  gui::TTimer* Timer() { return timer_.get(); }
  void Tick();

 private:
  std::vector<TVnPollingStatus*> panes_;
  std::unique_ptr<gui::TTimer> timer_;
};
TVnPollingList* PollingPanes();

class TVnPollingStatus : public TVnCustomStatusPane {
 public:
  explicit TVnPollingStatus(rtl::TComponent* owner);
  ~TVnPollingStatus() override;
  bool Active() const;
  void SetActive(bool v);
  unsigned Interval() const;
  void SetInterval(unsigned v);
  virtual void Poll();

  gui::TNotifyEvent OnTimerExpired;
};

enum TVnToggleKey { tkCapsLock, tkNumLock, tkScrollLock, tkInsert };
enum TVnKeyOffAppearance { koaBlank, koaDimmed };
enum TVnInsertState { isInsert, isOverwrite };

// The texts of the key panes.  Changing one tells the owning pane (OnChange),
// which marks its strings changed and repaints.
class TVnKeyStrings {
 public:
  const std::string& CapsLock() const { return caps_lock_; }
  void SetCapsLock(const std::string& v) { Store(caps_lock_, v); }
  const std::string& NumLock() const { return num_lock_; }
  void SetNumLock(const std::string& v) { Store(num_lock_, v); }
  const std::string& ScrollLock() const { return scroll_lock_; }
  void SetScrollLock(const std::string& v) { Store(scroll_lock_, v); }
  const std::string& Insert() const { return insert_; }
  void SetInsert(const std::string& v) { Store(insert_, v); }
  const std::string& Overwrite() const { return overwrite_; }
  void SetOverwrite(const std::string& v) { Store(overwrite_, v); }
  // Copies the five texts (not the owner's notice).
  void AssignTexts(const TVnKeyStrings& other) {
    caps_lock_ = other.caps_lock_;
    num_lock_ = other.num_lock_;
    scroll_lock_ = other.scroll_lock_;
    insert_ = other.insert_;
    overwrite_ = other.overwrite_;
  }
  std::function<void()> OnChange;

 private:
  void Store(std::string& field, const std::string& v) {
    if (field == v) return;
    field = v;
    if (OnChange) OnChange();
  }
  std::string caps_lock_ = "CAPS";
  std::string num_lock_ = "NUM";
  std::string scroll_lock_ = "SCR";
  std::string insert_ = "Insert";
  std::string overwrite_ = "Overwrite";
};

class TVnKeyStatus : public TVnPollingStatus {
 public:
  explicit TVnKeyStatus(rtl::TComponent* owner);
  std::string ClassName() const override { return "TVnKeyStatus"; }

  TVnToggleKey Key() const { return key_; }
  void SetKey(TVnToggleKey v) { Set(key_, v); }
  TVnKeyOffAppearance KeyOffAppearance() const { return key_off_appearance_; }
  void SetKeyOffAppearance(TVnKeyOffAppearance v) { Set(key_off_appearance_, v); }
  const TVnKeyStrings& KeyStrings() const { return strings_; }
  TVnKeyStrings& KeyStrings() { return strings_; }
  void SetKeyStrings(const TVnKeyStrings& v);
  bool KeyStringsChanged() const { return strings_changed_; }
  TVnInsertState InsertState() const { return insert_state_; }
  void SetInsertState(TVnInsertState v);
  bool KeyOff() const { return key_off_; }
  void Poll() override;

 protected:
  void PaintPane() override;

 private:
  static int VirtualKey(TVnToggleKey k);
  TVnToggleKey key_ = tkCapsLock;
  TVnKeyOffAppearance key_off_appearance_ = koaBlank;
  TVnKeyStrings strings_;
  bool strings_changed_ = false;
  TVnInsertState insert_state_ = isInsert;
  bool key_off_ = true;
  bool overwrite_shown_ = false;
  int insert_toggle_ = 0;
};

}  // namespace ui
