// The target cursor of a table statement: a cursor, not yet open, on the
// named table in the database its name gives, or in the statement's database.
#include "db/sql/sql_ddl_target.h"

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/text/file_name_routines.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_statement.h"
#include "db/table/cursor_blobs_install.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/string_utils.h"

namespace tarn {
namespace {

void ReleaseTarget(TDataQuery& q) {
  q.ResultBlobs.reset();
  if (q.ResultCursor != nullptr && !q.ResultOnSourceCursor) {
    try {
      q.ResultCursor->CloseCursor();
    } catch (...) {
      // A new target replaces the old one whatever its state.
    }
    delete q.ResultCursor;
  }
  q.ResultCursor = nullptr;
  if (q.ResultDatabase != nullptr) q.ResultDatabase->Session->CloseDataDir(q.ResultDatabase);
  q.ResultDatabase = nullptr;
}

}  // namespace

TCloseCursorAtEnd::~TCloseCursorAtEnd() {
  try {
    cursor_.CloseCursor();
  } catch (...) {
    // The operation's own error, if any, is the one that matters.
  }
}

TStatementHandlersOnCursor::TStatementHandlersOnCursor(TDataCursor& cursor, TQueryStatement* statement,
                                                       TCursorHandlerSet set)
    : cursor_(cursor) {
  if (statement == nullptr) return;
  if (set == TCursorHandlerSet::Progress) {
    cursor.SetProgressHandler([statement](int percent) { statement->ReportProgress(static_cast<uint16_t>(percent)); });
    return;
  }
  cursor.SetSteppedProgressHandler([statement](const std::string& step, int percent) {
    statement->ReportSteppedProgress(step, static_cast<uint16_t>(percent));
  });
  cursor.SetLogHandler([statement](const std::string& line) { statement->ReportLog(line); });
}

TStatementHandlersOnCursor::~TStatementHandlersOnCursor() {
  cursor_.SetProgressHandler(nullptr);
  cursor_.SetSteppedProgressHandler(nullptr);
  cursor_.SetLogHandler(nullptr);
}

bool IsDefaultPrimaryIndex(const TIndexDescriptor& index) {
  return index.FieldCount() == 1 && index.FieldNumber(1) == -1 && rtl::Trim(index.Name()).empty();
}

void TDataQuery::SetUpTargetCursor() {
  ReleaseTarget(*this);
  TDataDirectory* own = GetDatabase();
  TDataSession* session = own->Session;
  const std::string name = ForwardSlashesToBackslashes(TargetTableName);
  const TOpenDatabaseOptions options{.KeepTablesOpen = own->KeepTablesOpen};
  const bool served = session->ServesRemoteClient();
  TDataDirectory* database = nullptr;
  if (IsPathSpecified(name)) {
    const std::string path = name.substr(0, name.find_last_of("\\:") + 1);
    if (served) {
      const std::string database_name = StripBackslashes(path);
      std::string directory;
      session->ResolveDatabasePath(database_name, directory);
      database = session->OpenDataDir(database_name, directory, options);
    } else if (IsMemoryDatabaseName(path)) {
      std::string directory;
      session->ResolveDatabasePath("Memory", directory);
      database = session->OpenDataDir("Memory", directory, options);
    } else {
      database = session->OpenDataDir("", StripTrailingBackslashes(path), options);
    }
  } else {
    database = session->OpenDataDir(own->DatabaseName, own->Directory, options);
  }
  ResultDatabase = database;
  ResultOnSourceCursor = false;
  ResultCursor = std::make_unique<TDataCursor>(database).release();
  ResultCursor->SetTableName(ExtractBareFileName(name, GetEngine().Settings.TableDataExtension));
  // The user must hold the statement's right on the target's database before
  // anything of the table is read or changed.
  CheckStatementRight();
}

}  // namespace tarn
