// The messages that the framed list box and combo box answer alike, written
// once: the mouse entering or leaving (OnMouseEnter or OnMouseLeave outside
// design, then the hot state), a change of Enabled (the state colour) and a
// colour set from outside (it becomes the normal colour; the box then shows it
// where it needs to, OutsideColorTaken).  Each is first dispatched by Base, the
// platform control.  A box befriends TFramedBoxMessages<Self, Base> and lets it
// try each message first.
#pragma once

#include "platform/gui/control.h"
#include "platform/gui/messages.h"

namespace ui {

template <class Box, class Base>
class TFramedBoxMessages {
 public:
  // True when m was one of the shared messages and has been answered.
  static bool Dispatch(Box& box, gui::TMessage& m) {
    switch (m.Msg) {
      case gui::CM_MOUSEENTER:
      case gui::CM_MOUSELEAVE: {
        const bool enter = m.Msg == gui::CM_MOUSEENTER;
        box.Base::Dispatch(m);
        const rtl::TNotifyEvent& event = enter ? box.OnMouseEnter : box.OnMouseLeave;
        if (!box.HasState(rtl::csDesigning) && event) event(&box);
        box.UpdateFrameState(true, enter);
        return true;
      }
      case gui::CM_ENABLEDCHANGED:
        box.Base::Dispatch(m);
        box.UpdateColors();
        return true;
      case gui::CM_COLORCHANGED:
      case gui::CM_PARENTCOLORCHANGED:
        box.Base::Dispatch(m);
        if (box.colors_.TakeOutsideColor(box.Color())) box.OutsideColorTaken();
        return true;
      default:
        return false;
    }
  }
};

}  // namespace ui
