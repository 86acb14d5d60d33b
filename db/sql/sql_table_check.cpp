// Execution of VERIFY TABLE, REPAIR TABLE and UPGRADE TABLE on the closed,
// exclusive target cursor: the stages go to the statement's stepped progress
// handler and every finding to its log handler.  The statement succeeds
// whatever the verification finds; the log says what it found.
#include "db/engine/data_directory.h"
#include "db/sql/sql_ddl_target.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_syntax.h"
#include "db/table/data_cursor.h"
#include "db/table/table_upgrade.h"
#include "db/table/table_verify.h"

namespace tarn {

void TDataQuery::ExecuteTableCheck() {
  TDataCursor& cursor = *ResultCursor;
  if (IfExists && !ResultDatabase->TableExists(cursor.GetTableName(), false, false)) return;
  TStatementHandlersOnCursor handlers(cursor, GetStatement(), TCursorHandlerSet::SteppedProgressAndLog);
  switch (StatementType) {
    case TSqlStatementType::VerifyTable:
      cursor.RepairTable({.VerifyOnly = true});
      return;
    case TSqlStatementType::RepairTable:
      cursor.RepairTable({.VerifyOnly = false, .ForceIndexRebuild = ForceIndexRebuild});
      return;
    case TSqlStatementType::UpgradeTable:
      UpgradeTable(cursor);
      return;
    default:
      return;
  }
}

}  // namespace tarn
