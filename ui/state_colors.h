// TStateColors: the colours a focusable framed control (list box, combo box) shows
// while disabled, focused or neither, and how it tells its own colour changes from
// those made from outside.
//
// The control applies a state's colour through Apply, which marks the change as its
// own for the duration; a colour change the control did not make (the Color property,
// a parent's colour) becomes the new normal colour, and the focus colour follows it
// when the two were equal.
#pragma once

#include "platform/gui/color.h"

namespace ui {

struct TStateColors {
  gui::TColor Disabled = gui::clBtnFace;
  gui::TColor Focus = gui::clWindow;
  gui::TColor Normal = gui::clWindow;

  // Runs set (which sets the control's colour) as the control's own change.
  template <class Set>
  void Apply(Set&& set) {
    struct TOwnChange {
      bool& flag;
      explicit TOwnChange(bool& f) : flag(f) { flag = true; }
      ~TOwnChange() { flag = false; }
    } own(updating_);
    set();
  }

  // After a colour change message: takes color as the new normal colour unless the
  // control made the change itself. Answers whether it did take it.
  bool TakeOutsideColor(gui::TColor color) {
    if (updating_) return false;
    if (Focus == Normal) Focus = color;
    Normal = color;
    return true;
  }

 private:
  bool updating_ = false;
};

}  // namespace ui
