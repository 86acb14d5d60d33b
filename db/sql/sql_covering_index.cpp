// Plain rows of one table made from the keys of its covering index.
#include "db/sql/sql_covering_index.h"

#include <algorithm>
#include <cstring>

#include "db/engine/codec/le_bytes.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/engine/text/key_bytes.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_fold.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace T = TEngineDataType;

namespace {

// Whether the statement is a plain SELECT of one local table whose every
// column shows a field of it as it is.
bool PlainColumnsOfOneTable(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  if (q.SourceTables.size() != 1 || SourceHasJoins(q) || !q.SubQueries.empty() || q.Distinct || q.HasGroupBy ||
      Grouped(q) || st.HasAggregates || q.Having || q.Identity || !q.MergedQueries.empty() ||
      q.MergeKind != TMergeKind::None || q.TopCount >= 0 || q.MaxRowCount >= 0 || q.Role != TQueryRole::Statement ||
      !q.Where || st.ScanConditions || st.GenerationConditions || st.OrderByIndex || q.ResultColumns.empty())
    return false;
  const TDataCursor* d = q.SourceTables.front()->Cursor;
  const TDataCursor* r = q.ResultCursor;
  if (d == nullptr || d->Table() == nullptr || d->Table()->IsRemote() || r == nullptr || r->Table() == nullptr)
    return false;
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    const TResultField& c = *q.ResultColumns[i];
    if (c.Computed || c.AggregateKind != TAggregateKind::None || st.Columns[i].CountAll || c.FieldNumber < 1 ||
        c.SourceTable != q.SourceTables.front().get())
      return false;
  }
  return true;
}

// Whether a value of the field is held whole by a key part of size bytes,
// so that the part gives it back as it is.
bool KeyPartHoldsValue(const TFieldDescriptor& field, uint16_t size, bool case_insensitive, int32_t locale) {
  switch (field.DataType()) {
    case T::Integer:
    case T::Date:
    case T::Time: return field.PhysicalSize() == 4 && size == 4;
    case T::SmallInt: return field.PhysicalSize() == 2 && size == 2;
    case T::String: return !case_insensitive && locale == 0 && size == field.PhysicalSize() && size > 0;
    default: return false;
  }
}

// Whether the rows' order under the result's primary index is theirs
// whatever order they come in: without ORDER BY each row keeps its
// record's RecordID, by which the result is keyed; with it, the key holds
// every column, compared as its bytes, then the RecordID each row is
// numbered by as it is stored.
bool OrderFreeOfArrival(TDataQuery& q, bool& record_ids) {
  TSelectState& st = SelectState(q);
  const TDataCursor& r = *q.ResultCursor;
  record_ids = q.OrderByItems.empty();
  if (record_ids) return r.Table()->HasDefaultPrimaryIndex();
  // Texts compared by a locale may tie while their bytes differ.
  if (q.OrderNoCase || r.Table()->HasDefaultPrimaryIndex() || r.Table()->GetLocaleID() != 0) return false;
  const TIndexDescriptor primary(r.Table()->GetIndexDef(0));
  if (primary.FieldCount() < 1 || primary.FieldNumber(primary.FieldCount()) != -1) return false;
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    bool keyed = false;
    for (int k = 1; k < primary.FieldCount() && !keyed; ++k) keyed = primary.FieldNumber(k) == st.Columns[i].ResultNumber;
    if (!keyed) return false;
  }
  return true;
}

}  // namespace

