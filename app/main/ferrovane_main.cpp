// The program's entry: start-up in the order the wizard needs, the message loop,
// then shut-down in the reverse order.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "app/larkspan_data_module.h"
#include "app/main_form.h"
#include "app/work_data_module.h"
#include "db/components/component_globals.h"
#include "logging/beacon_logging.h"
#include "outlook/ox_shared.h"
#include "platform/com/ole_init.h"
#include "platform/gui/application.h"
#include "platform/gui/backend_x11.h"
#include "platform/outlook/stand_in_registration.h"
#include "ui/program_info.h"

namespace {

// A unit's start-up and, when the scope ends, its shut-down.
template <void (*Startup)(), void (*Shutdown)()>
struct TUnit {
  TUnit() { Startup(); }
  ~TUnit() { Shutdown(); }
  TUnit(const TUnit&) = delete;
  TUnit& operator=(const TUnit&) = delete;
};

}  // namespace

int main() {
  try {
    // The wizard needs a display; without one there is nothing to show.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
      std::cerr << "Ferrovane: no display (DISPLAY is not set)\n";
      return EXIT_FAILURE;
    }
    // The stand-in Outlook reads its contact export first; without one the
    // wizard still runs and says why when it tries to reach Outlook.
    std::string outlook_problem;
    if (!outlook_app::RegisterStandIn({}, &outlook_problem))
      std::cerr << "Ferrovane: Outlook is not available: " << outlook_problem << "\n";
    // Units' start-up in the order the program depends on them (the Outlook
    // client, the database components with the engine and the session
    // "Default", the logging client); each shuts down in the reverse order,
    // after every form and data module is gone.
    TUnit<ox::OxSharedInitialize, ox::OxSharedFinalize> outlook_client;
    TUnit<tarn::ComponentsStartup, tarn::ComponentsShutdown> database_components;
    beacon::TBeaconLoggingScope logging;
    gui::TX11Backend backend;
    // Initialising the application initialises COM for the thread.
    com::OleInitialize();
    struct OleScope {
      ~OleScope() { com::OleUninitialize(); }
    } ole;
    gui::TApplication application(&backend);
    application.SetTitle("Ferrovane");
    ui::SetApplicationTitle("Ferrovane");
    auto* window = application.CreateForm<app::TfrmMain>();
    window->SetOutlookSourceProblem(outlook_problem);
    // The data modules after the window, owned by the application.
    new app::TdmWizard(&application);
    new app::TdmLarkspan(&application);
    application.Run();
  } catch (const std::exception& e) {
    std::cerr << "Ferrovane: " << e.what() << "\n";
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
