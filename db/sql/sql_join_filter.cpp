// Join conditions as filters on the joined table's cursor.
#include "db/sql/sql_join_filter.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "db/engine/core/field_descriptor.h"
#include "db/engine/text/sql_names.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_fold.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"
#include "db/expr/filter_conditions.h"
#include "db/expr/filter_optimize.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_join_table.h"
#include "db/sql/sql_passed_records.h"
#include "db/sql/sql_plan.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/sql/sql_where.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

// A column of another source table of this statement than the joined one.
bool IsOuterColumn(TDataQuery& q, const TExpToken& node, const TSourceTable* joined) {
  if (node.Kind != TExpNodeKind::Column) return false;
  TSourceTable* t = BoundSourceTable(node);
  return t != nullptr && t != joined && t->Query == &q;
}

void MakeConstant(TExpToken& node) {
  node.Kind = TExpNodeKind::Constant;
  node.Binding = nullptr;
  node.FieldNumber = 0;
  node.ColumnName.clear();
  node.TableName.clear();
}

void SubstituteOuterColumns(TDataQuery& q, TExpToken* node, const TSourceTable* joined, bool measure) {
  if (node == nullptr) return;
  if (IsOuterColumn(q, *node, joined)) {
    if (measure) {
      node->IsNull = false;
      node->ClearValue();
      if (node->DataType == TEngineDataType::String) node->SetTextValue("a");
    } else {
      EvaluateOnSources(q, *node);
    }
    MakeConstant(*node);
    return;
  }
  SubstituteOuterColumns(q, node->Left.get(), joined, measure);
  SubstituteOuterColumns(q, node->Right.get(), joined, measure);
  for (auto& a : node->Arguments) SubstituteOuterColumns(q, a.get(), joined, measure);
}

// Comparisons whose columns now stand on the right only are turned round,
// so that the joined table's side is the one the indexes are asked about.
void TurnComparisons(TExpToken* node) {
  if (node == nullptr) return;
  if (node->Operator == eoAnd || node->Operator == eoOr || node->Kind == TExpNodeKind::Unary) {
    TurnComparisons(node->Left.get());
    TurnComparisons(node->Right.get());
    return;
  }
  if (node->Kind == TExpNodeKind::Binary && IsComparisonCode(node->Operator) &&
      !ExpressionHasColumns(node->Left.get()) && ExpressionHasColumns(node->Right.get()))
    ReverseComparison(*node);
}

void WriteFilterNote(TDataQuery& q, TJoin& join, TConditionFilter& filter) {
  TPlanText* plan = PlanOf(q);
  if (plan == nullptr) return;
  const TExpToken* condition = join.Condition.get();
  if (ExpressionHasTextSearch(condition)) {
    plan->AddLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O "
                  "costs");
    plan->AddLine();
  }
  if (ExpressionHasNot(condition)) {
    plan->AddLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the "
                  "need for an additional record scan to remove deleted records");
    plan->AddLine();
  }
  plan->AddLine("The expression:");
  plan->AddLine();
  plan->AddLine(ExpressionToText(condition));
  plan->AddLine();
  std::string line = std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                     OptimizationLevelName(static_cast<int>(filter.Level()));
  if (q.JoinOptimizeCosts)
    line += " and is estimated to cost " + std::to_string(filter.Condition().EstimatedCost) +
            " bytes per candidate row";
  plan->AddLine(line);
  plan->AddLine();
}

}  // namespace

bool JoinTableAllowed(const TDataQuery& q) {
  return q.StatementType == TSqlStatementType::Select && q.Role == TQueryRole::Statement && !q.LiveResult;
}

TExpTree BuildJoinFilterExpression(TDataQuery& q, const TJoin& join, bool measure) {
  TExpTree copy = CopyExpressionTree(join.Condition.get());
  SubstituteOuterColumns(q, copy.get(), join.ToTable, measure);
  TurnComparisons(copy.get());
  TSourceColumns columns(q, TBindMode::Source);
  const TExpEvalContext context{.Record = nullptr, .Columns = &columns, .Locale = SelectState(q).Locale};
  return FoldExpressionTree(copy.get(), context, {});
}

int MeasureJoinCondition(TDataQuery& q, TJoin& join) {
  int level = 2;
  if (join.Condition) {
    TExpTree e = BuildJoinFilterExpression(q, join, true);
    level = static_cast<int>(GetOptimizeLevel(*join.ToTable->Cursor, *e, q.JoinOptimizeCosts));
  }
  join.OptimizeLevel = static_cast<uint8_t>(level);
  return level;
}

