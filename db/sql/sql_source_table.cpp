/*
 * Turns a table name written in a statement into an open database and cursor, and gives both back
 * at the end. SetTableName splits the name into table and database, Open resolves these, and the
 * text searches then run through the blob work installed on the cursor. An open cursor freezes the
 * names, so they have to be set before Open. The record buffer takes its size from the cursor, so
 * it is allocated after Open, which discards an earlier one.
 */
#include "db/sql/sql_source_table.h"

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/text/file_name_routines.h"
#include "db/sql/sql_model.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/short_string.h"

namespace tarn {

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

// Takes things down against the order in which Open built them: the blob work is released while
// its cursor still exists, and the database is closed only after the cursor on it is gone.
TSourceTable::~TSourceTable() {
  OwnCondition.reset();
  FreeJoins();
  if (Cursor != nullptr) {
    Blobs.Release();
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

// The name is cut behind its last "\" or ":": "db/t" becomes "db\t", giving table "t" and path
// "db\", stored without the trailing delimiter. A session serving a remote client keeps a database
// name where a local one keeps a directory.
void TSourceTable::SetTableName(std::string_view name) {
  if (Cursor != nullptr) return;
  std::string full = ForwardSlashesToBackslashes(name);
  if (full == TableName) return;
  TableName = rtl::ShortString(ExtractBareFileName(full, GetEngine().Settings.TableDataExtension));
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
  // Only an empty correlation name takes the table's name; one given earlier stays.
  if (CorrelationName.empty()) CorrelationName = TableName;
}

// Can be called again: an open database or cursor is kept and only the record buffer goes. Without
// a statement database it returns with Cursor still null.
void TSourceTable::Open(bool live) {
  TDataDirectory* statement_db = Query != nullptr ? Query->GetDatabase() : nullptr;
  if (statement_db == nullptr) return;
  TDataSession& session = *statement_db->Session;
  TOpenDatabaseOptions open;
  open.KeepTablesOpen = statement_db->KeepTablesOpen;
  if (Database == nullptr) {
    if (session.ServesRemoteClient()) {
      std::string path;
      session.ResolveDatabasePath(DatabaseName, path);
      open.MatchByName = true;
      Database = session.OpenDataDir(DatabaseName, path, open);
      std::uint32_t rights = 0;
      session.GetDatabaseRights(DatabaseName, rights);
      // Database is already set here, so the destructor closes it should this check throw.
      session.CheckDatabaseRight(Database, TDatabaseRight::Read);
    } else if (IsMemoryDatabaseName(DatabaseName)) {
      std::string path;
      session.ResolveDatabasePath("Memory", path);
      Database = session.OpenDataDir("Memory", path, open);
    } else {
      // The engine's own paths use "/".
      std::string directory = DatabaseName;
      for (char& c : directory)
        if (c == '\\') c = '/';
      Database = session.OpenDataDir("", directory, open);
    }
  }
  if (Cursor == nullptr) {
    // The local owner frees the cursor if opening throws; Cursor is set only once it is open.
    auto cursor = std::make_unique<TDataCursor>(Database);
    cursor->SetTableName(TableName);
    cursor->ReadOnly = !live;
    cursor->Exclusive = Exclusive;
    cursor->OpenCursor();
    Cursor = cursor.release();
    Blobs.Install(*Cursor);
  }
  FreeRecordBuffer();
}

std::int32_t TSourceTable::LastAutoInc() {
  return Cursor != nullptr && Cursor->Table() != nullptr ? Cursor->Table()->GetLastAutoInc() : 0;
}

bool TSourceTable::TextSearch(std::int16_t, std::string_view field_name, std::string_view search,
                              std::string_view column) {
  TCursorBlobs* blobs = Blobs.Get();
  return blobs != nullptr && blobs->TextSearch(field_name, search, column);
}

std::int32_t TSourceTable::TextOccurs(std::int16_t, std::string_view field_name, std::string_view search,
                                      std::string_view column) {
  TCursorBlobs* blobs = Blobs.Get();
  return blobs != nullptr ? blobs->TextOccurs(field_name, search, column) : 0;
}

// Returns false with the set untouched when there is no blob work or the field number is below 1.
bool TSourceTable::CollectTextSearch(std::int16_t field_number, std::string_view field_name,
                                     std::string_view search, TRecordsBitmap& set) {
  TCursorBlobs* blobs = Blobs.Get();
  if (blobs == nullptr || field_number < 1) return false;
  return blobs->CollectTextSearch(static_cast<std::uint16_t>(field_number), field_name, search, set);
}

void TSourceTable::AllocRecordBuffer() { Record.assign(Cursor != nullptr ? Cursor->GetRecordSize() : 0, 0); }

// Clearing alone would keep the capacity, so the memory is asked back as well.
void TSourceTable::FreeRecordBuffer() {
  Record.clear();
  Record.shrink_to_fit();
}

void TSourceTable::SetCorrelationName(std::string_view name) {
  if (Cursor != nullptr) return;
  if (CorrelationName != name) CorrelationName = rtl::ShortString(name);
}

}  // namespace tarn
