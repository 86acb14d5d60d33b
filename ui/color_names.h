// The colour-name tables of the combo box unit: the sixteen standard colours
// with their classic palette values, the 25 system colours (the system-colour
// marker plus the system colour index 0..24, in index order), and the single
// entries "Default" and "Custom" (colour 0) and an empty name.  Nothing in the
// program looks colours up by these names; the tables are kept with the unit.
#pragma once

#include <array>
#include <string_view>

#include "platform/gui/color.h"

namespace ui {

struct TColorName {
  std::string_view Name;
  gui::TColor Color;
};

const std::array<TColorName, 16>& StandardColorNames();
const std::array<TColorName, 25>& SystemColorNames();
const TColorName& DefaultColorName();
const TColorName& CustomColorName();
const TColorName& EmptyColorName();

}  // namespace ui