namespace {

void NoteJoinCondition(TDataQuery& q, TJoin& join, TConditionFilter& filter) {
  join.OptimizeLevel = static_cast<uint8_t>(filter.Level());
  if (join.ConditionNoteWritten) return;
  join.ConditionNoteWritten = true;
  WriteFilterNote(q, join, filter);
}

// One comparison of a joined column with the outer values that an index of
// the joined table answers: its records for the current outer rows become
// the joined table's rows, and no filter is built over the whole table.
bool CollectJoinRecords(TDataQuery& q, TJoin& join, TExpTree& e) {
  TSourceTable& to = *join.ToTable;
  TDataCursor& cursor = *to.Cursor;
  TIndexCondition condition;
  if (!IsIndexCondition(cursor, *e, condition)) return false;
  if (cursor.GetActiveIndex() != kPhysicalOrder) cursor.SelectIndex(kPhysicalOrder);
  if (!CollectIndexConditionRecords(cursor, condition, to.JoinRecords)) return false;
  to.NextJoinRecord = 0;
  to.WalksJoinRecords = true;
  if (join.Filter != nullptr && join.Filter->Active) cursor.DeactivateFilter(join.Filter);
  if (!join.ConditionNoteWritten) {
    // The plan tells how the filter would answer the condition: measured
    // only, never built.
    TConditionFilter measured(cursor, CopyExpressionTree(e.get()), SelectState(q).Locale, q.JoinOptimizeCosts);
    NoteJoinCondition(q, join, measured);
  }
  return true;
}

// The condition as "integer column = integer constant" (the constant not
// NULL) over the joined cursor's table: the column's field and the value.
bool IsIntegerEquality(TDataCursor& cursor, const TExpToken& e, std::int16_t& field, std::int64_t& value) {
  TIndexCondition c;
  if (!IsIndexCondition(cursor, e, c) || c.Operator != eoEqual || c.Values.size() != 1 || c.CaseInsensitive ||
      c.PartialLength != 0)
    return false;
  const TExpToken* v = c.Values[0];
  if (v == nullptr || v->IsNull || !exptype::IsIntegral(v->DataType) ||
      !exptype::IsIntegral(cursor.GetTableFieldDef(c.Field).DataType()))
    return false;
  field = c.Field;
  value = Int64ValueOfType(v->DataType, v->Value.data());
  return true;
}

// Copying the joined table's shown records once is worth it, in a plain
// SELECT (nothing changes the table while it runs), when the index look-ups
// of this run have already given half as many entries as the table shows, or
// when, after the first look-up, its entries taken once for each of the
// outer table's other rows would walk the shown records twice over: every
// look-up left would otherwise read its records scattered over the cache.
bool JoinTableWanted(TDataQuery& q, const TJoin& join) {
  const TSourceTable& to = *join.ToTable;
  if (!JoinTableAllowed(q) || to.JoinEntriesWalked <= 0) return false;
  const std::int64_t shown = to.Cursor->GetRecordCount();
  if (static_cast<std::size_t>(shown) * to.Cursor->GetRecordSize() > kJoinTableMaxBytes) return false;
  if (to.JoinEntriesWalked * 2 >= shown) return true;
  const TDataCursor* outer = join.FromTable != nullptr ? join.FromTable->Cursor : nullptr;
  if (to.JoinLookups != 1 || outer == nullptr) return false;
  const std::int64_t rows_left = std::int64_t{outer->GetRecordCount()} - 1;
  return rows_left > 0 && to.JoinEntriesWalked * rows_left >= 2 * shown;
}

// The copies the cursor's one active filter kept of the records it passed,
// when they are what the cursor shows in physical order (no range either).
const TPassedRecords* ShownPassedRecords(TDataCursor& cursor) {
  if (cursor.RangeActive() || cursor.GetActiveIndex() != kPhysicalOrder) return nullptr;
  const TPassedRecords* passed = nullptr;
  for (int n = 0; n < cursor.FilterCount(); ++n) {
    TCursorFilter* f = cursor.Filter(n);
    if (!f->Active) continue;
    const auto* condition = dynamic_cast<const TConditionFilter*>(f);
    if (condition == nullptr || passed != nullptr) return nullptr;
    passed = &condition->Passed();
  }
  return passed != nullptr && passed->Current(cursor) ? passed : nullptr;
}

// An integer equality whose joined column's records are (or are now) copied
// into the join table: the rows for the current outer values are its group.
bool WalkJoinTable(TDataQuery& q, TJoin& join, const TExpToken& e) {
  TSourceTable& to = *join.ToTable;
  TDataCursor& cursor = *to.Cursor;
  to.WalksJoinTable = false;
  if (!to.JoinTable.Built() && !JoinTableWanted(q, join)) return false;
  std::int16_t field = 0;
  std::int64_t value = 0;
  if (!IsIntegerEquality(cursor, e, field, value)) return false;
  // The table holds what the statement's own filters show, without the
  // join's filter of an earlier outer row.
  if (join.Filter != nullptr && join.Filter->Active) cursor.DeactivateFilter(join.Filter);
  if (!to.JoinTable.Built()) to.JoinTable.Build(cursor, field, ShownPassedRecords(cursor));
  else if (to.JoinTable.Field() != field) return false;
  to.JoinTable.Seek(value);
  to.WalksJoinTable = true;
  to.WalksJoinRecords = false;
  return true;
}

// The two readings of an equality "a = b" as (joined side, outer side):
// (a, b) and (b, a); both null for any other condition.
std::array<std::pair<const TExpToken*, const TExpToken*>, 2> EqualitySides(const TExpToken& c) {
  if ((c.Kind != TExpNodeKind::Compare && c.Kind != TExpNodeKind::Binary) || c.Operator != eoEqual || !c.Left ||
      !c.Right)
    return {};
  return {{{c.Left.get(), c.Right.get()}, {c.Right.get(), c.Left.get()}}};
}

// The outer column of a join condition "joined column = outer column" whose
// joined column is the joined table's field `field`, both columns of one
// integer type; nullptr for any other condition.
const TExpToken* OuterIntegerColumn(TDataQuery& q, const TJoin& join, std::int16_t field) {
  const TSourceTable& to = *join.ToTable;
  for (const auto& [joined, outer] : EqualitySides(*join.Condition)) {
    if (joined == nullptr) continue;
    if (joined->Kind != TExpNodeKind::Column || BoundSourceTable(*joined) != &to || joined->FieldNumber != field ||
        !IsOuterColumn(q, *outer, &to) || outer->FieldNumber < 1)
      continue;
    const TSourceTable& from = *BoundSourceTable(*outer);
    if (from.Cursor == nullptr) return nullptr;
    const std::uint8_t type = from.Cursor->GetTableFieldDef(outer->FieldNumber).DataType();
    return type == to.Cursor->GetTableFieldDef(field).DataType() && exptype::IsIntegral(type) ? outer : nullptr;
  }
  return nullptr;
}

// Whether node is arithmetic over constants and columns of the statement's
// other source tables alone, with at least one such column: a value each
// outer row gives anew.
bool IsOuterArithmetic(TDataQuery& q, const TExpToken& node, const TSourceTable* joined, bool& any_column) {
  switch (node.Kind) {
    case TExpNodeKind::Constant: return true;
    case TExpNodeKind::Column:
      any_column = true;
      return IsOuterColumn(q, node, joined);
    case TExpNodeKind::Unary:
      return (node.Operator == eoNegate || node.Operator == eoPlusSign) && node.Left &&
             IsOuterArithmetic(q, *node.Left, joined, any_column);
    case TExpNodeKind::Binary:
      return (node.Operator == eoAdd || node.Operator == eoSubtract || node.Operator == eoMultiply) && node.Left &&
             node.Right && IsOuterArithmetic(q, *node.Left, joined, any_column) &&
             IsOuterArithmetic(q, *node.Right, joined, any_column);
    default: return false;
  }
}

// The outer side of a join condition "joined column = outer arithmetic"
// (a.id + 1, say) whose joined column is the joined table's field `field`
// and whose arithmetic has the column's integer type; nullptr for any other
// condition.
const TExpToken* OuterIntegerArithmetic(TDataQuery& q, const TJoin& join, std::int16_t field) {
  const TSourceTable& to = *join.ToTable;
  for (const auto& [joined, outer] : EqualitySides(*join.Condition)) {
    if (joined == nullptr) continue;
    bool any_column = false;
    if (joined->Kind != TExpNodeKind::Column || BoundSourceTable(*joined) != &to || joined->FieldNumber != field ||
        outer->Kind == TExpNodeKind::Column || !IsOuterArithmetic(q, *outer, &to, any_column) || !any_column)
      continue;
    return outer->DataType == to.Cursor->GetTableFieldDef(field).DataType() ? outer : nullptr;
  }
  return nullptr;
}

// The table field of an outer column OuterIntegerColumn gave.
const TFieldDescriptor& OuterField(const TExpToken& outer) {
  return BoundSourceTable(outer)->Cursor->GetTableFieldDef(outer.FieldNumber);
}

// The outer column's value in its current record, after the NULL flag;
// nullptr when it is NULL or no record is read.
const std::uint8_t* OuterValue(const TExpToken& outer) {
  const TSourceTable& from = *BoundSourceTable(outer);
  if (from.Record.empty()) return nullptr;
  const std::uint8_t* value = from.Record.data() + OuterField(outer).Offset();
  return value[0] == 0 ? nullptr : value + 1;
}

// A condition "joined column = outer column" over the field the built join
// table groups by, both columns of one integer type: the group is sought by
// the outer record's value, read from its bytes, instead of the condition
// being built for the outer row as a tree, folded and recognised again.
// False (nothing done) for any other condition and for a NULL outer value.
bool SeekJoinTableByOuterColumn(TDataQuery& q, TJoin& join) {
  TSourceTable& to = *join.ToTable;
  if (!to.JoinTable.Built()) return false;
  const TExpToken* outer = OuterIntegerColumn(q, join, to.JoinTable.Field());
  const std::uint8_t* value = outer != nullptr ? OuterValue(*outer) : nullptr;
  if (value == nullptr) return false;
  if (join.Filter != nullptr && join.Filter->Active) to.Cursor->DeactivateFilter(join.Filter);
  to.JoinTable.Seek(Int64ValueOfType(OuterField(*outer).DataType(), value));
  to.WalksJoinTable = true;
  to.WalksJoinRecords = false;
  return true;
}

void CountJoinLookup(TSourceTable& to) {
  to.JoinEntriesWalked += static_cast<std::int64_t>(to.JoinRecords.size()) + 1;
  ++to.JoinLookups;
}

// Keeps e, the condition just answered by CollectJoinRecords, when the join
// condition is "joined column = outer column" over one integer type and e
// compares that column with the outer value as a constant of the same type.
void KeepIndexSeek(TDataQuery& q, TJoin& join, TExpTree& e) {
  TDataCursor& cursor = *join.ToTable->Cursor;
  std::int16_t field = 0;
  std::int64_t value = 0;
  TIndexCondition condition;
  if (!e->Right || !IsIntegerEquality(cursor, *e, field, value) || !IsIndexCondition(cursor, *e, condition) ||
      condition.Values.size() != 1 || condition.Values[0] != e->Right.get())
    return;
  TExpToken& constant = *e->Right;
  const std::size_t size = cursor.GetTableFieldDef(field).PhysicalSize();
  if (constant.Value.size() < size) return;
  if (const TExpToken* outer = OuterIntegerColumn(q, join, field)) {
    if (constant.DataType != OuterField(*outer).DataType()) return;
    join.IndexSeek =
        std::make_unique<TJoin::TIndexSeek>(TJoin::TIndexSeek{std::move(e), &constant, field, size, outer, nullptr});
    return;
  }
  // Arithmetic over outer columns is evaluated for each outer row from a
  // copy of its own, as substituting and folding the condition would.
  const TExpToken* arithmetic = OuterIntegerArithmetic(q, join, field);
  if (arithmetic == nullptr || constant.DataType != arithmetic->DataType) return;
  join.IndexSeek = std::make_unique<TJoin::TIndexSeek>(
      TJoin::TIndexSeek{std::move(e), &constant, field, size, nullptr, CopyExpressionTree(arithmetic)});
}

// The outer value of the kept condition for the current outer rows, of the
// joined column's type; nullptr when it is NULL (or not of that type).
const std::uint8_t* KeptSeekValue(TDataQuery& q, TJoin::TIndexSeek& seek) {
  if (seek.Outer != nullptr) return OuterValue(*seek.Outer);
  TExpToken& arithmetic = *seek.Arithmetic;
  EvaluateOnSources(q, arithmetic);
  if (arithmetic.IsNull || arithmetic.DataType != seek.Value->DataType || arithmetic.Value.size() < seek.Size)
    return nullptr;
  return arithmetic.Value.data();
}

// The arithmetic KeepIndexSeek kept, over the field the built join table
// groups by: the group is sought by its value for the current outer rows,
// as for an outer column, instead of the condition being built for the
// outer row.  False (nothing done) without such arithmetic and for a NULL
// value.
bool SeekJoinTableByKeptArithmetic(TDataQuery& q, TJoin& join) {
  TSourceTable& to = *join.ToTable;
  TJoin::TIndexSeek* seek = join.IndexSeek.get();
  if (!to.JoinTable.Built() || seek == nullptr || !seek->Arithmetic || seek->Field != to.JoinTable.Field())
    return false;
  const std::uint8_t* value = KeptSeekValue(q, *seek);
  if (value == nullptr) return false;
  if (join.Filter != nullptr && join.Filter->Active) to.Cursor->DeactivateFilter(join.Filter);
  to.JoinTable.Seek(Int64ValueOfType(seek->Value->DataType, value));
  to.WalksJoinTable = true;
  to.WalksJoinRecords = false;
  return true;
}

// The condition kept by KeepIndexSeek, with the current outer value written
// into its constant, answered again from the index; false (nothing done)
// without a kept condition, for a NULL outer value, and once the joined
// table is better copied whole.
bool CollectJoinRecordsByOuterValue(TDataQuery& q, TJoin& join) {
  TJoin::TIndexSeek* seek = join.IndexSeek.get();
  if (seek == nullptr || join.ToTable->JoinTable.Built() || JoinTableWanted(q, join)) return false;
  const std::uint8_t* value = KeptSeekValue(q, *seek);
  if (value == nullptr) return false;
  std::memcpy(seek->Value->Value.data(), value, seek->Size);
  return CollectJoinRecords(q, join, seek->Condition);
}

}  // namespace

