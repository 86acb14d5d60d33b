#include "ui/system_helpers.h"

#include <algorithm>

#include "platform/os/system_info.h"

namespace ui {

int CountChar(char c, std::string_view text) { return static_cast<int>(std::count(text.begin(), text.end(), c)); }

void NotifyDesignerModified(gui::TControl* control) {
  // A designer would be told only for a control in design state that is not
  // loading, reading, writing, destroying or updating; this program has none.
  (void)control;
}

bool IsWindowsVersion(int version, int platform, int major, int minor) {
  constexpr int kWin9x = 1, kNT = 2;
  switch (version) {
    case 0: return platform == kWin9x && major <= 4 && minor == 0;
    case 1: return platform == kNT && major <= 4;
    case 2: return platform == kWin9x && major <= 4 && minor == 10;
    case 3: return platform == kWin9x && major <= 4 && minor == 90;
    case 4: return platform == kNT && major == 5 && minor == 0;
    case 5: return platform == kNT && major == 5 && minor == 1;
    case 6: return platform == kNT && major == 5 && minor == 2;
    default: return false;
  }
}

bool IsWindowsVersion(int version) {
  // The host's kernel numbers say nothing about these systems: it answers as a
  // member of the NT family newer than all of them.
  return IsWindowsVersion(version, os::GetOSPlatform(), 6, 0);
}

}  // namespace ui
