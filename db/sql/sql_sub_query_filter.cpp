// Filters of the driving table from the values of IN (SELECT ...) sub-queries.
#include "db/sql/sql_sub_query_filter.h"

#include <memory>
#include <string>
#include <vector>

#include "db/engine/data_table.h"
#include "db/expr/filter_conditions.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

namespace T = TEngineDataType;

// Types whose values are equal exactly when their bytes are, for the test
// and for an index alike.
bool ComparedByBytes(const TExpToken& column) {
  switch (column.DataType) {
    case T::String:
      return column.SubType != T::SubTypeWideChar;
    case T::SmallInt: case T::Integer: case T::Word: case T::LargeInt: case T::Date: case T::Time:
      return true;
    default:
      return false;
  }
}

// The condition that makes active an index whose first key field is field
// (for a string, one that heeds case).
TIndexCondition LedBy(int16_t field) {
  TIndexCondition condition;
  condition.Field = field;
  condition.Operator = eoIn;
  return condition;
}

// The rows of one table whose column holds one of a sub-query's values.
class TSubQueryValuesFilter : public TCursorFilter {
 public:
  TSubQueryValuesFilter(TDataCursor& cursor, int16_t field, const TSelectState& values)
      : cursor_(cursor), field_(field), values_(values) {}

  bool Accepts(const uint8_t* record, int32_t) override {
    ReadCursorField(cursor_, record, field_, scratch_);
    return values_.HoldsValue(scratch_);
  }

  void BuildRecordSet(TDataCursor& cursor, bool restricted) override {
    const TFieldDescriptor& field = cursor.GetTableFieldDef(field_);
    const bool text = field.DataType() == T::String;
    // A value too long for the key (or of another size) is not looked up:
    // the records are tested one by one then.
    for (const std::string& v : values_.Values) {
      if (text ? v.size() + 1 > field.PhysicalSize() : v.size() != field.PhysicalSize())
        return TCursorFilter::BuildRecordSet(cursor, restricted);
    }
    TConditionIndex index(cursor, LedBy(field_));
    if (!index.Found()) return TCursorFilter::BuildRecordSet(cursor, restricted);
    using TKeyOp = TDataCursor::TKeyOperator;
    std::vector<int32_t> records;
    for (const std::string& v : values_.Values)
      cursor.CollectConditionRecords({TKeyOp::Equal, v.c_str(), nullptr, 0}, records);
    if (values_.HasNullValue) cursor.CollectConditionRecords({TKeyOp::Equal, nullptr, nullptr, 0}, records);
    TRecordsBitmap found;
    found.SetSize(Set.Size());
    found.ClearAll();
    for (const int32_t n : records) found.SetRecord(n);
    Set.AndWith(found);
  }

  TOptimizeLevel Level() const override { return TOptimizeLevel::Full; }

 private:
  TDataCursor& cursor_;
  int16_t field_;
  const TSelectState& values_;
  TExpToken scratch_;
};

// The sub-query of term when it is col IN (SELECT ...) that the driving
// table's index on col can answer; field is col's field number.
TDataQuery* IndexedSubQuery(TDataQuery& q, TSourceTable& driver, const TExpToken& term, int16_t& field) {
  if (term.Kind != TExpNodeKind::Extended || term.Operator != eoInSelect) return nullptr;
  const TExpToken* outer = term.GetArgument(0);
  const TExpToken* column = term.GetArgument(1);
  if (outer == nullptr || column == nullptr || column->Query == nullptr) return nullptr;
  if (outer->Kind != TExpNodeKind::Column || BoundSourceTable(*outer) != &driver || outer->FieldNumber < 1 ||
      outer->FieldNumber > driver.Cursor->GetTableFieldCount())
    return nullptr;
  if (outer->DataType != column->DataType || outer->SubType != column->SubType || outer->Size != column->Size ||
      !ComparedByBytes(*outer))
    return nullptr;
  const TFieldDescriptor& f = driver.Cursor->GetTableFieldDef(outer->FieldNumber);
  if (f.DataType() != outer->DataType || f.SubType() != outer->SubType) return nullptr;
  auto* sub = static_cast<TDataQuery*>(column->Query);
  if (sub == &q || sub->Role != TQueryRole::InSubQuery) return nullptr;
  if (!TConditionIndex(*driver.Cursor, LedBy(outer->FieldNumber)).Found()) return nullptr;
  field = outer->FieldNumber;
  return sub;
}

void FilterByTerms(TDataQuery& q, TSourceTable& driver, const TExpToken* node) {
  if (node == nullptr) return;
  if (node->Kind == TExpNodeKind::Binary && node->Operator == eoAnd) {
    FilterByTerms(q, driver, node->Left.get());
    FilterByTerms(q, driver, node->Right.get());
    return;
  }
  int16_t field = 0;
  TDataQuery* sub = IndexedSubQuery(q, driver, *node, field);
  if (sub == nullptr) return;
  TSelectState& values = SelectState(*sub);
  if (!values.ValuesTaken) values.TakeValues(*sub);
  TDataCursor& cursor = *driver.Cursor;
  TCursorFilter* added = cursor.AddFilter(std::make_unique<TSubQueryValuesFilter>(cursor, field, values));
  SelectState(q).Filters.emplace_back(&cursor, added);
  cursor.ActivateFilter(added);
}

}  // namespace

void ApplySubQueryIndexFilters(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  if (!st.ScanConditions || q.SourceTables.empty()) return;
  TSourceTable& driver = *q.SourceTables.front();
  if (driver.Cursor == nullptr || driver.Cursor->Table() == nullptr || driver.Cursor->Table()->IsRemote()) return;
  // The target of an outer join shows rows its filter would leave out.
  if (IsInJoinChainOfType(q, TJoinKind::LeftOuter, &driver)) return;
  FilterByTerms(q, driver, st.ScanConditions.get());
}

}  // namespace tarn
