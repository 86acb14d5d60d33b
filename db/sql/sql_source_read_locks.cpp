#include "db/sql/sql_source_read_locks.h"

#include "db/sql/sql_source_table.h"

namespace tarn {

TSourceReadLocks::TSourceReadLocks(TDataQuery& q) {
  if (q.StatementType != TSqlStatementType::Select) return;
  if (!q.LiveResult && (!q.TargetTableName.empty() || q.ResultCursor == nullptr || !q.ResultCursor->PrivateTable))
    return;
  for (auto& t : q.SourceTables)
    if (t->Cursor != nullptr) cursors_.push_back(t->Cursor);
  Take();
}

void TSourceReadLocks::PaceForManyRows(TDataQuery& q) {
  for (auto& t : q.SourceTables)
    if (t->Cursor != nullptr && t->Cursor->GetRecordCount() > kRowsPerHold) {
      paced_ = !cursors_.empty();
      return;
    }
}

void TSourceReadLocks::Take() {
  for (TDataCursor* c : cursors_) scopes_.emplace_back(std::make_unique<TDataCursor::TReadScope>(c));
}

void TSourceReadLocks::Renew() {
  // Given back first, then only scopes again: each lock is taken by the
  // next read of its table.
  scopes_.clear();
  Take();
  rows_ = 0;
}

}  // namespace tarn
