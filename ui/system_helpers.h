// Small helpers of the control library: counting a character, the smaller and
// larger of two integers, the designer notice (nothing happens at run time: no
// form designer exists in this program) and the operating-system version test.
//
// IsWindowsVersion(v): 0 Windows 95, 1 Windows NT 4 or earlier, 2 Windows 98,
// 3 Windows Me, 4 Windows 2000, 5 Windows XP, 6 Windows Server 2003; any other
// value gives false.  The host answers as an NT-family system newer than all of
// them, so every one of those tests is false here.
#pragma once

#include <string_view>

#include "platform/gui/control.h"

namespace ui {

int CountChar(char c, std::string_view text);
inline int SmallerOf(int a, int b) { return a < b ? a : b; }
inline int LargerOf(int a, int b) { return a > b ? a : b; }
void NotifyDesignerModified(gui::TControl* control);

// Platform 1: the Windows 9x family; 2: the NT family.
bool IsWindowsVersion(int version, int platform, int major, int minor);
bool IsWindowsVersion(int version);

}  // namespace ui
