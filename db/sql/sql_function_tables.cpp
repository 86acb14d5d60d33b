/*
 * Walks every expression of a query and gives each LASTAUTOINC or IDENT_CURRENT call an opened
 * table. The query's FunctionTables owns the tables, while the call's Binding holds only a plain
 * pointer, so a table must stay there as long as its call may be evaluated.
 */
#include "db/sql/sql_function_tables.h"

#include <memory>

#include "db/sql/sql_model.h"
#include "db/sql/sql_source_table.h"

namespace tarn {

namespace {

void BindCalls(TDataQuery& q, TExpToken* node) {
  if (node == nullptr) return;
  // A call that already has a Binding is not bound again, so a second pass opens no second table.
  if (node->Kind == TExpNodeKind::Function && (node->Operator == eoLastAutoInc || node->Operator == eoIdentCurrent) &&
      node->Binding == nullptr) {
    const TExpToken* name = node->GetArgument(0);
    if (name == nullptr || name->Kind != TExpNodeKind::Constant) return;
    auto table = std::make_unique<TSourceTable>(&q);
    table->SetTableName(name->TextValue());
    table->Open(false);
    node->Binding = table.get();
    // Moving the unique_ptr leaves the table where it is, so Binding stays valid.
    q.FunctionTables.push_back(std::move(table));
    return;
  }
  BindCalls(q, node->Left.get());
  BindCalls(q, node->Right.get());
  for (auto& a : node->Arguments) BindCalls(q, a.get());
}

}  // namespace

void BindFunctionTables(TDataQuery& q) {
  for (auto& c : q.ResultColumns) BindCalls(q, c->Expression.get());
  for (auto& c : q.PendingAggregateColumns) BindCalls(q, c->Expression.get());
  for (auto& v : q.UpdateValues) BindCalls(q, v->Expression.get());
  for (auto& j : q.JoinConditions) BindCalls(q, j->Condition.get());
  BindCalls(q, q.Where.get());
  BindCalls(q, q.Having.get());
}

}  // namespace tarn
