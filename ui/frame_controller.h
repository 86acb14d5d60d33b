// TVnFrameController: one copy of the frame and colour settings of framed
// controls, pushed into every control that registers with it.
//
// A control registers (RegisterControl) and at once receives every setting; a
// changed setting is pushed to all registered controls in order, unless updates
// are locked (LockUpdates/UnlockUpdates, whose last unlock pushes everything).
// Each control filters the pushes by its FrameControllerNotifications.  Controls
// take the settings either through IVnFrameControllerClient (they read the
// controller themselves) or through IVnFrameControllerProperties (the
// controller writes each setting the control has, in the fixed fcpAll order,
// Color only while the controller's ParentColor is off).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/control.h"
#include "ui/frame_types.h"

namespace ui {

class TVnRegIniFile;
class TVnFrameController;

enum TVnFrameControllerPropertyConnection {
  fcpColor,
  fcpFocusColor,
  fcpDisabledColor,
  fcpReadOnlyColor,
  fcpReadOnlyColorOnFocus,
  fcpParentColor,
  fcpFlatButtonColor,
  fcpFlatButtons,
  fcpFrameColor,
  fcpFrameHotColor,
  fcpFrameHotTrack,
  fcpFrameHotStyle,
  fcpFrameSides,
  fcpFrameStyle,
  fcpFrameVisible,
  fcpFramingPreference,
  fcpAll
};
// A set of the kinds, one bit per kind.
using TVnFrameControllerNotifications = std::uint32_t;
constexpr TVnFrameControllerNotifications NotificationOf(TVnFrameControllerPropertyConnection k) {
  return 1u << k;
}
inline constexpr TVnFrameControllerNotifications kAllFrameNotifications = 0xFFFF;  // the sixteen

enum TFramingPreference { fpCustomFraming, fpXPThemes };

// Every framed control: its controller and its notification filter.
class IVnFramedControl {
 public:
  virtual ~IVnFramedControl() = default;
  virtual TVnFrameControllerNotifications FrameControllerNotifications() const = 0;
};

class IVnFrameControllerClient {
 public:
  virtual ~IVnFrameControllerClient() = default;
  virtual void FrameControllerChanged() = 0;
};

// The property route: the control reports which settings it has and takes them.
class IVnFrameControllerProperties {
 public:
  virtual ~IVnFrameControllerProperties() = default;
  virtual bool HasFrameProperty(TVnFrameControllerPropertyConnection kind) const = 0;
  virtual void SetFrameProperty(TVnFrameControllerPropertyConnection kind,
                                const TVnFrameController& controller) = 0;
};

class TVnFrameController : public rtl::TComponent {
 public:
  explicit TVnFrameController(rtl::TComponent* owner);
  ~TVnFrameController() override;
  std::string ClassName() const override { return "TVnFrameController"; }

  gui::TColor Color() const { return color_; }
  void SetColor(gui::TColor v);
  gui::TColor DisabledColor() const { return disabled_color_; }
  void SetDisabledColor(gui::TColor v);
  gui::TColor ReadOnlyColor() const { return read_only_color_; }
  void SetReadOnlyColor(gui::TColor v);
  bool ReadOnlyColorOnFocus() const { return read_only_color_on_focus_; }
  void SetReadOnlyColorOnFocus(bool v);
  gui::TColor FlatButtonColor() const { return flat_button_color_; }
  void SetFlatButtonColor(gui::TColor v);
  bool FlatButtons() const { return flat_buttons_; }
  void SetFlatButtons(bool v);
  gui::TColor FocusColor() const { return focus_color_; }
  void SetFocusColor(gui::TColor v);
  gui::TColor FrameColor() const { return frame_color_; }
  void SetFrameColor(gui::TColor v);
  gui::TColor FrameHotColor() const { return frame_hot_color_; }
  void SetFrameHotColor(gui::TColor v);
  TFrameStyle FrameHotStyle() const { return frame_hot_style_; }
  void SetFrameHotStyle(TFrameStyle v);
  bool FrameHotTrack() const { return frame_hot_track_; }
  void SetFrameHotTrack(bool v);
  TSides FrameSides() const { return frame_sides_; }
  void SetFrameSides(TSides v);
  TFrameStyle FrameStyle() const { return frame_style_; }
  void SetFrameStyle(TFrameStyle v);
  bool FrameVisible() const { return frame_visible_; }
  void SetFrameVisible(bool v);
  TFramingPreference FramingPreference() const { return framing_preference_; }
  void SetFramingPreference(TFramingPreference v);
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool v);
  TVnRegIniFile* RegIniFile() const { return reg_ini_file_; }
  void SetRegIniFile(TVnRegIniFile* v);

