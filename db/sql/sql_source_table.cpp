#include "db/sql/sql_source_table.h"

#include "db/engine/data_directory.h"
#include "db/engine/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/file_name_routines.h"
#include "db/sql/sql_model.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/short_string.h"

namespace tarn {

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

TSourceTable::~TSourceTable() {
  OwnCondition.reset();
  FreeJoins();
  if (Cursor != nullptr) {
    try {
      Cursor->CloseCursor();
    } catch (...) {
      // Freeing a statement never fails because a cursor would not close.
    }
    delete Cursor;
    Cursor = nullptr;
  }
  if (Database != nullptr) {
    Database->Session->CloseDataDir(Database);
    Database = nullptr;
  }
}

void TSourceTable::FreeJoins() {
  while (!Joins.empty()) Joins.pop_back();
}

void TSourceTable::SetTableName(std::string_view name) {
  if (Cursor != nullptr) return;
  std::string full = ForwardSlashesToBackslashes(name);
  if (full == TableName) return;
  TableName = rtl::ShortString(ExtractBareFileName(full, GetEngine().TableDataExtension));
  TDataDirectory* db = Query != nullptr ? Query->GetDatabase() : nullptr;
  const bool served = db != nullptr && db->Session != nullptr && db->Session->ServesRemoteClient();
  if (IsPathSpecified(full)) {
    std::size_t delim = full.find_last_of("\\:");
    std::string path = full.substr(0, delim + 1);
    if (served) DatabaseName = StripBackslashes(path);
    else if (IsMemoryDatabaseName(path)) DatabaseName = "Memory";
    else DatabaseName = RemoveTrailingBackslash(path);
  } else if (db != nullptr) {
    if (served) DatabaseName = db->DatabaseName;
    else if (db->IsMemoryDatabase()) DatabaseName = "Memory";
    else DatabaseName = db->Directory;
  }
  DatabaseName = rtl::ShortString(DatabaseName);
  if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(std::string_view name) {
  if (Cursor != nullptr) return;
  if (CorrelationName != name) CorrelationName = rtl::ShortString(name);
}

}  // namespace tarn
