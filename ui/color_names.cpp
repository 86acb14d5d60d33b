/*
 * Holds constant tables that pair colour names with colour values and hands them out by reference.
 * Each table is a constexpr static inside its function, so it needs no start-up order and the
 * references stay valid for the whole run. System entries carry a marker and an index in place of
 * a real RGB value, and must be resolved before their channels are read.
 */
#include "ui/color_names.h"

namespace ui {

namespace {
// Combines the marker with the index, so Sys(15) is the same value as gui::clBtnFace.
constexpr gui::TColor Sys(int index) { return gui::clSystemColor | static_cast<gui::TColor>(index); }
}  // namespace

const std::array<TColorName, 16>& StandardColorNames() {
  static constexpr std::array<TColorName, 16> kNames = {{
      {"Black", gui::RGB(0, 0, 0)},       {"Maroon", gui::RGB(128, 0, 0)},
      {"Green", gui::RGB(0, 128, 0)},     {"Olive", gui::RGB(128, 128, 0)},
      {"Navy", gui::RGB(0, 0, 128)},      {"Purple", gui::RGB(128, 0, 128)},
      {"Teal", gui::RGB(0, 128, 128)},    {"Gray", gui::RGB(128, 128, 128)},
      {"Silver", gui::RGB(192, 192, 192)}, {"Red", gui::RGB(255, 0, 0)},
      {"Lime", gui::RGB(0, 255, 0)},      {"Yellow", gui::RGB(255, 255, 0)},
      {"Blue", gui::RGB(0, 0, 255)},      {"Fuchsia", gui::RGB(255, 0, 255)},
      {"Aqua", gui::RGB(0, 255, 255)},    {"White", gui::RGB(255, 255, 255)},
  }};
  return kNames;
}

const std::array<TColorName, 25>& SystemColorNames() {
  // The position in the array equals the system colour index. An entry inserted or moved would
  // break that match for everything after it.
  static constexpr std::array<TColorName, 25> kNames = {{
      {"ScrollBar", Sys(0)},        {"Background", Sys(1)},      {"ActiveCaption", Sys(2)},
      {"InactiveCaption", Sys(3)},  {"Menu", Sys(4)},            {"Window", Sys(5)},
      {"WindowFrame", Sys(6)},      {"MenuText", Sys(7)},        {"WindowText", Sys(8)},
      {"CaptionText", Sys(9)},      {"ActiveBorder", Sys(10)},   {"InactiveBorder", Sys(11)},
      {"AppWorkSpace", Sys(12)},    {"Highlight", Sys(13)},      {"HighlightText", Sys(14)},
      {"BtnFace", Sys(15)},         {"BtnShadow", Sys(16)},      {"GrayText", Sys(17)},
      {"BtnText", Sys(18)},         {"InactiveCaptionText", Sys(19)}, {"BtnHighlight", Sys(20)},
      {"3DDkShadow", Sys(21)},      {"3DLight", Sys(22)},        {"InfoText", Sys(23)},
      {"InfoBk", Sys(24)},
  }};
  return kNames;
}

const TColorName& DefaultColorName() {
  static constexpr TColorName kName{"Default", 0};
  return kName;
}

const TColorName& CustomColorName() {
  // The colour 0 is also the value of black, so this entry and "Default" can be told from "Black"
  // by name only.
  static constexpr TColorName kName{"Custom", 0};
  return kName;
}

const TColorName& EmptyColorName() {
  static constexpr TColorName kName{"", 0};
  return kName;
}

}  // namespace ui