bool TCoveringIndexRows::Prepare(TDataQuery& q) {
  conditions_.clear();
  columns_.clear();
  where_.reset();
  if (PlanOf(q) != nullptr || !PlainColumnsOfOneTable(q) || !OrderFreeOfArrival(q, record_ids_)) return false;
  TSelectState& st = SelectState(q);
  TDataCursor& d = *q.SourceTables.front()->Cursor;
  const TDataCursor& r = *q.ResultCursor;
  // Folded as a filter would fold it: the parameters become constants.
  TSourceColumns source_columns(q, TBindMode::Source);
  const TExpEvalContext context{.Record = nullptr, .Columns = &source_columns, .Locale = st.Locale};
  TExpTree where = FoldExpressionTree(q.Where.get(), context, {});
  std::vector<TIndexCondition> conditions;
  if (!where || !CollectAndedIndexConditions(d, *where, conditions) || conditions.empty()) return false;
  const TIndexCondition& first = conditions.front();
  for (const TIndexCondition& c : conditions)
    if (!IsOneKeyRange(c) || c.Field != first.Field || c.CaseInsensitive != first.CaseInsensitive || c.Values.empty())
      return false;
  const int32_t locale = d.Table()->GetLocaleID();
  const uint8_t active = d.GetActiveIndex();
  // Switched without moving the cursor, which reads no record, and back.
  rtl::TScopeEnd own_index([&d, active] {
    if (d.GetActiveIndex() != active) d.SetActiveIndex(active);
  });
  for (int n = 0; n <= d.Table()->GetIndexCount(); ++n) {
    const TIndexDescriptor index(d.Table()->GetIndexDef(n));
    if (index.FieldCount() == 0 || index.FieldNumber(1) != first.Field) continue;
    const bool case_insensitive = index.Data[TIndexDescriptor::kCaseInsensitive] != 0;
    if (d.GetTableFieldDef(first.Field).DataType() == T::String && case_insensitive != first.CaseInsensitive) continue;
    d.SetActiveIndex(static_cast<uint8_t>(n));
    if (record_ids_ && !d.KeyEndsInRecordID()) continue;
    std::vector<TColumnPart> parts;
    for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
      const TResultField& c = *q.ResultColumns[i];
      const TFieldDescriptor& from = d.GetTableFieldDef(c.FieldNumber);
      const TFieldDescriptor& to = r.GetFieldDef(st.Columns[i].ResultNumber);
      if (from.DataType() != to.DataType() || from.PhysicalSize() != to.PhysicalSize()) return false;
      TColumnPart part{st.Columns[i].ResultNumber, from.DataType(), 0, 0};
      bool held = false;
      for (int k = 1; k <= index.FieldCount() && !held; ++k)
        held = index.FieldNumber(k) == c.FieldNumber && d.KeyFieldPart(k, part.At, part.Size) &&
               KeyPartHoldsValue(from, part.Size, case_insensitive, locale);
      if (!held) break;
      parts.push_back(part);
    }
    if (parts.size() != q.ResultColumns.size()) continue;
    index_ = static_cast<uint8_t>(n);
    columns_ = std::move(parts);
    conditions_ = std::move(conditions);
    where_ = std::move(where);
    return true;
  }
  return false;
}

bool TCoveringIndexRows::Read(TDataQuery& q) {
  TDataCursor& d = *q.SourceTables.front()->Cursor;
  const uint8_t active = d.GetActiveIndex();
  // Switched without moving the cursor, which reads no record, and back.
  rtl::TScopeEnd own_index([&d, active] {
    if (d.GetActiveIndex() != active) d.SetActiveIndex(active);
  });
  d.SetActiveIndex(index_);
  const std::size_t length = d.GetKeyLength();
  // A walk that starts over drops the keys gathered so far.
  keys_.clear();
  key_length_ = length;
  const bool walked = VisitIndexConditionKeys(
      d, conditions_, [this] { keys_.clear(); },
      [this, length](const uint8_t* key, int32_t) { keys_.insert(keys_.end(), key, key + length); });
  if (!walked) keys_.clear();
  return walked;
}

void TCoveringIndexRows::MakeRow(TDataQuery& q, std::size_t k, uint8_t* row) {
  const TDataCursor& r = *q.ResultCursor;
  const uint8_t* key = keys_.data() + k * key_length_;
  r.InitNewRecord(row);
  for (const TColumnPart& c : columns_) {
    const uint8_t* value = key + c.At + 1;
    if (key[c.At] == 0) {
      r.SetFieldValue(c.ResultField, row, nullptr);
      continue;
    }
    switch (c.DataType) {
      case T::SmallInt: {
        const int16_t v = SmallIntFromKeyBytes(value);
        r.SetFieldValue(c.ResultField, row, &v);
        break;
      }
      case T::String:
        text_.assign(value, value + c.Size);
        text_.push_back('\0');
        r.SetFieldValue(c.ResultField, row, text_.data());
        break;
      default: {
        const int32_t v = IntegerFromKeyBytes(value);
        r.SetFieldValue(c.ResultField, row, &v);
        break;
      }
    }
  }
  if (record_ids_)
    PutLE32(row + kRecordIDOffset, static_cast<uint32_t>(IntegerFromKeyBytes(key + key_length_ - 4)));
}

}  // namespace tarn
