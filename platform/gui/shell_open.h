// Opening documents and links with the desktop's handler: xdg-open started
// with posix_spawnp and the target as a single argument (never through a shell,
// so no character of the target is interpreted).  Children are reaped without
// blocking: ReapChildren collects those that have ended (the message loop calls
// it), so no zombie is left behind.
#pragma once

#include <string>

#include "platform/gui/win_control.h"

namespace gui {

// Starts the handler for target; false when it could not be started.
bool ShellOpen(const std::string& target);
// Started handlers not yet reaped.
int PendingShellChildren();
// Reaps the handlers that have ended.
void ReapChildren();

enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5 };
enum : int { SE_ERR_FNF = 2, SE_ERR_NOASSOC = 31 };
// ShellExecute of "open" (or an empty verb) on file: above 32 on success.
int ShellExecute(HWND w, const std::string& verb, const std::string& file, const std::string& params,
                 const std::string& dir, int show);

}  // namespace gui
