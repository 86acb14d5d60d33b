/*
 * Chooses a directory for temporary work when constructed and, if it had to open one, closes it
 * when destroyed.
 */
#include "db/table/work_database.h"

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"

namespace tarn {

TWorkDatabase::TWorkDatabase(TDataSession& session, TDataDirectory& table_database)
    : session_(session), table_database_(table_database), work_(&table_database) {
  // Returning here leaves work_ on the table's database and opened_ false, so the destructor
  // closes nothing.
  if (table_database.IsMemoryDatabase() || session.Engine.Settings.CreateTempTablesInDatabase) return;
  work_ = session.OpenDataDir("", session.GetPrivateDir(), {});
  opened_ = true;
}

TWorkDatabase::~TWorkDatabase() {
  if (!opened_) return;
  try {
    session_.CloseDataDir(work_);
  } catch (...) {
    // Releasing a database of this session writes nothing of the table's.
  }
}

}  // namespace tarn
