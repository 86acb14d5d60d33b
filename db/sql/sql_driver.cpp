// The statement execution driver and the transaction statements.
#include "db/sql/sql_driver.h"

#include "db/engine/data_directory.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_exec_errors.h"
#include "db/sql/sql_function_tables.h"
#include "db/sql/sql_plan.h"
#include "db/sql/sql_select.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_read_locks.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/sql/sql_where.h"
#include "db/table/data_cursor.h"
#include "platform/os/clock.h"

namespace tarn {

namespace {

bool IsRoot(const TDataQuery& q) { return q.Parent == nullptr && q.Role == TQueryRole::Statement && q.MergeKind == TMergeKind::None; }

void WriteHeader(TDataQuery& q) {
  TPlanText* plan = PlanOf(q);
  if (plan == nullptr) return;
  if (q.Role != TQueryRole::Statement) WriteSubQueryHeader(*plan, q.Text);
  else if (q.MergeKind != TMergeKind::None) WriteMergedHeader(*plan, static_cast<int>(q.MergeKind), q.Text);
  else WriteRootHeader(*plan, q.GetStatement()->Text());
}

// With parameters the conditions are typed again now that the values are known.
void ReverifyConditions(TDataQuery& q) {
  TQueryStatement* s = q.GetStatement();
  if (s == nullptr || s->ParamCount() == 0) return;
  TSelectState& state = SelectState(q);
  if (q.Where) VerifyCondition(q, *q.Where, TBindMode::Condition, true);
  if (state.ScanConditions) VerifyCondition(q, *state.ScanConditions, TBindMode::Condition, true);
  for (auto& t : q.SourceTables) {
    for (auto& j : t->Joins)
      if (j->Condition) VerifyCondition(q, *j->Condition, TBindMode::Condition, true);
    if (t->OwnCondition) VerifyCondition(q, *t->OwnCondition, TBindMode::Condition, true);
  }
}

void Transaction(TDataQuery& q) {
  TDataDirectory& db = *q.GetDatabase();
  const std::string name = db.GetDisplayName();
  switch (q.StatementType) {
    case TSqlStatementType::StartTransaction: {
      if (db.InTransaction) RaiseExecError(q, "Transaction already in progress for " + name + " database");
      std::vector<std::string> tables;
      if (q.TransactionTables)
        for (int i = 0; i < q.TransactionTables->Count(); ++i) tables.push_back(q.TransactionTables->Get(i));
      db.StartTransaction(tables.empty() ? nullptr : &tables);
      break;
    }
    case TSqlStatementType::Rollback:
      if (!db.InTransaction) RaiseExecError(q, "No transaction in progress for " + name + " database");
      db.RollbackTransaction();
      break;
    case TSqlStatementType::Commit:
      if (!db.InTransaction) RaiseExecError(q, "No transaction in progress for " + name + " database");
      db.CommitTransaction(q.CommitFlush, true);
      break;
    default: break;
  }
}

}  // namespace

void CheckStatement(TDataQuery& q) {
  for (auto& sub : q.SubQueries) CheckStatement(*sub);
  for (auto& m : q.MergedQueries) CheckStatement(*m);
  BindFunctionTables(q);
  switch (q.StatementType) {
    case TSqlStatementType::Select: CheckSelectQuery(q); break;
    case TSqlStatementType::Insert:
    case TSqlStatementType::Update:
    case TSqlStatementType::Delete: CheckChangeStatement(q); break;
    default:
      if (IsTableStatement(q.StatementType)) q.CheckTableStatement();
      break;
  }
  // INSERT, UPDATE and DELETE ask among their checks, the table statements
  // once their target is known; SELECT once its tables are bound.
  if (q.StatementType == TSqlStatementType::Select) q.CheckStatementRight();
}

void ResetForExecution(TDataQuery& q) {
  ResetExecutionFilters(q);
  ReverifyConditions(q);
  WriteTablesInvolved(q);
}

void ExecuteQuery(TDataQuery& q, TDataCursor*& result) {
  // The coarse clock: two reads a run, cheap beside a short statement.
  const uint32_t start = os::CoarseTickCount();
  // Asked again at each run: a prepared statement runs only for a user who
  // may do its work now.
  if (IsRoot(q)) q.CheckStatementRight();
  WriteHeader(q);
  for (auto& sub : q.SubQueries) {
    TDataCursor* ignored = nullptr;
    ExecuteQuery(*sub, ignored);
  }
  for (auto& m : q.MergedQueries) {
    TDataCursor* ignored = nullptr;
    ExecuteQuery(*m, ignored);
  }
  result = nullptr;
  switch (q.StatementType) {
    case TSqlStatementType::Select: {
      // Taken before the refresh of the source cursors, which then looks
      // for other users' changes under the lock the run keeps.
      TSourceReadLocks locks(q);
      ResetForExecution(q);
      ExecuteSelect(q, locks);
      q.RowsAffected = q.ResultCursor != nullptr ? q.ResultCursor->GetRecordCount() : 0;
      result = q.ResultCursor;
      q.Executed = true;
      break;
    }
    case TSqlStatementType::Insert:
    case TSqlStatementType::Update:
    case TSqlStatementType::Delete: ExecuteChangeStatement(q); break;
    case TSqlStatementType::StartTransaction:
    case TSqlStatementType::Rollback:
    case TSqlStatementType::Commit: Transaction(q); break;
    default:
      if (IsTableStatement(q.StatementType)) q.ExecuteTableStatement();
      break;
  }
  q.ExecutionTime = ElapsedSeconds(start, os::CoarseTickCount());
  if (TPlanText* plan = PlanOf(q)) {
    if (IsRoot(q)) WriteRootFooter(*plan, q.RowsAffected, q.ExecutionTime);
    else WriteNestedFooter(*plan);
  }
}

}  // namespace tarn
