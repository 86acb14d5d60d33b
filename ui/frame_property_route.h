// The property route of the frame controller, written once for every framed
// control: a control has a setting when it has the setter (SetFocusColor,
// SetFlatButtons, ...), and the controller's value reaches it through that
// setter.  A control answers IVnFrameControllerProperties with
// HasFrameSetting<Self>(kind) and ApplyFrameSetting(*this, kind, controller).
//
// The routes are one table per control type, indexed by kind: each entry says
// whether the type has the setter and, when it has, how the controller's value
// reaches it.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "ui/frame_controller.h"

namespace ui {

template <class T>
struct TFrameRoute {
  TVnFrameControllerPropertyConnection Kind;
  bool HasSetter;
  void (*Apply)(T& control, const TVnFrameController& controller);
};

// One entry: Copy is a generic lambda that passes the controller's value to the
// control's setter; it cannot be called when the control has no such setter.
template <class T, class Copy>
constexpr TFrameRoute<T> MakeFrameRoute(TVnFrameControllerPropertyConnection kind, Copy) {
  if constexpr (std::is_invocable_v<Copy, T&, const TVnFrameController&>)
    return {kind, true, [](T& t, const TVnFrameController& c) { Copy{}(t, c); }};
  else
    return {kind, false, nullptr};
}

// The routes of T, in the order of the kinds.
template <class T>
inline constexpr std::array<TFrameRoute<T>, fcpAll> kFrameRoutes = {
    MakeFrameRoute<T>(fcpColor, [](auto& t, const auto& c) -> decltype(t.SetColor(c.Color())) {
      t.SetColor(c.Color());
    }),
    MakeFrameRoute<T>(fcpFocusColor, [](auto& t, const auto& c) -> decltype(t.SetFocusColor(c.FocusColor())) {
      t.SetFocusColor(c.FocusColor());
    }),
    MakeFrameRoute<T>(fcpDisabledColor,
                      [](auto& t, const auto& c) -> decltype(t.SetDisabledColor(c.DisabledColor())) {
                        t.SetDisabledColor(c.DisabledColor());
                      }),
    MakeFrameRoute<T>(fcpReadOnlyColor,
                      [](auto& t, const auto& c) -> decltype(t.SetReadOnlyColor(c.ReadOnlyColor())) {
                        t.SetReadOnlyColor(c.ReadOnlyColor());
                      }),
    MakeFrameRoute<T>(
        fcpReadOnlyColorOnFocus,
        [](auto& t, const auto& c) -> decltype(t.SetReadOnlyColorOnFocus(c.ReadOnlyColorOnFocus())) {
          t.SetReadOnlyColorOnFocus(c.ReadOnlyColorOnFocus());
        }),
    MakeFrameRoute<T>(fcpParentColor,
                      [](auto& t, const auto& c) -> decltype(t.SetParentColor(c.ParentColor())) {
                        t.SetParentColor(c.ParentColor());
                      }),
    MakeFrameRoute<T>(fcpFlatButtonColor,
                      [](auto& t, const auto& c) -> decltype(t.SetFlatButtonColor(c.FlatButtonColor())) {
                        t.SetFlatButtonColor(c.FlatButtonColor());
                      }),
    MakeFrameRoute<T>(fcpFlatButtons,
                      [](auto& t, const auto& c) -> decltype(t.SetFlatButtons(c.FlatButtons())) {
                        t.SetFlatButtons(c.FlatButtons());
                      }),
    MakeFrameRoute<T>(fcpFrameColor, [](auto& t, const auto& c) -> decltype(t.SetFrameColor(c.FrameColor())) {
      t.SetFrameColor(c.FrameColor());
    }),
    MakeFrameRoute<T>(fcpFrameHotColor,
                      [](auto& t, const auto& c) -> decltype(t.SetFrameHotColor(c.FrameHotColor())) {
                        t.SetFrameHotColor(c.FrameHotColor());
                      }),
    MakeFrameRoute<T>(fcpFrameHotTrack,
                      [](auto& t, const auto& c) -> decltype(t.SetFrameHotTrack(c.FrameHotTrack())) {
                        t.SetFrameHotTrack(c.FrameHotTrack());
                      }),
    MakeFrameRoute<T>(fcpFrameHotStyle,
                      [](auto& t, const auto& c) -> decltype(t.SetFrameHotStyle(c.FrameHotStyle())) {
                        t.SetFrameHotStyle(c.FrameHotStyle());
                      }),
    MakeFrameRoute<T>(fcpFrameSides, [](auto& t, const auto& c) -> decltype(t.SetFrameSides(c.FrameSides())) {
      t.SetFrameSides(c.FrameSides());
    }),
    MakeFrameRoute<T>(fcpFrameStyle, [](auto& t, const auto& c) -> decltype(t.SetFrameStyle(c.FrameStyle())) {
      t.SetFrameStyle(c.FrameStyle());
    }),
    MakeFrameRoute<T>(fcpFrameVisible,
                      [](auto& t, const auto& c) -> decltype(t.SetFrameVisible(c.FrameVisible())) {
                        t.SetFrameVisible(c.FrameVisible());
                      }),
    MakeFrameRoute<T>(
        fcpFramingPreference,
        [](auto& t, const auto& c) -> decltype(t.SetFramingPreference(c.FramingPreference())) {
          t.SetFramingPreference(c.FramingPreference());
        }),
};

// Whether T has the setting of kind.
template <class T>
constexpr bool HasFrameSetting(TVnFrameControllerPropertyConnection kind) {
  const auto k = static_cast<std::size_t>(kind);
  return k < kFrameRoutes<T>.size() && kFrameRoutes<T>[k].HasSetter;
}

// Passes the controller's value of kind to the control, when it has the setting.
template <class T>
void ApplyFrameSetting(T& control, TVnFrameControllerPropertyConnection kind, const TVnFrameController& c) {
  if (HasFrameSetting<T>(kind)) kFrameRoutes<T>[static_cast<std::size_t>(kind)].Apply(control, c);
}

}  // namespace ui
