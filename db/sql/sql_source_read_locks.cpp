#include "db/sql/sql_source_read_locks.h"

#include "db/sql/sql_source_table.h"

namespace tarn {

TSourceReadLocks::TSourceReadLocks(TDataQuery& q) {
  if (q.StatementType != TSqlStatementType::Select) return;
  if (!q.LiveResult && (!q.TargetTableName.empty() || q.ResultCursor == nullptr || !q.ResultCursor->PrivateTable))
    return;
  for (auto& t : q.SourceTables)
    if (t->Cursor != nullptr) scopes_.emplace_back(std::make_unique<TDataCursor::TReadScope>(t->Cursor));
}

void TSourceReadLocks::KeepOnlyForFewRows(TDataQuery& q) {
  for (auto& t : q.SourceTables)
    if (t->Cursor != nullptr && t->Cursor->GetRecordCount() > kFewRows) {
      scopes_.clear();
      return;
    }
}

}  // namespace tarn
