#include "app/work_database.h"

namespace app {
namespace {
TWorkDatabaseOpener& Slot() {
  static TWorkDatabaseOpener opener;
  return opener;
}
}  // namespace

void SetWorkDatabaseOpener(TWorkDatabaseOpener opener) { Slot() = std::move(opener); }

void OpenWorkDatabase() {
  if (Slot()) Slot()();
}

}  // namespace app
