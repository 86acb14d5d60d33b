// Merging candidate rows into their group rows.
#include "db/sql/sql_group_merge.h"

#include <algorithm>
#include <cstring>

#include "db/engine/core/field_descriptor.h"
#include "db/sql/sql_aggregate.h"
#include "db/sql/sql_exec_errors.h"
#include "db/sql/sql_select_state.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"

namespace tarn {

namespace T = TEngineDataType;

namespace {

// A field whose stored bytes are its has-value byte and a plain 32-bit
// integer, 64-bit integer or double of type `type`.
bool PlainNumber(const TFieldDescriptor& f, uint8_t type) {
  // The value's size leaves out the has-value byte, so a 4-byte integer takes 5 bytes in the row.
  // A field lying in the record header or of another size is refused and goes through field
  // access.
  if (f.Offset() < kRecordHeaderSize || f.DataType() != type) return false;
  switch (type) {
    case T::Integer: return f.PhysicalSize() == 4;
    case T::LargeInt:
    case T::Float: return f.PhysicalSize() == 8;
    default: return false;
  }
}

// Adds the candidate's count to the group's (a NULL count is 0).
void AddCount(uint8_t* group, const uint8_t* cand) {
  // The counts are copied out with memcpy because a value one byte past its field's offset need
  // not be aligned.
  int32_t x = 0, y = 0;
  if (group[0] != 0) std::memcpy(&x, group + 1, 4);
  if (cand[0] != 0) std::memcpy(&y, cand + 1, 4);
  // Adding as unsigned makes an overflowing count wrap instead of being undefined: 2147483647 plus
  // 1 gives -2147483648, with no overflow error.
  const auto sum = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
  std::memcpy(group + 1, &sum, 4);
  // The group's count is never NULL after a merge, as two NULL counts give 0.
  group[0] = 1;
}

}  // namespace

void RaiseAggregateOverflow(TDataQuery& q, const TResultField& column) {
  RaiseExecError(q, "Numeric overflow in the aggregate column " + column.Alias);
}

// The query's result cursor and select state must be ready here, since offsets and types are read
// from them once. Rows given to Merge later must have that same layout. A kind with no case below,
// such as STDDEV, keeps InPlace false and is merged by fields.
TGroupMerge::TGroupMerge(TDataQuery& q) : q_(q) {
  TDataCursor& r = *q.ResultCursor;
  const TSelectState& st = SelectState(q);
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    const TResultField& col = *q.ResultColumns[i];
    if (col.AggregateKind == TAggregateKind::None) continue;
    const TResultColumnInfo& info = st.Columns[i];
    TColumn c;
    c.Index = i;
    const TFieldDescriptor& value = r.GetFieldDef(info.ResultNumber);
    c.Value = value.Offset();
    c.ValueType = value.DataType();
    c.ValueSize = value.PhysicalSize();
    switch (col.AggregateKind) {
      case TAggregateKind::Count: c.InPlace = PlainNumber(value, T::Integer); break;
      case TAggregateKind::Sum:
      case TAggregateKind::RunSum:
      case TAggregateKind::Min:
      case TAggregateKind::Max: c.InPlace = PlainNumber(value, col.ResultType); break;
      case TAggregateKind::Avg: {
        const TFieldDescriptor& sum = r.GetFieldDef(info.SumColumn);
        const TFieldDescriptor& count = r.GetFieldDef(info.CountColumn);
        c.Sum = sum.Offset();
        c.Count = count.Offset();
        // AVG touches three fields, so one that is not plain sends the whole column through field
        // access.
        c.InPlace = PlainNumber(value, value.DataType()) && PlainNumber(sum, info.SumType) &&
                    PlainNumber(count, T::Integer);
        break;
      }
      default: break;
    }
    c.InPlace = c.InPlace && !r.HasComputedFields();
    columns_.push_back(c);
  }
}

// Columns are merged one after another, so an overflow raised by one leaves those before it
// already merged into the group row.
void TGroupMerge::Merge(uint8_t* group, const uint8_t* cand) const {
  for (const TColumn& c : columns_) {
    if (c.InPlace) MergeInPlace(c, group, cand);
    else MergeByFields(c.Index, group, cand);
  }
}

