// Checks of INSERT, UPDATE and DELETE: the tables opened with their record
// buffers, the joins built, the WHERE split, and the column lists bound.
#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/expr/exp_tree.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_driver.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_join_split.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_syntax.h"
#include "db/sql/sql_update_delete.h"
#include "db/sql/sql_where.h"

namespace tarn {

// The state is made on the first call and later calls return the same object. An ExecState of
// another type is replaced, which destroys it, so a reference to the old one must not be held
// across this call.
TChangeState& ChangeState(TDataQuery& query) {
  if (auto* state = dynamic_cast<TChangeState*>(query.ExecState.get())) return *state;
  query.ExecState = std::make_unique<TChangeState>();
  return static_cast<TChangeState&>(*query.ExecState);
}

// Appends one value to q for each visible column of its first subquery, so that the later value
// checks see an INSERT from a select in the same form as one with listed values.
void AddSubQueryValues(TDataQuery& q) {
  TDataQuery& select = *q.SubQueries.at(0);
  TSelectState& st = SelectState(select);
  for (std::size_t i = 0; i < select.ResultColumns.size(); ++i) {
    const TResultField& column = *select.ResultColumns[i];
    // Hidden columns give no value, so value positions can fall behind i: with column 0 hidden,
    // column 1 becomes value 0.
    if (i < st.Columns.size() && st.Columns[i].Hidden) continue;
    auto value = std::make_unique<TUpdateValue>(&q);
    value->Text = column.Text;
    // A live result gets its own copy of the column's expression. Otherwise the value is a column
    // token that reads the select's result record.
    if (select.LiveResult) {
      value->Expression = CopyExpressionTree(column.Expression.get());
    } else {
      auto node = std::make_unique<TExpToken>();
      node->Kind = TExpNodeKind::Column;
      node->TableName = column.TableName;
      node->ColumnName = column.Alias;
      node->Text = column.Alias;
      // The number recorded in the select's state wins, and i + 1 serves a column the state has no
      // entry for.
      node->FieldNumber = static_cast<std::int16_t>(i < st.Columns.size() ? st.Columns[i].ResultNumber : i + 1);
      node->DataType = column.ResultType;
      node->SubType = column.ResultSubType;
      if (column.ResultSize > 0) node->SetValueSize(column.ResultSize);
      node->Scale = i < st.Columns.size() ? st.Columns[i].ResultScale : 0;
      if (column.Expression) {
        node->Line = column.Expression->Line;
        node->Column = column.Expression->Column;
      }
      node->Query = &select;
      value->Expression = std::move(node);
    }
    q.UpdateValues.push_back(std::move(value));
  }
}

void CheckChangeStatement(TDataQuery& q) {
  TChangeState& state = ChangeState(q);
  OpenSourceTables(q, true);
  AllocateSourceRecords(q);
  state.Target = q.FirstSourceTable();
  TDataSession* session = q.GetDatabase()->Session;
  const bool served = session != nullptr && session->ServesRemoteClient();
  if (q.StatementType == TSqlStatementType::Insert) {
    if (served) q.CheckStatementRight();
    // The select's columns must become values before the fields and values are checked.
    if (!q.SubQueries.empty()) AddSubQueryValues(q);
    q.CheckUpdateFields(true);
    q.CheckUpdateValues(true, nullptr);
    return;
  }
  ChainSourceTables(q);
  AddJoinClauses(q);
  ConvertRightOuterJoins(q);
  if (q.Where) {
    VerifyCondition(q, *q.Where, TBindMode::Condition, true);
    SplitWhere(q);
  }
  SortSourceTables(q);
  RenumberJoinLevels(q);
  if (served) q.CheckStatementRight();
  RemoveRedundantJoins(q);
  if (q.StatementType == TSqlStatementType::Update) {
    q.CheckUpdateFields(false);
    // The resolver is a local object, so the verifier's resolver is reset before this block ends
    // and the object is gone.
    TSourceColumns columns(q, TBindMode::Source);
    q.CheckUpdateValues(true, &columns);
    q.Verifier().SetColumnResolver(nullptr);
  }
  if (state.ScanConditions) VerifyCondition(q, *state.ScanConditions, TBindMode::Condition, true);
  VerifyJoinConditions(q);
  PrepareJoinConditions(q);
  if (q.Where) SplitWhere(q);
}

}  // namespace tarn