void ApplyJoinFilter(TDataQuery& q, TJoin& join) {
  if (!join.Condition) return;
  if (join.ConditionNoteWritten && (SeekJoinTableByOuterColumn(q, join) || SeekJoinTableByKeptArithmetic(q, join)))
    return;
  if (join.ConditionNoteWritten && CollectJoinRecordsByOuterValue(q, join)) {
    CountJoinLookup(*join.ToTable);
    return;
  }
  TDataCursor& cursor = *join.ToTable->Cursor;
  TExpTree e = BuildJoinFilterExpression(q, join, false);
  if (join.ConditionNoteWritten && WalkJoinTable(q, join, *e)) return;
  if (CollectJoinRecords(q, join, e)) {
    CountJoinLookup(*join.ToTable);
    if (!join.IndexSeek) KeepIndexSeek(q, join, e);
    return;
  }
  join.ToTable->WalksJoinRecords = false;
  if (join.Filter != nullptr) {
    static_cast<TConditionFilter*>(join.Filter)->Replace(cursor, std::move(e));
    cursor.ActivateFilter(join.Filter);
    return;
  }
  // The joined records are visited in physical order: the filter's record set
  // is walked bit by bit instead of through an index.
  if (cursor.GetActiveIndex() != kPhysicalOrder) cursor.SelectIndex(kPhysicalOrder);
  auto made = std::make_unique<TConditionFilter>(cursor, std::move(e), SelectState(q).Locale, q.JoinOptimizeCosts);
  TConditionFilter& filter = *made;
  join.Filter = cursor.AddFilter(std::move(made));
  NoteJoinCondition(q, join, filter);
  cursor.ActivateFilter(join.Filter);
}

void DropJoinFilter(TJoin& join) {
  TCursorFilter* filter = join.Filter;
  join.Filter = nullptr;
  join.ConditionNoteWritten = false;
  join.IndexSeek.reset();
  if (join.ToTable != nullptr) {
    join.ToTable->WalksJoinRecords = false;
    join.ToTable->JoinRecords.clear();
    join.ToTable->WalksJoinTable = false;
    join.ToTable->JoinTable.Clear();
    join.ToTable->JoinEntriesWalked = 0;
    join.ToTable->JoinLookups = 0;
  }
  if (filter != nullptr && join.ToTable != nullptr && join.ToTable->Cursor != nullptr)
    join.ToTable->Cursor->DropFilter(filter);
}

}  // namespace tarn
