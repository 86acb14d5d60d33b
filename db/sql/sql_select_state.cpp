// The executor state of a query and the IN (SELECT ...) test against the
// values of a sub-query's one column.
#include "db/sql/sql_select_state.h"

#include <cstring>

#include "db/expr/exp_convert.h"
#include "db/expr/exp_tree.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_plan.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"

namespace tarn {

// Answers IN (SELECT ...) by looking values up in a hash set. ApplySubQueryFilter fills the set
// through TakeValues while ValuesTaken is false, then evaluates the outer expression, brings it to
// the sub-query column's type and asks HoldsValue. Filling and lookup both build their keys with
// ValueBytes, so they must keep sharing it. SelectState attaches the state holding the set to its
// query on first use.
std::string ValueBytes(const TExpToken& v) {
  if (v.DataType == TEngineDataType::String) return std::string(v.TextValue());
  const std::size_t n = static_cast<std::size_t>(std::max(v.Size, 0));
  return std::string(reinterpret_cast<const char*>(v.Value.data()), std::min(n, v.Value.size()));
}

void TSelectState::TakeValues(TDataQuery& sub) {
  Values.clear();
  HasNullValue = false;
  TDataCursor* c = sub.ResultCursor;
  if (c == nullptr || sub.ResultColumns.empty()) return;
  // A live result is the source table's own cursor, so the column is found by its source field
  // number; a canned result uses the number given to its first result column, or 1 without column
  // facts.
  const int16_t field = sub.LiveResult ? sub.ResultColumns.front()->FieldNumber
                                       : static_cast<int16_t>(Columns.empty() ? 1 : Columns.front().ResultNumber);
  std::vector<uint8_t> record(c->GetRecordSize(), 0);
  TExpToken value;
  c->SetToBegin();
  while (c->GetNextRecord(record.data()) == rrOk) {
    ReadCursorField(*c, record.data(), field, value);
    if (value.IsNull) HasNullValue = true;
    else Values.insert(ValueBytes(value));
  }
  c->SetToBegin();
  ValuesTaken = true;
}

bool TSelectState::HoldsValue(const TExpToken& value) const {
  if (value.IsNull) return HasNullValue;
  return Values.count(ValueBytes(value)) > 0;
}

TSelectState& SelectState(TDataQuery& query) {
  if (query.ExecState)
    if (TSelectState* state = query.ExecState->AsSelectState()) return *state;
  query.ExecState = std::make_unique<TSelectState>();
  return static_cast<TSelectState&>(*query.ExecState);
}

std::int64_t TSelectState::ApplySubQueryFilter(TDataQuery& sub, TExpToken& in_node) {
  if (!ValuesTaken) {
    TakeValues(sub);
    TQueryStatement* s = sub.GetStatement();
    if (s != nullptr && s->WantPlan) {
      WriteSectionTitle(s->Plan, "Sub-Query Execution");
      s->Plan.AddLine("The expression:");
      s->Plan.AddLine();
      s->Plan.AddLine(ExpressionToText(&in_node));
      s->Plan.AddLine();
      // The set drops duplicates, so sub-query rows 1, 1, 2 count as two values and print 32.
      s->Plan.AddLine("is OPTIMIZED and is estimated to cost " + std::to_string(Values.size() * 16) +
                      " bytes per candidate row");
      s->Plan.AddLine();
    }
  }
  TExpToken* outer = in_node.GetArgument(0);
  TExpToken* column = in_node.GetArgument(1);
  if (outer == nullptr || column == nullptr) return 0;
  TDataQuery* parent = sub.Parent != nullptr ? sub.Parent : &sub;
  EvaluateOnSources(*parent, *outer);
  if (outer->IsNull) return HasNullValue ? 1 : 0;
  // Lookup compares bytes, so the type must match first: an Integer 5 has four bytes and would
  // miss a LargeInt 5 stored in eight.
  TExpToken converted;
  converted.DataType = column->DataType;
  converted.SubType = column->SubType;
  converted.SetValueSize(column->Size);
  converted.Scale = column->Scale;
  if (outer->DataType == column->DataType) converted.AssignValue(*outer);
  else AssignConvertedValue(converted, *outer);
  if (converted.IsNull) return 0;
  return HoldsValue(converted) ? 1 : 0;
}

bool Grouped(TDataQuery& query) { return query.HasGroupBy || SelectState(query).ImpliedGrouping; }

}  // namespace tarn
