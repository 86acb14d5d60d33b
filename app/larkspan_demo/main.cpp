// larkspan_demo FOLDER: makes the demo Larkspan database in FOLDER (created
// when missing) and says what the demo user's name and password are.
#include <filesystem>
#include <iostream>

#include "app/larkspan_demo_database.h"
#include "db/components/component_globals.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: larkspan_demo FOLDER\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    tarn::ComponentsStartup();
    struct Shutdown {
      ~Shutdown() { tarn::ComponentsShutdown(); }
    } shutdown;
    app::MakeDemoLarkspanDatabase(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "larkspan_demo: " << e.what() << "\n";
    return 1;
  }
  std::cout << "Larkspan demo database in " << argv[1] << ": user " << app::kDemoUserName
            << ", password " << app::kDemoPassword << "\n";
  return 0;
}
