#include "app/wizard_state.h"

namespace app {

TfrmMain* frmMain = nullptr;

TWizardState& Wizard() {
  static TWizardState state;
  return state;
}

}  // namespace app
