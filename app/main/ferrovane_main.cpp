// The program's entry: start-up in the order the wizard needs, the message loop,
// then shut-down.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app/main_form.h"
#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/backend_x11.h"
#include "ui/program_info.h"

int main() {
  try {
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
