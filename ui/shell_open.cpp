/*
 * Sends open requests through one replaceable handler shared by the whole process, starting with
 * the desktop's.
 */
#include "ui/shell_open.h"

#include "platform/gui/shell_open.h"

namespace ui {
namespace {

bool DesktopOpen(const std::string& target) { return gui::ShellOpen(target); }

TShellOpenHandler& HandlerSlot() {
  // Built on first use, so a caller during static initialization finds it ready.
  static TShellOpenHandler handler = DesktopOpen;
  return handler;
}

}  // namespace

bool ShellOpen(const std::string& target) { return HandlerSlot()(target); }

TShellOpenHandler SetShellOpenHandler(TShellOpenHandler handler) {
  TShellOpenHandler old = HandlerSlot();
  HandlerSlot() = handler ? std::move(handler) : TShellOpenHandler(DesktopOpen);
  return old;
}

}  // namespace ui
