// The property route of the frame controller, written once for every framed
// control: a control has a setting when it has the setter (SetFocusColor,
// SetFlatButtons, ...), and the controller's value reaches it through that
// setter.  A control answers IVnFrameControllerProperties with
// HasFrameSetting<Self>(kind) and ApplyFrameSetting(*this, kind, controller).
#pragma once

#include "ui/frame_controller.h"

namespace ui {

// Whether T has the setting of kind; with a control, also applies the
// controller's value to it.
template <class T>
bool RouteFrameSetting(T* control, TVnFrameControllerPropertyConnection kind, const TVnFrameController* controller) {
  switch (kind) {
    case fcpColor:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetColor(c.Color()); }) {
        if (control != nullptr) control->SetColor(controller->Color());
        return true;
      }
      return false;
    case fcpFocusColor:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetFocusColor(c.FocusColor()); }) {
        if (control != nullptr) control->SetFocusColor(controller->FocusColor());
        return true;
      }
      return false;
    case fcpDisabledColor:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetDisabledColor(c.DisabledColor()); }) {
        if (control != nullptr) control->SetDisabledColor(controller->DisabledColor());
        return true;
      }
      return false;
    case fcpReadOnlyColor:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetReadOnlyColor(c.ReadOnlyColor()); }) {
        if (control != nullptr) control->SetReadOnlyColor(controller->ReadOnlyColor());
        return true;
      }
      return false;
    case fcpReadOnlyColorOnFocus:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetReadOnlyColorOnFocus(c.ReadOnlyColorOnFocus()); }) {
        if (control != nullptr) control->SetReadOnlyColorOnFocus(controller->ReadOnlyColorOnFocus());
        return true;
      }
      return false;
    case fcpParentColor:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetParentColor(c.ParentColor()); }) {
        if (control != nullptr) control->SetParentColor(controller->ParentColor());
        return true;
      }
      return false;
    case fcpFlatButtonColor:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetFlatButtonColor(c.FlatButtonColor()); }) {
        if (control != nullptr) control->SetFlatButtonColor(controller->FlatButtonColor());
        return true;
      }
      return false;
    case fcpFlatButtons:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetFlatButtons(c.FlatButtons()); }) {
        if (control != nullptr) control->SetFlatButtons(controller->FlatButtons());
        return true;
      }
      return false;
    case fcpFrameColor:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetFrameColor(c.FrameColor()); }) {
        if (control != nullptr) control->SetFrameColor(controller->FrameColor());
        return true;
      }
      return false;
    case fcpFrameHotColor:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetFrameHotColor(c.FrameHotColor()); }) {
        if (control != nullptr) control->SetFrameHotColor(controller->FrameHotColor());
        return true;
      }
      return false;
    case fcpFrameHotTrack:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetFrameHotTrack(c.FrameHotTrack()); }) {
        if (control != nullptr) control->SetFrameHotTrack(controller->FrameHotTrack());
        return true;
      }
      return false;
    case fcpFrameHotStyle:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetFrameHotStyle(c.FrameHotStyle()); }) {
        if (control != nullptr) control->SetFrameHotStyle(controller->FrameHotStyle());
        return true;
      }
      return false;
    case fcpFrameSides:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetFrameSides(c.FrameSides()); }) {
        if (control != nullptr) control->SetFrameSides(controller->FrameSides());
        return true;
      }
      return false;
    case fcpFrameStyle:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetFrameStyle(c.FrameStyle()); }) {
        if (control != nullptr) control->SetFrameStyle(controller->FrameStyle());
        return true;
      }
      return false;
    case fcpFrameVisible:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetFrameVisible(c.FrameVisible()); }) {
        if (control != nullptr) control->SetFrameVisible(controller->FrameVisible());
        return true;
      }
      return false;
    case fcpFramingPreference:
      if constexpr (requires(T& t, const TVnFrameController& c) { t.SetFramingPreference(c.FramingPreference()); }) {
        if (control != nullptr) control->SetFramingPreference(controller->FramingPreference());
        return true;
      }
      return false;
    default:
      return false;
  }
}

template <class T>
bool HasFrameSetting(TVnFrameControllerPropertyConnection kind) {
  return RouteFrameSetting<T>(nullptr, kind, nullptr);
}

template <class T>
void ApplyFrameSetting(T& control, TVnFrameControllerPropertyConnection kind, const TVnFrameController& c) {
  RouteFrameSetting<T>(&control, kind, &c);
}

}  // namespace ui
