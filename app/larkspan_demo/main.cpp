// larkspan_demo FOLDER: makes the demo Larkspan database in FOLDER (created
// when missing) and says what the demo user's name and password are.
// larkspan_demo --show FOLDER: prints the AddressBook of the Larkspan
// database in FOLDER, one entry a line, its columns separated by tabs after a
// line of column names, so that one can see what an import wrote.
#include <filesystem>
#include <iostream>
#include <string>

#include "app/larkspan_demo_database.h"
#include "db/components/component_globals.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_query.h"
#include "db/components/tarn_session.h"
#include "platform/data/field.h"
#include "platform/os/system_info.h"

namespace {

void ShowAddressBook(const std::string& folder) {
  tarn::TTarnSession session(nullptr);
  session.SetAutoSessionName(true);
  session.SetPrivateDir(os::GetTempDirectory());
  session.Open();
  session.AddPassword(app::kLarkspanTablePassword);
  tarn::TTarnDatabase database(nullptr);
  database.SetSessionName(session.SessionName());
  database.SetDatabaseName("Shown");
  database.SetDirectory(folder);
  database.Open();
  tarn::TTarnQuery query(nullptr);
  query.SetSessionName(session.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQL("SELECT * FROM AddressBook ORDER BY AddressID");
  query.Open();
  for (int i = 0; i < query.FieldCount(); ++i) std::cout << (i ? "\t" : "") << query.Fields(i)->FieldName();
  std::cout << "\n";
  for (query.First(); !query.Eof(); query.Next()) {
    for (int i = 0; i < query.FieldCount(); ++i) std::cout << (i ? "\t" : "") << query.Fields(i)->AsString();
    std::cout << "\n";
  }
  query.Close();
}

}  // namespace

int main(int argc, char** argv) {
  const bool show = argc == 3 && std::string(argv[1]) == "--show";
  if (argc != 2 && !show) {
    std::cerr << "usage: larkspan_demo FOLDER         makes the demo database in FOLDER\n"
                 "       larkspan_demo --show FOLDER  prints the AddressBook of the database in FOLDER\n";
    return 2;
  }
  const char* folder = argv[argc - 1];
  try {
    tarn::ComponentsStartup();
    struct Shutdown {
      ~Shutdown() { tarn::ComponentsShutdown(); }
    } shutdown;
    if (show) {
      ShowAddressBook(folder);
      return 0;
    }
    std::filesystem::create_directories(folder);
    app::MakeDemoLarkspanDatabase(folder);
  } catch (const std::exception& e) {
    std::cerr << "larkspan_demo: " << e.what() << "\n";
    return 1;
  }
  std::cout << "Larkspan demo database in " << folder << ": user " << app::kDemoUserName << ", password "
            << app::kDemoPassword << "\n";
  return 0;
}