// At each field's offset lies the has-value byte, with the value from the next byte on.
// AccumulateAggregate is told whether the group has no value yet, so that the first contribution
// can start the result.
void TGroupMerge::MergeInPlace(const TColumn& c, uint8_t* group, const uint8_t* cand) const {
  const TResultField& col = *q_.ResultColumns[c.Index];
  const TSelectState& st = SelectState(q_);
  uint8_t* g = group + c.Value;
  const uint8_t* v = cand + c.Value;
  switch (col.AggregateKind) {
    case TAggregateKind::Count: AddCount(g, v); break;
    case TAggregateKind::Avg: {
      uint8_t* gs = group + c.Sum;
      const uint8_t* cs = cand + c.Sum;
      if (cs[0] != 0) {
        if (!AccumulateAggregate(TAggregateKind::Sum, st.Columns[c.Index].SumType, gs[0] == 0, gs + 1, cs + 1, 4,
                                 st.Locale))
          RaiseAggregateOverflow(q_, col);
        gs[0] = 1;
      }
      AddCount(group + c.Count, cand + c.Count);
      // No average is worked out here: the value column just keeps the first non-NULL
      // contribution. Merging 10 and then 20 leaves 10 in it, with 30 in the sum and 2 in the
      // count.
      if (g[0] == 0 && v[0] != 0) {
        std::memcpy(g + 1, v + 1, c.ValueSize);
        g[0] = 1;
      }
      break;
    }
    default:
      // A NULL contribution changes nothing, so a group stays NULL until its first value comes.
      if (v[0] == 0) break;
      if (!AccumulateAggregate(col.AggregateKind, c.ValueType, g[0] == 0, g + 1, v + 1,
                               st.Columns[c.Index].ResultScale, st.Locale))
        RaiseAggregateOverflow(q_, col);
      g[0] = 1;
      break;
  }
}

// Does the same merge as MergeInPlace for fields of other types, working on copies: each value is
// read out of both rows, combined in a local buffer and written back to the group row.
// GetFieldValue returns true for NULL, the reverse of the has-value byte.
void TGroupMerge::MergeByFields(std::size_t i, uint8_t* group, const uint8_t* cand) const {
  TDataCursor& r = *q_.ResultCursor;
  const TSelectState& st = SelectState(q_);
  const TResultField& col = *q_.ResultColumns[i];
  const TResultColumnInfo& info = st.Columns[i];
  const int n = info.ResultNumber;
  uint8_t g[600], c[600];
  // A value read fills at most its field's bytes; a NULL one none.  A
  // COUNT adds its two counts and reads nothing else.
  bool gnull = true, cnull = true;
  if (col.AggregateKind != TAggregateKind::Count) {
    // Only the part a read can fill is cleared, which spares clearing 1200 bytes for each column
    // and row. For COUNT both buffers stay uninitialised, so its case must not use them.
    const std::size_t bytes = std::min<std::size_t>(sizeof g, r.GetFieldDef(n).PhysicalSize() + 2u);
    std::memset(g, 0, bytes);
    std::memset(c, 0, bytes);
    gnull = r.GetFieldValue(n, group, g);
    cnull = r.GetFieldValue(n, cand, c);
  }
  // A NULL on either side counts as 0, and the sum is always written, so the group's count becomes
  // non-NULL.
  auto add_count = [&](int field) {
    uint8_t a[8] = {}, b[8] = {};
    const bool an = r.GetFieldValue(field, group, a);
    const bool bn = r.GetFieldValue(field, cand, b);
    int32_t x = 0, y = 0;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    const int32_t sum = (an ? 0 : x) + (bn ? 0 : y);
    r.SetFieldValue(field, group, &sum);
  };
  switch (col.AggregateKind) {
    case TAggregateKind::Count: add_count(n); break;
    case TAggregateKind::Avg: {
      uint8_t gs[40] = {}, cs[40] = {};
      const bool gsn = r.GetFieldValue(info.SumColumn, group, gs);
      const bool csn = r.GetFieldValue(info.SumColumn, cand, cs);
      if (!csn) {
        if (!AccumulateAggregate(TAggregateKind::Sum, info.SumType, gsn, gs, cs, 4, st.Locale))
          RaiseAggregateOverflow(q_, col);
        r.SetFieldValue(info.SumColumn, group, gs);
      }
      add_count(info.CountColumn);
      if (gnull && !cnull) r.SetFieldValue(n, group, c);
      break;
    }
    case TAggregateKind::StdDev: {
      // The value, sum and count are merged independently, each with its own NULL test, because
      // all three must cover the same rows for a later result.
      if (!cnull) {
        AccumulateAggregate(TAggregateKind::StdDev, T::Float, gnull, g, c, 0, st.Locale);
        r.SetFieldValue(n, group, g);
      }
      uint8_t gs[8] = {}, cs[8] = {};
      const bool gsn = r.GetFieldValue(info.SumColumn, group, gs);
      const bool csn = r.GetFieldValue(info.SumColumn, cand, cs);
      if (!csn) {
        AccumulateAggregate(TAggregateKind::Sum, T::Float, gsn, gs, cs, 0, st.Locale);
        r.SetFieldValue(info.SumColumn, group, gs);
      }
      add_count(info.CountColumn);
      break;
    }
    default:
      if (cnull) break;
      // The result builds up in g and reaches the row only after the overflow check has passed.
      if (!AccumulateAggregate(col.AggregateKind, col.ResultType, gnull, g, c, info.ResultScale, st.Locale))
        RaiseAggregateOverflow(q_, col);
      r.SetFieldValue(n, group, g);
      break;
  }
}

}  // namespace tarn
