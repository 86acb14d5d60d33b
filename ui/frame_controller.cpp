/*
 * Keeps one set of frame and colour settings and delivers changes to the registered controls. A
 * setter stores a new value and calls PushSetting, which does nothing while updates are locked or
 * no control is registered, and otherwise calls PushSettingToControl for each control. Registering
 * calls PushSettingToControl directly and so goes round the lock. TFrameControllerLink is the
 * control's end of the connection and moves its registration from one controller to the next.
 */
#include "ui/frame_controller.h"

#include <algorithm>
#include <iterator>

#include "platform/rtl/ansi_case.h"
#include "ui/reg_ini_file.h"

namespace ui {

TVnFrameController::TVnFrameController(rtl::TComponent* owner) : rtl::TComponent(owner) {}
TVnFrameController::~TVnFrameController() = default;

// Setting an equal value returns early and causes no push. Color, ParentColor and FrameHotTrack
// are written out below because they touch other fields or push more than one kind.
#define FRAME_SETTER(Name, field, type, kind) \
  void TVnFrameController::Set##Name(type v) { \
    if (v == field) return;                    \
    field = v;                                 \
    PushSetting(kind);                         \
  }

FRAME_SETTER(DisabledColor, disabled_color_, gui::TColor, fcpDisabledColor)
FRAME_SETTER(ReadOnlyColor, read_only_color_, gui::TColor, fcpReadOnlyColor)
FRAME_SETTER(ReadOnlyColorOnFocus, read_only_color_on_focus_, bool, fcpReadOnlyColorOnFocus)
FRAME_SETTER(FlatButtonColor, flat_button_color_, gui::TColor, fcpFlatButtonColor)
FRAME_SETTER(FlatButtons, flat_buttons_, bool, fcpFlatButtons)
FRAME_SETTER(FocusColor, focus_color_, gui::TColor, fcpFocusColor)
FRAME_SETTER(FrameColor, frame_color_, gui::TColor, fcpFrameColor)
FRAME_SETTER(FrameHotColor, frame_hot_color_, gui::TColor, fcpFrameHotColor)
FRAME_SETTER(FrameHotStyle, frame_hot_style_, TFrameStyle, fcpFrameHotStyle)
FRAME_SETTER(FrameSides, frame_sides_, TSides, fcpFrameSides)
FRAME_SETTER(FrameStyle, frame_style_, TFrameStyle, fcpFrameStyle)
FRAME_SETTER(FrameVisible, frame_visible_, bool, fcpFrameVisible)
FRAME_SETTER(FramingPreference, framing_preference_, TFramingPreference, fcpFramingPreference)
#undef FRAME_SETTER

void TVnFrameController::SetColor(gui::TColor v) {
  if (v == color_) return;
  // The focus colour follows only while it equals the resting colour, so the comparison must come
  // before color_ is overwritten. Both start as clWindow: setting yellow moves both, while a focus
  // colour chosen separately stays.
  if (color_ == focus_color_) focus_color_ = v;
  color_ = v;
  parent_color_ = false;
  PushSetting(fcpColor);
}

void TVnFrameController::SetParentColor(bool v) {
  if (v == parent_color_) return;
  parent_color_ = v;
  PushSetting(fcpParentColor);
  // A full push leaves Color out while ParentColor is on, so a control that registered in that
  // time receives it only now.
  if (!v) PushSetting(fcpColor);
}

void TVnFrameController::SetFrameHotTrack(bool v) {
  if (v == frame_hot_track_) return;
  frame_hot_track_ = v;
  if (v) {
    SetFrameVisible(true);
    // While a form is loading, the sides may already have been read from it, and resetting them
    // would lose that value.
    if (!HasState(rtl::csLoading)) frame_sides_ = sdAllSides;
  }
  PushSetting(fcpFrameHotTrack);
}

void TVnFrameController::SetRegIniFile(TVnRegIniFile* v) {
  reg_ini_file_ = v;
  // The file is not owned; the notification lets the controller clear its pointer when the file is
  // freed.
  if (v != nullptr) v->FreeNotification(this);
}

void TVnFrameController::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  rtl::TComponent::Notification(component, operation);
  if (operation == rtl::opRemove && component == reg_ini_file_) reg_ini_file_ = nullptr;
  if (operation == rtl::opRemove) {
    // Only addresses are compared, so the component, which may be partly destroyed, is never cast
    // down to a control.
    auto it = std::find(controls_.begin(), controls_.end(), component);
    if (it != controls_.end()) UnregisterControl(*it);
  }
}

void TVnFrameController::RegisterControl(gui::TControl* control) {
  list_exists_ = true;
  // A control that registers twice stays in the list once and gets no second push.
  if (std::find(controls_.begin(), controls_.end(), control) != controls_.end()) return;
  controls_.push_back(control);
  PushSettingToControl(control, fcpAll);
}

void TVnFrameController::UnregisterControl(gui::TControl* control) {
  auto it = std::find(controls_.begin(), controls_.end(), control);
  if (it != controls_.end()) controls_.erase(it);
  if (controls_.empty()) list_exists_ = false;
}

// Locks nest: after two LockUpdates calls the first unlock leaves the count at 1 and pushes
// nothing, and the second reaches 0 and pushes everything. An unlock without a lock is set back to
// 0 and still pushes.
void TVnFrameController::UnlockUpdates() {
  if (--update_count_ <= 0) {
    update_count_ = 0;
    PushSetting(fcpAll);
  }
}

