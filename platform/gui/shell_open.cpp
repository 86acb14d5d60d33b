/*
 * Starts xdg-open for a target and hands the child to one shared reaper, which ShellOpen also
 * clears of ended children before each start. Success tells only that the handler started, not
 * that it opened the target.
 */
#include "platform/gui/shell_open.h"

#include "platform/os/child_process.h"

namespace gui {

namespace {
os::TChildReaper& Children() {
  static os::TChildReaper children;
  return children;
}
}  // namespace

bool ShellOpen(const std::string& target) {
  ReapChildren();
  const auto child = os::SpawnProgram("xdg-open", {target});
  if (!child) return false;
  Children().Add(*child);
  return true;
}

int PendingShellChildren() { return Children().Pending(); }

void ReapChildren() { Children().Reap(); }

int ShellExecute(HWND, const std::string& verb, const std::string& file, const std::string&, const std::string&,
                 int) {
  if (!verb.empty() && verb != "open") return SE_ERR_NOASSOC;
  return ShellOpen(file) ? 42 : SE_ERR_FNF;
}

}  // namespace gui
