// Opening a link or file with the desktop's handler.  By default this is the GUI
// layer's ShellOpen (xdg-open through posix_spawnp, never a shell; children are
// reaped); tests and other front ends may install their own handler.
#pragma once

#include <functional>
#include <string>

namespace ui {

using TShellOpenHandler = std::function<bool(const std::string& target)>;

// True when the handler was started.
bool ShellOpen(const std::string& target);
// Replaces the handler (an empty one restores the default); returns the old one.
TShellOpenHandler SetShellOpenHandler(TShellOpenHandler handler);

}  // namespace ui