void TVnFrameController::PushSetting(TVnFrameControllerPropertyConnection kind) {
  if (update_count_ > 0 || controls_.empty()) return;
  // Works on a copy, because a control that registers or unregisters during its push would change
  // controls_ and invalidate the loop's iterators.
  std::vector<gui::TControl*> targets = controls_;
  for (gui::TControl* c : targets) PushSettingToControl(c, kind);
}

TVnFrameControllerNotifications TVnFrameController::NotificationSetOf(gui::TControl* control) {
  if (auto* framed = dynamic_cast<IVnFramedControl*>(control))
    return framed->FrameControllerNotifications() & kAllFrameNotifications;
  // A control without the IVnFramedControl interface has no filter and accepts every kind.
  return kAllFrameNotifications;
}

void TVnFrameController::PushSettingToControl(gui::TControl* control,
                                              TVnFrameControllerPropertyConnection kind) {
  if (control == nullptr) return;
  const TVnFrameControllerNotifications n = NotificationSetOf(control);
  // This route wins when a control has both interfaces. The client gets one call whatever the
  // kind, so a full push also reaches it once.
  if (auto* client = dynamic_cast<IVnFrameControllerClient*>(control)) {
    client->FrameControllerChanged();
    return;
  }
  auto* props = dynamic_cast<IVnFrameControllerProperties*>(control);
  if (props == nullptr) return;
  auto push = [&](TVnFrameControllerPropertyConnection k) {
    // A setting is written only if the filter lets it through and the control says it has it.
    if ((n & NotificationOf(k)) != 0 && props->HasFrameProperty(k)) props->SetFrameProperty(k, *this);
  };
  if (kind != fcpAll) {
    push(kind);
    return;
  }
  push(fcpParentColor);
  if (!parent_color_) push(fcpColor);
  for (auto k : {fcpDisabledColor, fcpReadOnlyColor, fcpReadOnlyColorOnFocus, fcpFocusColor,
                 fcpFlatButtonColor, fcpFlatButtons, fcpFrameColor, fcpFrameHotColor,
                 fcpFrameHotTrack, fcpFrameHotStyle, fcpFrameSides, fcpFrameStyle, fcpFrameVisible,
                 fcpFramingPreference})
    push(k);
}

void TVnFrameController::Assign(const rtl::TPersistent* source) {
  const auto* other = dynamic_cast<const TVnFrameController*>(source);
  if (other == nullptr) {
    rtl::TComponent::Assign(source);
    return;
  }
  // The fields are copied directly because the setters have side effects: SetColor would turn
  // ParentColor off, and SetFrameHotTrack could show the frame and reset its sides. The unlock
  // then sends one full push, or leaves it to an outer lock. The registered controls and the ini
  // file stay this controller's own.
  LockUpdates();
  color_ = other->color_;
  disabled_color_ = other->disabled_color_;
  read_only_color_ = other->read_only_color_;
  read_only_color_on_focus_ = other->read_only_color_on_focus_;
  flat_button_color_ = other->flat_button_color_;
  flat_buttons_ = other->flat_buttons_;
  focus_color_ = other->focus_color_;
  frame_color_ = other->frame_color_;
  frame_hot_color_ = other->frame_hot_color_;
  frame_hot_style_ = other->frame_hot_style_;
  frame_hot_track_ = other->frame_hot_track_;
  frame_sides_ = other->frame_sides_;
  frame_style_ = other->frame_style_;
  frame_visible_ = other->frame_visible_;
  framing_preference_ = other->framing_preference_;
  parent_color_ = other->parent_color_;
  UnlockUpdates();
}

bool TVnFrameController::ReadObsoleteProperty(const std::string& name, const std::string& value) {
  // The position of a name is cast to TFrameStyle below, so the order must match that enum:
  // "fsGroove" at index 2 becomes fsGroove.
  static const char* const kStyleNames[] = {"fsNone",     "fsFlat",   "fsGroove",  "fsBump",
                                            "fsLowered",  "fsButtonDown", "fsRaised", "fsButtonUp",
                                            "fsStatus",   "fsPopup",  "fsFlatBold", "fsFlatRounded"};
  if (rtl::SameText(name, "FrameFlat")) {
    bool flat;
    if (rtl::SameText(value, "True")) flat = true;
    else if (rtl::SameText(value, "False")) flat = false;
    else return true;
    // Written directly, since SetFrameHotTrack would also make the frame visible and push. False
    // leaves both styles alone.
    frame_hot_track_ = flat;
    if (flat) {
      frame_style_ = fsStatus;
      frame_hot_style_ = fsLowered;
    }
    return true;
  }
  if (rtl::SameText(name, "FrameFocusStyle")) {
    for (int i = 0; i < static_cast<int>(std::size(kStyleNames)); ++i)
      if (rtl::SameText(value, kStyleNames[i])) frame_hot_style_ = static_cast<TFrameStyle>(i);
    return true;
  }
  return rtl::SameText(name, "FrameFlatStyle");
}

void TVnFrameController::Loaded() {
  rtl::TComponent::Loaded();
  // Values stored without a push while loading, such as the obsolete properties, reach the
  // controls here.
  PushAll();
}

// The old controller is left first, and controller_ is set before registering because
// RegisterControl pushes at once and the control may ask for its controller during that push.
// Setting the same controller again repeats the full push.
void TFrameControllerLink::Set(TVnFrameController* controller) {
  if (controller_ != nullptr) controller_->UnregisterControl(owner_);
  controller_ = controller;
  if (controller_ != nullptr) {
    controller_->RegisterControl(owner_);
    controller_->FreeNotification(owner_);
  }
}

}  // namespace ui