  void RegisterControl(gui::TControl* control);
  void UnregisterControl(gui::TControl* control);
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  bool HasControlList() const { return list_exists_; }
  void LockUpdates() { ++update_count_; }
  void UnlockUpdates();
  void PushSetting(TVnFrameControllerPropertyConnection kind);
  void PushAll() { PushSetting(fcpAll); }
  void PushSettingToControl(gui::TControl* control, TVnFrameControllerPropertyConnection kind);
  static TVnFrameControllerNotifications NotificationSetOf(gui::TControl* control);

  void Assign(const rtl::TPersistent* source) override;
  void Loaded() override;

  // Obsolete stored properties of older forms, read and never written again:
  // "FrameFlat" (a Boolean: FrameHotTrack takes it; True also gives FrameStyle
  // fsStatus and FrameHotStyle fsLowered), "FrameFocusStyle" (a frame style name:
  // FrameHotStyle takes it) and "FrameFlatStyle" (dropped).  All are stored
  // without pushes.  False for any other name; an unknown value is dropped.
  bool ReadObsoleteProperty(const std::string& name, const std::string& value);

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  gui::TColor color_ = gui::clWindow;
  gui::TColor disabled_color_ = gui::clBtnFace;
  gui::TColor read_only_color_ = gui::clInfoBk;
  bool read_only_color_on_focus_ = false;
  gui::TColor flat_button_color_ = gui::clBtnFace;
  bool flat_buttons_ = true;
  gui::TColor focus_color_ = gui::clWindow;
  gui::TColor frame_color_ = gui::clBtnShadow;
  gui::TColor frame_hot_color_ = gui::clBtnShadow;
  TFrameStyle frame_hot_style_ = fsFlatBold;
  bool frame_hot_track_ = false;
  TSides frame_sides_ = sdAllSides;
  TFrameStyle frame_style_ = fsFlat;
  bool frame_visible_ = false;
  TFramingPreference framing_preference_ = fpXPThemes;
  bool parent_color_ = false;
  TVnRegIniFile* reg_ini_file_ = nullptr;
  int update_count_ = 0;
  std::vector<gui::TControl*> controls_;
  bool list_exists_ = false;
};

// The framed-control side of the contract, kept by each framed control.
class TFrameControllerLink {
 public:
  explicit TFrameControllerLink(gui::TControl* owner) : owner_(owner) {}
  ~TFrameControllerLink() { Release(); }
  TVnFrameController* Controller() const { return controller_; }
  void Set(TVnFrameController* controller);
  // The controller is going away (its free notification): forget it.
  void Forget(rtl::TComponent* component) {
    if (component == controller_) controller_ = nullptr;
  }
  void Release() {
    if (controller_ != nullptr) controller_->UnregisterControl(owner_);
    controller_ = nullptr;
  }
  TVnFrameControllerNotifications Notifications() const { return notifications_; }
  void SetNotifications(TVnFrameControllerNotifications n) { notifications_ = n; }
  bool Wants(TVnFrameControllerPropertyConnection kind) const {
    return (notifications_ & NotificationOf(kind)) != 0;
  }

 private:
  gui::TControl* owner_;
  TVnFrameController* controller_ = nullptr;
  TVnFrameControllerNotifications notifications_ = kAllFrameNotifications;
};

}  // namespace ui
