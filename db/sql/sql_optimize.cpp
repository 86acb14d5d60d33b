// Execution of OPTIMIZE TABLE: the table rebuilt in the order of the named
// index (the primary index when none is named), keeping the old files as a
// backup unless NOBACKUP, with the statement's progress handler connected.
#include "db/engine/data_directory.h"
#include "db/sql/sql_ddl_target.h"
#include "db/sql/sql_model.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/string_utils.h"

namespace tarn {

void TDataQuery::ExecuteOptimizeTable() {
  TDataCursor& cursor = *ResultCursor;
  if (IfExists && !ResultDatabase->TableExists(cursor.GetTableName(), false, false)) return;
  TStatementHandlersOnCursor handlers(cursor, GetStatement(), TCursorHandlerSet::Progress);
  RowsAffected = cursor.OptimizeTable(rtl::Trim(IndexName), NoBackup);
}

}  // namespace tarn
