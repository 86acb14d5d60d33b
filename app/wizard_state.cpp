/*
 * Defines the wizard's shared state, built on the first Wizard() call.
 */
#include "app/wizard_state.h"

#include "platform/os/system_info.h"

namespace app {

TfrmMain* frmMain = nullptr;
TdmWizard* dmWizard = nullptr;
TdmLarkspan* dmLarkspan = nullptr;

TWizardState& Wizard() {
  static TWizardState state = [] {
    TWizardState s;
    s.ProgramFolder = os::GetProgramDirectory();
    // An empty folder stays empty; adding the slash would turn it into the root.
    if (!s.ProgramFolder.empty() && s.ProgramFolder.back() != '/') s.ProgramFolder += '/';
    return s;
  }();
  return state;
}

}  // namespace app
