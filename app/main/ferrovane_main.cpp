// The program's entry: start-up in the order the wizard needs, the message loop,
// then shut-down.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app/main_form.h"
#include "logging/beacon_logging.h"
#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/backend_x11.h"
#include "ui/program_info.h"

int main() {
  try {
    // Units' start-up, in the order the program depends on them; the logging
    // client comes last and shuts down first, after every form is gone (the
    // scope outlives the application below).  The Outlook client and the
    // database components start here too once they are linked in.
    beacon::TBeaconLoggingScope logging;
    // The wizard needs a display; without one there is nothing to show.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
      std::cerr << "Ferrovane: no display (DISPLAY is not set)\n";
      return EXIT_FAILURE;
    }
    gui::TX11Backend backend;
    gui::TApplication application(&backend);
    application.SetTitle("Ferrovane");
    ui::SetApplicationTitle("Ferrovane");
    application.CreateForm<app::TfrmMain>();
    // The work and address-book data modules are created here, after the
    // window, once the database components exist.
    application.Run();
  } catch (const std::exception& e) {
    std::cerr << "Ferrovane: " << e.what() << "\n";
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
