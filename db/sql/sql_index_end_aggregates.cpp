// Several MIN/MAX and COUNT(*) aggregates without WHERE, read from index ends.
#include "db/sql/sql_index_end_aggregates.h"

#include <algorithm>
#include <deque>

#include "db/engine/data_table.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/expr/exp_token.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_query_progress.h"
#include "db/sql/sql_result_columns.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace T = TEngineDataType;

namespace {

// The types whose MIN and MAX the grouped row's merge keeps by the order
// their index keys have (BCD by its currency value).
bool MergeOrdersLikeIndexKeys(uint8_t type) {
  switch (type) {
    case T::String:
    case T::SmallInt:
    case T::Word:
    case T::Integer:
    case T::Date:
    case T::Time:
    case T::Float:
    case T::TimeStamp:
    case T::LargeInt:
    case T::Bcd: return true;
    default: return false;
  }
}

}  // namespace

bool ReadFirstIndexValue(TDataCursor& d, int16_t field, bool from_first, TExpToken& value, bool& found) {
  const auto has_value = [&d, field, &value](const uint8_t* record, int32_t) {
    ReadCursorField(d, record, field, value);
    return !value.IsNull;
  };
  return d.TakeFromConditions(nullptr, 0, !from_first, has_value, found);
}

bool TIndexEndAggregates::Prepare(TDataQuery& q) {
  ends_.clear();
  TSelectState& st = SelectState(q);
  if (!st.ImpliedGrouping || q.HasGroupBy || q.Where || q.Having || q.Distinct || q.Identity ||
      !q.SubQueries.empty() || q.SourceTables.size() != 1 || SourceHasJoins(q) || q.MaxRowCount >= 0 ||
      q.HasAggregateExpressions || st.ScanConditions || st.GenerationConditions ||
      st.Columns.size() != q.ResultColumns.size() || q.ResultColumns.size() < 2)
    return false;
  TSourceTable& driver = *q.SourceTables.front();
  TDataCursor* cursor = driver.Cursor;
  if (cursor == nullptr || cursor->Table() == nullptr || cursor->Table()->IsRemote()) return false;
  // String keys compare under the table's locale, the merge under the
  // statement's.
  const bool same_collation = cursor->Table()->GetLocaleID() == st.Locale;
  std::vector<TColumnEnd> ends;
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    const TResultField& c = *q.ResultColumns[i];
    const TResultColumnInfo& info = st.Columns[i];
    if (info.Hidden || c.OverAggregates) return false;
    if (info.CountAll) {
      ends.push_back({.Column = i, .CountAll = true});
      continue;
    }
    if ((c.AggregateKind != TAggregateKind::Min && c.AggregateKind != TAggregateKind::Max) || c.Computed ||
        c.FieldNumber < 1 || c.SourceTable != &driver || !MergeOrdersLikeIndexKeys(c.ResultType) ||
        (c.ResultType == T::String && !same_collation))
      return false;
    TColumnEnd end{.Column = i, .Field = c.FieldNumber};
    const int16_t field = c.FieldNumber;
    // A case-sensitive index for a string column, as the merge compares.
    if (!cursor->FindIndexForFields(1, &field, false, false, end.Index)) return false;
    const TIndexDescriptor index(cursor->Table()->GetIndexDef(end.Index));
    end.FromFirst = (c.AggregateKind == TAggregateKind::Min) != index.FieldDescending(1);
    ends.push_back(end);
  }
  ends_ = std::move(ends);
  return true;
}

bool TIndexEndAggregates::Fill(TDataQuery& q, uint8_t* row) {
  TSelectState& st = SelectState(q);
  TDataCursor& r = *q.ResultCursor;
  TSourceTable& driver = *q.SourceTables.front();
  TDataCursor& d = *driver.Cursor;
  // The driver goes back to no index also when a read fails.
  rtl::TScopeEnd physical_again([&d] { d.SetActiveIndex(kPhysicalOrder); });
  r.InitNewRecord(row);
  const int32_t count = d.GetRecordCount();
  // Each walk read: its field, index and end, and what it found.
  struct TRead {
    int16_t Field = 0;
    uint8_t Index = 0;
    bool FromFirst = false;
    bool Found = false;
    TExpToken Value;
  };
  // A value stays where it was read.
  std::deque<TRead> reads;
  for (const TColumnEnd& end : ends_) {
    if (end.CountAll) {
      r.SetFieldValue(st.Columns[end.Column].ResultNumber, row, &count);
      continue;
    }
    auto read = std::find_if(reads.begin(), reads.end(), [&end](const TRead& e) {
      return e.Field == end.Field && e.Index == end.Index && e.FromFirst == end.FromFirst;
    });
    if (read == reads.end()) {
      if (d.GetActiveIndex() != end.Index) d.SelectIndex(end.Index);
      TRead& made = reads.emplace_back();
      made.Field = end.Field;
      made.Index = end.Index;
      made.FromFirst = end.FromFirst;
      read = reads.end() - 1;
      if (!ReadFirstIndexValue(d, end.Field, end.FromFirst, read->Value, read->Found)) return false;
    }
    if (read->Found) StoreColumnValue(q, end.Column, read->Value, row);
  }
  // As a walk over the records ends.
  TQueryProgress(q, 1).Done();
  return true;
}

}  // namespace tarn
