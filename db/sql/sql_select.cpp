// SELECT check and execution: live or canned results, the row generators,
// grouping, aggregates, TOP and HAVING.
#include "db/sql/sql_select.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/codec/digest.h"
#include "db/engine/codec/le_bytes.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/engine/text/locale_text.h"
#include "db/engine/text/sql_names.h"
#include "db/expr/exp_tree.h"
#include "db/sql/sql_aggregate.h"
#include "db/sql/sql_arrival_ranks.h"
#include "db/sql/sql_backward_top.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_blob_values.h"
#include "db/sql/sql_count_in_range.h"
#include "db/sql/sql_covering_index.h"
#include "db/sql/sql_distinct_key.h"
#include "db/sql/sql_exec_errors.h"
#include "db/sql/sql_extreme_in_range.h"
#include "db/sql/sql_file_order_distinct.h"
#include "db/sql/sql_file_order_top.h"
#include "db/sql/sql_group_merge.h"
#include "db/sql/sql_group_rows.h"
#include "db/sql/sql_index_end_aggregates.h"
#include "db/sql/sql_index_groups.h"
#include "db/sql/sql_join_filter.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_join_order.h"
#include "db/sql/sql_join_split.h"
#include "db/sql/sql_live_fields.h"
#include "db/sql/sql_plan.h"
#include "db/sql/sql_query_progress.h"
#include "db/sql/sql_result_columns.h"
#include "db/sql/sql_result_table.h"
#include "db/sql/sql_row_runs.h"
#include "db/sql/sql_row_writer.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_read_locks.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/sql/sql_sub_query_filter.h"
#include "db/sql/sql_top_bar.h"
#include "db/sql/sql_where.h"
#include "db/sql/sql_where_pass.h"
#include "db/table/bulk_append.h"
#include "db/table/cursor_blobs_install.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/prefetch_ahead.h"
#include "db/table/table_cipher.h"
#include "db/table/unfilled_allocator.h"
#include "db/table/unfilled_growth.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace T = TEngineDataType;

namespace {

bool CheckSingleAggregate(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  if (!q.SubQueries.empty() || q.SourceTables.size() != 1 || q.ResultColumns.size() != 1) return false;
  TResultField& c = *q.ResultColumns.front();
  if (st.Columns.front().CountAll) return true;
  if ((c.AggregateKind != TAggregateKind::Min && c.AggregateKind != TAggregateKind::Max) || c.Computed ||
      c.FieldNumber < 1)
    return false;
  const int16_t field = c.FieldNumber;
  return c.SourceTable->Cursor->FindIndexForFields(1, &field, false, false, st.SingleAggregateIndex);
}

void VerifyAggregateCalls(TDataQuery& q, TExpToken* node) {
  if (node == nullptr) return;
  if (node->Kind == TExpNodeKind::Function && IsAggregateCode(node->Operator)) {
    TSourceColumns columns(q, TBindMode::Source);
    q.Verifier().SetColumnResolver(&columns);
    q.Verifier().Verify(*node, {.ConditionRewrite = false, .NullAllowed = true});
    q.Verifier().SetColumnResolver(nullptr);
    return;
  }
  VerifyAggregateCalls(q, node->Left.get());
  VerifyAggregateCalls(q, node->Right.get());
  for (auto& a : node->Arguments) VerifyAggregateCalls(q, a.get());
}

void RewriteHaving(TDataQuery& q, TExpToken* node) {
  if (node == nullptr) return;
  if (node->Kind == TExpNodeKind::Function && IsAggregateCode(node->Operator)) {
    TResultField* c = FindResultColumnByExpression(q, node);
    if (c == nullptr) q.Verifier().RaiseErrorAtNode(*node, "Expression in HAVING clause not found in source columns");
    std::size_t i = 0;
    while (q.ResultColumns[i].get() != c) ++i;
    node->Kind = TExpNodeKind::Column;
    node->Operator = eoNone;
    node->Arguments.clear();
    node->Binding = nullptr;
    node->ColumnName = c->Alias;
    node->TableName.clear();
    node->FieldNumber = static_cast<int16_t>(SelectState(q).Columns[i].ResultNumber);
    node->DataType = c->ResultType;
    node->SubType = c->ResultSubType;
    node->SetValueSize(c->ResultSize);
    return;
  }
  if (node->Kind == TExpNodeKind::Unary || node->Kind == TExpNodeKind::Binary || node->Kind == TExpNodeKind::Compare) {
    RewriteHaving(q, node->Left.get());
    RewriteHaving(q, node->Right.get());
  }
}


struct TRunningSums {
  std::vector<std::array<uint8_t, 40>> Totals;
  std::vector<bool> Started;
};

void FinishGroupRow(TDataQuery& q, uint8_t* row, TRunningSums& running) {
  TDataCursor& r = *q.ResultCursor;
  TSelectState& st = SelectState(q);
  running.Totals.resize(q.ResultColumns.size());
  running.Started.resize(q.ResultColumns.size(), false);
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
    TResultField& col = *q.ResultColumns[i];
    const TResultColumnInfo& info = st.Columns[i];
    const int n = info.ResultNumber;
    switch (col.AggregateKind) {
      case TAggregateKind::Avg: {
        uint8_t sum[40] = {}, out[40] = {};
        int32_t count = 0;
        if (r.GetFieldValue(info.SumColumn, row, sum)) {
          r.SetFieldValue(n, row, nullptr);
          break;
        }
        r.GetFieldValue(info.CountColumn, row, &count);
        FinishAverage(info.SumType, sum, count, col.ResultType, info.ResultScale, out);
        r.SetFieldValue(n, row, out);
        break;
      }
      case TAggregateKind::StdDev: {
        double sum = 0, squares = 0;
        int32_t count = 0;
        if (r.GetFieldValue(info.SumColumn, row, &sum)) break;
        r.GetFieldValue(n, row, &squares);
        r.GetFieldValue(info.CountColumn, row, &count);
        const double deviation = FinishStdDev(sum, squares, count);
        r.SetFieldValue(n, row, &deviation);
        break;
      }
      case TAggregateKind::RunSum: {
        uint8_t v[40] = {};
        if (!r.GetFieldValue(n, row, v)) {
          if (!running.Started[i]) {
            std::memcpy(running.Totals[i].data(), v, sizeof v);
            running.Started[i] = true;
          } else if (!AccumulateAggregate(TAggregateKind::Sum, col.ResultType, false, running.Totals[i].data(), v,
                                          info.ResultScale, st.Locale)) {
            RaiseAggregateOverflow(q, col);
          }
        }
        if (running.Started[i]) r.SetFieldValue(n, row, running.Totals[i].data());
        break;
      }
      default: break;
    }
  }
  if (q.HasAggregateExpressions) ComputeAggregateExpressions(q, row);
}

enum class TGenerator { Plain, Distinct, Grouped, SingleGroup };

// Whether stored group rows are finished in the result's order (averages,
// deviations, running sums, expressions over aggregates).
bool GroupsNeedFinishing(const TDataQuery& q) {
  return q.HasAggregateExpressions || q.HasRunSum || q.HasAvg || q.HasStdDev ||
         std::any_of(q.ResultColumns.begin(), q.ResultColumns.end(), [](auto& c) {
           return c->AggregateKind == TAggregateKind::Avg || c->AggregateKind == TAggregateKind::StdDev ||
                  c->AggregateKind == TAggregateKind::RunSum || c->OverAggregates;
         });
}

// The TOP groups of a statement whose stored groups nothing changes (no
// HAVING, nothing to finish, no set operation): each group numbered in the
// order it first came, as storing them all would number them, only the
// first TOP of them in the result's order are stored, under those numbers,
// and the result's last RecordID is set as if every group had been (rows
// holding BLOBs excepted, whose values the result's file holds already).  The
// usual way stores every group and deletes all but the first TOP, one by
// one from the end (FinishGroups).  False, nothing stored, when the groups
// are not so bounded.
bool StoreTopGroups(TDataQuery& q, TRowWriter& w, TGroupRows& groups) {
  TDataCursor& r = *q.ResultCursor;
  const std::size_t count = groups.Count();
  if (q.TopCount < 0 || static_cast<std::size_t>(q.TopCount) >= count || !q.MergedQueries.empty() || q.Having ||
      GroupsNeedFinishing(q) || r.Table() == nullptr || r.Table()->GetBlobFieldCount() != 0 || r.KeepRecordIDs)
    return false;
  const int32_t last = r.Table()->GetLastRecordID();
  if (int64_t{last} + static_cast<int64_t>(count) >= INT32_MAX) return false;
  std::vector<uint32_t> order;
  {
    const uint8_t active = r.GetActiveIndex();
    rtl::TScopeEnd own_index([&r, active] { r.SelectIndex(active); });
    r.SelectIndex(0);
    const std::size_t key_length = r.GetKeyLength();
    std::vector<uint8_t> keys(count * key_length);
    for (std::size_t g = 0; g < count; ++g) {
      PutLE32(groups.Row(g) + kRecordIDOffset, static_cast<uint32_t>(last + 1 + static_cast<int32_t>(g)));
      r.BuildKey(groups.Row(g), keys.data() + g * key_length);
    }
    r.SortKeys(keys.data(), count, order);
  }
  r.KeepRecordIDs = true;
  {
    rtl::TScopeEnd numbered([&r] { r.KeepRecordIDs = false; });
    for (int32_t k = 0; k < q.TopCount; ++k) w.AppendOrdered(groups.Row(order[static_cast<std::size_t>(k)]));
    w.StoreWaiting();
  }
  r.Table()->SetLastRecordID(last + static_cast<int32_t>(count));
  return true;
}

// The longest DISTINCT row (past its record header) known by its bytes
// rather than its digest.
constexpr std::size_t kDistinctBytesMost = 128;

// A result whose primary index is the default one, on RecordID, of rows of
// one source table shows each plain or distinct row under the RecordID of
// the source record it came from: the result cursor keeps the RecordIDs its
// rows bring for the time of their generation (also when it fails).
class TCopiedRecordIDs {
 public:
  TCopiedRecordIDs(TDataQuery& q, TGenerator kind)
      : r_(*q.ResultCursor),
        on_((kind == TGenerator::Plain || kind == TGenerator::Distinct) && q.SourceTables.size() == 1 &&
            r_.Table() != nullptr && r_.Table()->HasDefaultPrimaryIndex()) {
    r_.KeepRecordIDs = on_;
  }
  ~TCopiedRecordIDs() { r_.KeepRecordIDs = false; }
  TCopiedRecordIDs(const TCopiedRecordIDs&) = delete;
  TCopiedRecordIDs& operator=(const TCopiedRecordIDs&) = delete;

  void Take(uint8_t* row, const TSourceTable& source) const {
    if (on_) std::memcpy(row + kRecordIDOffset, source.Record.data() + kRecordIDOffset, 4);
  }

 private:
  TDataCursor& r_;
  const bool on_;
};

// A driver whose filters show few records keeps them as a list in the order
// of its active index: the generation reads the listed records by number, in
// that order, instead of descending the index to each one (a leaf read per
// row when the index's order is not the records' own, as a primary index
// under a range of a secondary one); so does the list of the records a
// WHERE tested on each row passes (ListRecordsPassingWhere).  The rows come
// in the same order.  The walk over, the cursor is set before its first
// record again (Done), as the records read by number leave it off its index.
class TListedDriverWalk {
 public:
  explicit TListedDriverWalk(TSourceTable& driver) : t_(driver) {
    Start(!t_.WalksJoinTable && !t_.WalksJoinRecords && t_.Cursor->ShownRecordsInKeyOrder(t_.JoinRecords));
  }
  // listed: the driver's JoinRecords list its records in that order already.
  TListedDriverWalk(TSourceTable& driver, bool listed) : t_(driver) { Start(listed); }
  ~TListedDriverWalk() { Stop(); }
  bool On() const { return on_; }
  void Done() {
    if (!on_) return;
    Stop();
    t_.Cursor->SetToBegin();
  }
  void Stop() {
    if (!on_) return;
    on_ = false;
    t_.WalksJoinRecords = false;
    t_.JoinRecords.clear();
    t_.NextJoinRecord = 0;
  }
  TListedDriverWalk(const TListedDriverWalk&) = delete;
  TListedDriverWalk& operator=(const TListedDriverWalk&) = delete;

 private:
  void Start(bool listed) {
    on_ = listed;
    if (!on_) return;
    t_.NextJoinRecord = 0;
    t_.WalksJoinRecords = true;
  }

  TSourceTable& t_;
  bool on_ = false;
};

// Whether TOP n ends the generation after n rows: the rows come in their
// final order and each one is a row of the result.
bool TopEndsGeneration(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  return q.TopCount >= 0 && q.MergedQueries.empty() && !q.Having && !Grouped(q) && !st.HasAggregates &&
         !q.Distinct && (q.OrderByItems.empty() || st.OrderByIndex);
}

bool RowLimitReached(TDataQuery& q, int32_t accepted) {
  if (q.MaxRowCount >= 0 && accepted >= q.MaxRowCount) return true;
  return TopEndsGeneration(q) && accepted == q.TopCount;
}

// Whether an ORDER BY tells every two groups apart: it holds each grouping
// column, and the result's key compares their values as their bytes are
// grouped (no case or locale rule that makes two texts equal, no FLOAT or
// BCD form), so no two groups tie under it.
bool OrderSetsGroupsApart(TDataQuery& q) {
  if (q.OrderNoCase) return false;
  TSelectState& st = SelectState(q);
  const TDataCursor& r = *q.ResultCursor;
  const std::size_t ordered = std::min<std::size_t>(q.OrderByItems.size(), kMaxOrderFields);
  for (const auto& group : q.GroupByItems) {
    bool found = false;
    for (std::size_t i = 0; i < ordered && !found; ++i) found = q.OrderByItems[i]->Position == group->Position;
    if (!found) return false;
    switch (r.GetFieldDef(st.Columns[group->Position - 1u].ResultNumber).DataType()) {
      case T::Integer:
      case T::SmallInt:
      case T::Word:
      case T::LargeInt:
      case T::Date:
      case T::Time:
      case T::Boolean: break;
      case T::String:
        if (st.Locale != 0) return false;
        break;
      default: return false;
    }
  }
  return !q.GroupByItems.empty();
}

// Whether the result holds the same rows in the same order whatever order
// the driver's records come in, so that the driver can be read as its
// records lie, in runs, without walking an index: every candidate is taken
// (no row limit, and no TOP but over finished groups), plain rows are
// ordered by the driver's whole key or by the RecordIDs they take from
// their records (TCopiedRecordIDs), and groups by their unique grouping
// fields or an order that sets them apart.  (A FLOAT sum may differ in its
// last bits, as with any other order of the additions.)
bool ArrivalOrderFree(TDataQuery& q, TGenerator kind, TSourceTable& driver) {
  if (q.MaxRowCount >= 0) return false;
  // The TOP groups are the first of the finished groups (FinishGroups).
  if (q.TopCount >= 0) return kind == TGenerator::Grouped && !q.OrderByItems.empty() && OrderSetsGroupsApart(q);
  switch (kind) {
    case TGenerator::Plain:
      return SelectState(q).KeyOrderedBy == &driver ||
             (q.SourceTables.size() == 1 && q.MergedQueries.empty() && q.MergeKind == TMergeKind::None &&
              q.ResultCursor->Table() != nullptr && q.ResultCursor->Table()->HasDefaultPrimaryIndex());
    case TGenerator::Grouped: return q.OrderByItems.empty() || OrderSetsGroupsApart(q);
    case TGenerator::SingleGroup: return true;
    // Rows distinct already come from their records one each, so no record
    // can stand for another.
    case TGenerator::Distinct: return SelectState(q).KeyOrderedBy == &driver && DistinctRowsShowUniqueKey(q);
  }
  return false;
}

// About how many rows a statement gives from shown, the driving table's
// records it shows.  A join's rows may outnumber them: each joined table is
// taken to spread its records evenly over the driving table's records, as
// details over their masters, so each shown driving record brings its share
// of every joined table.  Room is set aside (untouched until rows fill it)
// for that many rows instead of growing the row batch by copies, and never
// for more than the largest source table shows: a few driving records set
// aside little room, however large the tables joined to them.
int64_t ExpectedRows(TDataQuery& q, const TSourceTable& driver, int64_t shown) {
  const int64_t driver_records = std::max<int64_t>(driver.Cursor->GetTableRecordCount(), 1);
  int64_t largest = shown, expected = shown;
  for (const auto& t : q.SourceTables) {
    if (t.get() == &driver || t->Cursor == nullptr) continue;
    const int64_t records = t->Cursor->GetRecordCount();
    largest = std::max(largest, records);
    const int64_t share = std::max<int64_t>((records + driver_records - 1) / driver_records, 1);
    expected = std::min(expected * share, int64_t{INT32_MAX});
  }
  expected = std::min(expected, largest);
  // A row limit ends the generation at its count, however many records
  // the driver shows.
  if (q.MaxRowCount >= 0) expected = std::min<int64_t>(expected, q.MaxRowCount);
  if (TopEndsGeneration(q)) expected = std::min<int64_t>(expected, q.TopCount);
  return expected;
}

bool Generate(TDataQuery& q, TGenerator kind, TRowWriter& w, TSourceReadLocks& locks, bool& any_accepted) {
  TSelectState& st = SelectState(q);
  TDataCursor& r = *q.ResultCursor;
  TSourceTable& driver = *q.SourceTables.front();
  const int64_t total = std::max<int64_t>(driver.Cursor->GetRecordCount(), 1);
  TQueryProgress progress(q, total);
  int32_t accepted = 0;
  bool aborted = false;
  if ((kind == TGenerator::Plain || kind == TGenerator::Distinct) && st.OrderByIndex)
    driver.Cursor->SelectIndex(st.OrderIndexNumber);
  // Plain rows whose order among equals is their arrival, of a driver whose
  // records lie out of its index's order: the records read as they lie,
  // each row ranked as the walk in that index would have brought it
  // (TArrivalRanks).
  std::optional<TArrivalRanks> ranks;
  const uint8_t walked = driver.Cursor->GetActiveIndex();
  rtl::TScopeEnd own_index([&driver, walked] {
    if (driver.Cursor->GetActiveIndex() != walked) driver.Cursor->SelectIndex(walked);
  });
  if (kind == TGenerator::Plain && RanksArrivalOrder(q)) {
    ranks.emplace(*driver.Cursor);
    if (ranks->Ready() && ranks->Scattered()) driver.Cursor->SelectIndex(kPhysicalOrder);
    else ranks.reset();
  }
  TListedDriverWalk listed(driver);
  // A WHERE tested on each row that passes few records of a driver lying
  // out of its index's order: the records it passes, found by a read as
  // they lie, are read by number in the walk's order (sql_where_pass.h).
  TListedDriverWalk passing(driver, !ranks && !listed.On() && ListRecordsPassingWhere(q, locks, driver.JoinRecords));
  // With no filter's key list, records are read by number in physical order.
  if (passing.On()) driver.Cursor->SelectIndex(kPhysicalOrder);
  w.ExpectRows(static_cast<std::size_t>(ExpectedRows(q, driver, total)));
  // Group rows are merged in memory, found by the bytes of their grouping
  // fields, and written once at the end.
  std::vector<std::pair<uint16_t, uint16_t>> group_bytes;
  for (std::size_t k = 0; k < q.GroupByItems.size() && k < 127; ++k) {
    const TFieldDescriptor& f = r.GetFieldDef(st.Columns[q.GroupByItems[k]->Position - 1u].ResultNumber);
    group_bytes.emplace_back(f.Offset(), static_cast<uint16_t>(f.PhysicalSize() + 1));
  }
  TGroupRows groups(std::move(group_bytes), r.GetRecordSize());
  const TCopiedRecordIDs ids(q, kind);
  std::optional<TGroupMerge> merge;
  if (kind == TGenerator::Grouped || kind == TGenerator::SingleGroup) merge.emplace(q);
  std::vector<uint8_t> group(r.GetRecordSize(), 0);
  // Distinct rows: the rows kept so far known in memory, up to a bound set by
  // the result sort batch's size, so that a row is known new or a repeat
  // without a search of the "Distinct" index, and the rows wait for their
  // bulk append as plain rows do.  Short rows are known by their bytes past
  // the record header, so that a repeat needs no digest; longer ones by their
  // digest.  Past the bound, the rows kept are appended and indexed and each
  // later row asks the index.  Rows distinct already
  // (DistinctRowsShowUniqueKey) need neither.  Rows kept as the first TOP
  // rows may be deleted again, so that generation asks the index alone.
  const bool top_rows = q.TopCount >= 0 && q.MergedQueries.empty() && !st.OrderByIndex;
  const bool distinct_already = kind == TGenerator::Distinct && DistinctRowsShowUniqueKey(q);
  const std::size_t payload = r.GetRecordSize() - std::min<std::size_t>(r.GetRecordSize(), kRecordHeaderSize);
  const bool by_bytes = payload <= kDistinctBytesMost;
  const std::size_t known_at = by_bytes ? kRecordHeaderSize : kRecordHashOffset;
  const std::size_t known_size = by_bytes ? payload : 16;
  TGroupRows seen({{uint16_t{0}, static_cast<uint16_t>(known_size)}}, known_size);
  // An entry's bytes and hash, both in vectors that may have doubled, and
  // its slots.
  const std::size_t seen_most =
      std::max<std::size_t>(256, static_cast<std::size_t>(std::max<int64_t>(0, GetEngine().Settings.MaxResultSortBatchSize)) /
                                     (2 * (known_size + 8) + 16));
  bool in_memory = kind == TGenerator::Distinct && !top_rows;
  // Rows kept in memory go in the order of the primary index, as plain rows
  // (those of a query with set operations, in the order they come).
  const uint8_t asking_index = r.GetActiveIndex();
  if (in_memory && q.MergedQueries.empty()) r.SelectIndex(0);
  if (kind == TGenerator::Distinct) w.KeepRowHashes();
  if (FirstJoinedRow(q)) {
    int32_t remembered = driver.Cursor->GetPhysicalRecNo();
    for (;;) {
      const int32_t phys = driver.Cursor->GetPhysicalRecNo();
      locks.Pace(phys != remembered && progress.ReportsNext());
      if (phys != remembered) {
        remembered = phys;
        if (progress.Next()) {
          aborted = true;
          break;
        }
      }
      const bool skip = (st.ScanConditions && !ConditionHolds(q, *st.ScanConditions)) ||
                        (st.GenerationConditions && !ConditionHolds(q, *st.GenerationConditions));
      if (!skip) {
        w.Compute();
        if (RowLimitReached(q, accepted)) break;
        switch (kind) {
          case TGenerator::Plain:
            ids.Take(w.row.data(), driver);
            if (ranks) ranks->Stamp(w.row.data(), driver.Cursor->GetPhysicalRecNo());
            if (!top_rows) w.AppendOrdered(w.row.data());
            else w.KeepTopRows(w.row.data());
            break;
          case TGenerator::Distinct: {
            uint8_t* row = w.row.data();
            ids.Take(row, driver);
            // A row the set holds is a repeat; one it lacks while it still
            // holds every row kept is new; else the index answers.  The row
            // hash (the "Distinct" index's key) is set once it is needed.
            bool hashed = false;
            const auto hash = [&] {
              if (!hashed) w.SetRowHash(row);
              hashed = true;
            };
            bool repeat = false;
            if (!distinct_already) {
              if (!by_bytes) hash();
              repeat = seen.Holds(row + known_at);
              if (!repeat && !in_memory) {
                hash();
                std::vector<uint8_t> key(r.GetKeyLength(), 0);
                r.BuildKey(row, key.data());
                repeat = r.Find(key.data(), nullptr, {.Source = TDataCursor::TKeySource::Key, .FieldCount = 1});
              }
            }
            if (repeat) break;
            hash();
            if (top_rows) {
              w.KeepTopRows(w.row.data(), false);
            } else if (in_memory) {
              w.AppendOrdered(w.row.data());
            } else {
              w.Append(w.row.data(), false);
            }
            if (in_memory && !distinct_already) {
              seen.FindOrAdd(row + known_at);
              if (seen.Count() >= seen_most) {
                // The rows kept so far go into the table and its indexes.
                in_memory = false;
                w.StoreWaiting();
                r.Resync();
                r.SelectIndex(asking_index);
              }
            }
            break;
          }
          case TGenerator::Grouped:
            if (uint8_t* kept = groups.FindOrAdd(w.row.data())) {
              merge->Merge(kept, w.row.data());
              ReleaseRecordBlobs(r, w.row.data());
            }
            break;
          case TGenerator::SingleGroup:
            if (accepted == 0) {
              group = w.row;
            } else {
              merge->Merge(group.data(), w.row.data());
              ReleaseRecordBlobs(r, w.row.data());
            }
            break;
        }
        ++accepted;
      }
      if (!NextJoinedRow(q)) break;
    }
  }
  listed.Done();
  passing.Done();
  if (driver.Cursor->GetActiveIndex() != walked) driver.Cursor->SelectIndex(walked);
  if (aborted || kind != TGenerator::Grouped || !StoreTopGroups(q, w, groups))
    for (std::size_t g = 0; g < groups.Count(); ++g) w.AppendOrdered(groups.Row(g));
  w.StoreWaiting();
  r.Resync();
  if (kind == TGenerator::SingleGroup && !aborted) {
    if (accepted == 0) {
      r.InitNewRecord(group.data());
      const int32_t zero = 0;
      for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
        if (q.ResultColumns[i]->AggregateKind == TAggregateKind::Count)
          r.SetFieldValue(st.Columns[i].ResultNumber, group.data(), &zero);
      }
    }
    TRunningSums running;
    FinishGroupRow(q, group.data(), running);
    w.Append(group.data());
  }
  if (!aborted) progress.Done();
  any_accepted = accepted > 0;
  return !aborted;
}

// The groups read from the grouped column's index (TIndexGroupCounts), each
// row made from a record holding the group's value, with the group's counts;
// false, nothing written, when the index cannot count them after all.
bool GenerateIndexGroups(TDataQuery& q, TRowWriter& w, TIndexGroupCounts& groups) {
  if (!groups.Read(q)) return false;
  TDataCursor& r = *q.ResultCursor;
  TQueryProgress progress(q, static_cast<int64_t>(groups.Count()));
  w.ExpectRows(groups.Count());
  for (std::size_t g = 0; g < groups.Count(); ++g) {
    groups.Load(q, g);
    w.Compute();
    groups.SetCounts(q, g, w.row.data());
    w.AppendOrdered(w.row.data());
  }
  w.StoreWaiting();
  r.Resync();
  progress.Done();
  return true;
}

// Plain rows made from the keys of the index that covers the statement
// (TCoveringIndexRows), each under its record's RecordID where the result
// keeps them (TCopiedRecordIDs); false, nothing written, when the index
// cannot walk the WHERE after all.
bool GenerateFromIndexKeys(TDataQuery& q, TRowWriter& w, TCoveringIndexRows& covering) {
  TDataCursor& r = *q.ResultCursor;
  TQueryProgress progress(q, std::max<int64_t>(q.SourceTables.front()->Cursor->GetRecordCount(), 1));
  if (!covering.Read(q)) return false;
  const TCopiedRecordIDs ids(q, TGenerator::Plain);
  w.ExpectRows(covering.Count());
  for (std::size_t k = 0; k < covering.Count(); ++k) {
    covering.MakeRow(q, k, w.row.data());
    w.AppendOrdered(w.row.data());
  }
  w.StoreWaiting();
  r.Resync();
  progress.Done();
  return true;
}

// TOP rows of an order that is the exact reverse of an index of the lone
// source table: that index read from its end, up to the group of equal
// ordering values that completes the TOP count (TBackwardTopRows).  False,
// nothing written and the driver in its own index again, when the statement
// does not qualify or the walk is given up: the rows are then generated the
// usual way.
bool GenerateBackwardTop(TDataQuery& q, TRowWriter& w, TSourceReadLocks& locks) {
  uint8_t index = 0;
  if (!BackwardTopIndex(q, index)) return false;
  TSourceTable& driver = *q.SourceTables.front();
  TDataCursor& d = *driver.Cursor;
  TDataCursor& r = *q.ResultCursor;
  const std::size_t most_bytes = SortBatchBound();
  const std::size_t row_bytes = std::size_t{r.GetRecordSize()} + d.GetRecordSize();
  // At least the TOP count's rows wait (or the whole table's, when fewer).
  const int64_t least_rows = std::min<int64_t>(q.TopCount, d.GetRecordCount());
  if (static_cast<uint64_t>(least_rows) * row_bytes > most_bytes) return false;
  const uint8_t walked = d.GetActiveIndex();
  rtl::TScopeEnd own_index([&d, walked] {
    if (d.GetActiveIndex() != walked) d.SelectIndex(walked);
  });
  d.SelectIndex(index);
  TBackwardTopRows top(r, d, q.TopCount, most_bytes);
  bool whole = true;
  for (bool more = LastJoinedRow(q); more && !top.Ends(driver.Record.data()); more = PriorJoinedRow(q)) {
    locks.Pace(false);
    w.Compute();
    if (!top.Take(w.row.data(), driver.Record.data())) {
      whole = false;
      break;
    }
  }
  d.SelectIndex(walked);
  if (!whole || !top.Finish([&w](uint8_t* row) { w.Append(row); })) return false;
  r.Resync();
  TQueryProgress progress(q, std::max<int64_t>(d.GetRecordCount(), 1));
  progress.Done();
  return true;
}

// How a read of the driver as its records lie ended.
enum class TRecordsLieRead { Whole, GivenUp, Aborted };

// Reads the lone driver as its records lie, the progress told of each
// record, and each candidate row (one that passes the conditions tested on
// each row) computed into w's row and handed to take; the driver's index
// active again after.  GivenUp when take refuses a row; Aborted when the
// progress handler ends the read early.
template <typename Take>
TRecordsLieRead ReadDriverAsRecordsLie(TDataQuery& q, TRowWriter& w, TSourceReadLocks& locks,
                                       TQueryProgress& progress, Take&& take) {
  TSelectState& st = SelectState(q);
  TDataCursor& d = *q.SourceTables.front()->Cursor;
  const uint8_t walked = d.GetActiveIndex();
  d.SelectIndex(kPhysicalOrder);
  TRecordsLieRead end = TRecordsLieRead::Whole;
  for (bool more = FirstJoinedRow(q); more; more = NextJoinedRow(q)) {
    locks.Pace(progress.ReportsNext());
    if (progress.Next()) {
      end = TRecordsLieRead::Aborted;
      break;
    }
    if ((st.ScanConditions && !ConditionHolds(q, *st.ScanConditions)) ||
        (st.GenerationConditions && !ConditionHolds(q, *st.GenerationConditions)))
      continue;
    w.Compute();
    if (!take()) {
      end = TRecordsLieRead::GivenUp;
      break;
    }
  }
  d.SelectIndex(walked);
  return end;
}

// TOP rows of an order no index serves, of a lone source table whose every
// record is a candidate, or whose rows a WHERE tested on each row decides:
// the records read as they lie, the rows that can still be among the first
// TOP kept in memory, then numbered as the walk in the driver's index order
// numbers them (TFileOrderTopRows).  False, nothing written and the driver
// in its own index again, when the statement does not qualify or the walk
// is given up: the rows are then generated the usual way.  A walk the
// progress handler aborts hands on the rows it kept, numbered among the
// rows read, and reports no 100 percent, as the usual generation does.
bool GenerateFileOrderTop(TDataQuery& q, TRowWriter& w, TSourceReadLocks& locks) {
  const bool every_record = NumberedTopRowsApply(q);
  if (!every_record && !RankedTopRowsApply(q)) return false;
  TSourceTable& driver = *q.SourceTables.front();
  TDataCursor& d = *driver.Cursor;
  TDataCursor& r = *q.ResultCursor;
  const std::size_t most_bytes = SortBatchBound();
  const uint8_t walked = d.GetActiveIndex();
  TFileOrderTopRows top(r, d, q.TopCount, most_bytes, !every_record);
  // At least the TOP count's rows wait (or the whole table's, when fewer),
  // in at most half the bound.
  const int64_t least_rows = std::min<int64_t>(q.TopCount, d.GetRecordCount());
  if (static_cast<uint64_t>(least_rows) * top.RowBytes() > most_bytes / 2) return false;
  if (!top.Rank()) return false;
  rtl::TScopeEnd own_index([&d, walked] {
    if (d.GetActiveIndex() != walked) d.SelectIndex(walked);
  });
  TQueryProgress progress(q, std::max<int64_t>(d.GetRecordCount(), 1));
  const auto take = [&] { return top.Take(w.row.data(), driver.Record.data(), d.GetPhysicalRecNo()); };
  // Without TOP rows, rows that pass still take RecordIDs: they are counted.
  const TRecordsLieRead end = q.TopCount <= 0 && every_record ? TRecordsLieRead::Whole
                                                              : ReadDriverAsRecordsLie(q, w, locks, progress, take);
  if (end == TRecordsLieRead::GivenUp || !top.Finish([&w](uint8_t* row) { w.Append(row); })) return false;
  r.Resync();
  if (end != TRecordsLieRead::Aborted) progress.Done();
  return true;
}

// DISTINCT rows of a lone source table whose every record is a candidate:
// the records' positions in the driver's index read from its entries, the
// records read as they lie, each distinct row kept in memory under the
// RecordID of its record of lowest position (TFileOrderDistinctRows), and
// appended as the walk in index order appends them.  False, nothing written
// and the driver in its own index again, when the statement does not
// qualify or the walk is given up: the rows are then generated the usual
// way.  A walk the progress handler aborts hands on the rows it kept and
// reports no 100 percent, as the usual generation does.
bool GenerateFileOrderDistinct(TDataQuery& q, TRowWriter& w, TSourceReadLocks& locks) {
  if (!DistinctFileOrderApplies(q)) return false;
  TSourceTable& driver = *q.SourceTables.front();
  TDataCursor& d = *driver.Cursor;
  TDataCursor& r = *q.ResultCursor;
  const std::size_t most_bytes = SortBatchBound();
  const uint8_t walked = d.GetActiveIndex();
  TFileOrderDistinctRows rows(r, d, most_bytes);
  if (!rows.Ready()) return false;
  rtl::TScopeEnd own_index([&d, walked] {
    if (d.GetActiveIndex() != walked) d.SelectIndex(walked);
  });
  TQueryProgress progress(q, std::max<int64_t>(d.GetRecordCount(), 1));
  TRecordsLieRead end = TRecordsLieRead::Whole;
  {
    const TCopiedRecordIDs ids(q, TGenerator::Distinct);
    end = ReadDriverAsRecordsLie(q, w, locks, progress, [&] {
      ids.Take(w.row.data(), driver);
      return rows.Take(w.row.data(), d.GetPhysicalRecNo());
    });
    if (end == TRecordsLieRead::GivenUp) return false;
    // In the order of the result's primary index, their RecordIDs.
    if (r.GetActiveIndex() != 0) r.SelectIndex(0);
    w.KeepRowHashes();
    w.ExpectRows(rows.Count());
    for (std::size_t i = 0; i < rows.Count(); ++i) {
      w.SetRowHash(rows.Row(i));
      w.AppendOrdered(rows.Row(i));
    }
    w.StoreWaiting();
  }
  r.Resync();
  if (end != TRecordsLieRead::Aborted) progress.Done();
  return true;
}

void FinishGroups(TDataQuery& q, TRowWriter& w) {
  TDataCursor& r = *q.ResultCursor;
  TSelectState& st = SelectState(q);
  const bool finishing = GroupsNeedFinishing(q);
  if (finishing || q.Having) {
    r.SelectIndex(0);
    TRunningSums running;
    for (const auto& mark : ResultBookmarks(r)) {
      if (!ReadResultRow(r, mark, w.found.data())) continue;
      if (finishing) {
        FinishGroupRow(q, w.found.data(), running);
        TDataCursor::TModifyOptions options;
        options.Reposition = false;
        r.ModifyRecord(w.found.data(), options);
      }
      if (q.Having && !ConditionHoldsOnResult(q, *q.Having, w.found.data())) {
        if (finishing && !ReadResultRow(r, mark, w.found.data())) continue;
        r.DeleteRecord(w.found.data(), false);
      }
    }
  }
  if (q.TopCount >= 0 && q.MergedQueries.empty()) {
    r.SelectIndex(0);
    while (r.GetRecordCount() > q.TopCount) {
      r.SetToEnd();
      if (r.GetPriorRecord(w.found.data()) != rrOk) break;
      r.DeleteRecord(w.found.data());
    }
  }
  (void)st;
}

// extreme: MIN or MAX read at the end of the WHERE's key range, and counted:
// COUNT(*) of the WHERE's index entries, each with the WHERE applied as no
// filter (nullptr: any WHERE is a filter on the driver).
void SingleAggregateShortcut(TDataQuery& q, TRowWriter& w, TExtremeInRange* extreme, TCountInRange* counted) {
  TSelectState& st = SelectState(q);
  TDataCursor& r = *q.ResultCursor;
  TSourceTable& driver = *q.SourceTables.front();
  TResultField& c = *q.ResultColumns.front();
  const int n = st.Columns.front().ResultNumber;
  r.InitNewRecord(w.row.data());
  if (st.Columns.front().CountAll) {
    int32_t count = 0;
    if (counted != nullptr && !counted->Count(q, count)) {
      // Not countable after all: the WHERE filters the driver as usual.
      counted = nullptr;
      ApplyWhere(q, 2);
    }
    if (counted == nullptr) count = driver.Cursor->GetRecordCount();
    r.SetFieldValue(n, w.row.data(), &count);
  } else {
    TDataCursor& d = *driver.Cursor;
    // The driver goes back to no index also when a read fails.
    rtl::TScopeEnd physical_again([&d] { d.SetActiveIndex(kPhysicalOrder); });
    d.SelectIndex(st.SingleAggregateIndex);
    TIndexDescriptor index(d.Table()->GetIndexDef(st.SingleAggregateIndex));
    const bool forward = (c.AggregateKind == TAggregateKind::Min) != index.FieldDescending(1);
    TExpToken value;
    bool found = false;
    if (extreme != nullptr && !extreme->Read(q, !forward, value, found)) {
      // Not walkable after all: the WHERE filters the driver as usual.
      extreme = nullptr;
      ApplyWhere(q, 2);
    }
    // Without a WHERE no filter hides a record: the NULLs at one end of the
    // index are passed over by key.
    const bool by_key = extreme == nullptr && !q.Where && !d.Table()->IsRemote() &&
                        ReadFirstIndexValue(d, c.FieldNumber, forward, value, found);
    if (extreme == nullptr && !by_key) {
      if (forward) d.SetToBegin();
      else d.SetToEnd();
      while ((forward ? d.GetNextRecord(driver.Record.data()) : d.GetPriorRecord(driver.Record.data())) == rrOk) {
        ReadCursorField(d, driver.Record.data(), c.FieldNumber, value);
        if (value.IsNull) continue;
        found = true;
        break;
      }
    }
    if (found) StoreColumnValue(q, 0, value, w.row.data());
  }
  w.Append(w.row.data());
}

void WriteCannedPlan(TDataQuery& q) {
  TPlanText* plan = PlanOf(q);
  if (plan == nullptr) return;
  TSelectState& st = SelectState(q);
  WriteSectionTitle(*plan, "Result Set Generation");
  plan->AddLine("Result set will be canned");
  plan->AddLine();
  TDataCursor& r = *q.ResultCursor;
  if (st.ImpliedGrouping && !q.HasGroupBy) {
    plan->AddLine("Result set will consist of one grouped row");
    plan->AddLine();
  } else if (q.HasGroupBy) {
    plan->AddLine("Result set will consist of one or more grouped rows");
    plan->AddLine();
    plan->AddLine("Result set will be grouped by the following column(s) using a temporary index:");
    plan->AddLine();
    TIndexDescriptor group(r.Table()->GetIndexDef(1));
    for (int k = 1; k <= group.FieldCount(); ++k)
      if (group.FieldNumber(k) > 0) plan->AddLine(r.GetFieldDef(group.FieldNumber(k)).Name());
    plan->AddLine();
    if (q.Having) {
      plan->AddLine("The expression:");
      plan->AddLine();
      plan->AddLine(ExpressionToText(q.Having.get()));
      plan->AddLine();
      plan->AddLine("will be applied to each grouped row in the result set after the result set is generated");
      plan->AddLine();
    }
  } else if (q.Distinct) {
    plan->AddLine("Result set will consist of one or more distinct rows");
    plan->AddLine();
    plan->AddLine("Duplicate result set rows will be removed using a temporary index on all of the result set columns");
    plan->AddLine();
  } else {
    plan->AddLine("Result set will consist of one or more rows");
    plan->AddLine();
  }
  if (!q.OrderByItems.empty() && st.OrderByIndex) {
    TDataCursor& d = *q.SourceTables.front()->Cursor;
    if (st.OrderIndexNumber == 0)
      plan->AddLine("Result set will be ordered by the primary index for the table " + d.GetTableName());
    else
      plan->AddLine("Result set will be ordered by the secondary index " +
                    TIndexDescriptor(d.Table()->GetIndexDef(st.OrderIndexNumber)).Name() + " for the table " +
                    d.GetTableName());
    plan->AddLine();
  } else if (!q.OrderByItems.empty()) {
    plan->AddLine(std::string("Result set will be ordered by the following column(s) using a ") +
                  (q.OrderNoCase ? "case-insensitive" : "case-sensitive") + " temporary index:");
    plan->AddLine();
    TIndexDescriptor primary(r.Table()->GetIndexDef(0));
    for (int k = 1; k <= primary.FieldCount(); ++k)
      if (primary.FieldNumber(k) > 0)
        plan->AddLine(r.GetFieldDef(primary.FieldNumber(k)).Name() + (primary.FieldDescending(k) ? " DESC" : " ASC"));
    plan->AddLine();
  } else if (q.HasGroupBy) {
    plan->AddLine("Result set will be ordered by the temporary index created for the grouping");
    plan->AddLine();
  }
  if (!q.MergedQueries.empty()) {
    plan->AddLine("Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT operations, "
                  "and any distinct merging will use a temporary index");
    plan->AddLine();
  }
}

// A statement's own SELECT shows its select list; SELECT * shows the table
// as it is, and sub-queries and merged queries are read by table field.
bool ShowsResultColumns(TDataQuery& q) {
  const TQueryStatement* s = q.GetStatement();
  return s != nullptr && s->Query() == &q && q.StatementType == TSqlStatementType::Select &&
         q.Role == TQueryRole::Statement && q.MergeKind == TMergeKind::None && !q.AllColumns;
}

void ExecuteLive(TDataQuery& q) {
  TSourceTable& t = *q.SourceTables.front();
  TDataCursor& c = *t.Cursor;
  TSelectState& st = SelectState(q);
  const bool physical = q.Role == TQueryRole::InSubQuery || q.MergeKind != TMergeKind::None;
  const uint8_t index = physical ? kPhysicalOrder : (st.OrderByIndex ? st.OrderIndexNumber : 0);
  if (c.GetActiveIndex() != index) c.SelectIndex(index);
  if (TPlanText* plan = PlanOf(q)) {
    WriteSectionTitle(*plan, "Result Set Generation");
    plan->AddLine("Result set will be live");
    plan->AddLine();
    plan->AddLine("Result set will consist of one or more rows");
    plan->AddLine();
    if (index == kPhysicalOrder) plan->AddLine("Result set will be in physical record order for the table " + c.GetTableName());
    else if (index == 0) plan->AddLine("Result set will be ordered by the primary index for the table " + c.GetTableName());
    else
      plan->AddLine("Result set will be ordered by the secondary index " + c.GetActiveIndexName().substr(0, 60) +
                    " for the table " + c.GetTableName());
    plan->AddLine();
  }
  if (q.Where) {
    WriteWhereHeader(q);
    ApplyWhere(q, 2);
    c.SetToBegin();
    return;
  }
  c.SetToBegin();
}

void ExecuteCanned(TDataQuery& q, TSourceReadLocks& locks) {
  TSelectState& st = SelectState(q);
  TDataCursor& r = *q.ResultCursor;
  WriteCannedPlan(q);
  r.EmptyTable();
  uint8_t index = 0;
  if (q.HasGroupBy || q.Distinct) index = 1;
  else if (!Grouped(q) && (q.Role == TQueryRole::InSubQuery || q.MergeKind != TMergeKind::None)) index = kPhysicalOrder;
  r.SelectIndex(index);
  // A lone source table whose order cannot change the result is read as its
  // records lie; chosen before the WHERE filters, which a change of index
  // would build again.
  if (q.SourceTables.size() == 1 && !q.Identity && !SourceHasJoins(q)) {
    const TGenerator kind = st.ImpliedGrouping && !q.HasGroupBy ? TGenerator::SingleGroup
                            : q.HasGroupBy                      ? TGenerator::Grouped
                            : q.Distinct                        ? TGenerator::Distinct
                                                                : TGenerator::Plain;
    TDataCursor& source = *q.SourceTables.front()->Cursor;
    if (ArrivalOrderFree(q, kind, *q.SourceTables.front()) && source.GetActiveIndex() != kPhysicalOrder)
      source.SelectIndex(kPhysicalOrder);
  }
  // MIN or MAX under key ranges on its own column reads the range's end
  // instead of filtering by the WHERE (a plan shows the filters).
  TExtremeInRange extreme;
  const bool by_extreme = PlanOf(q) == nullptr && extreme.Prepare(q);
  // COUNT(*) under index conditions counts their index entries likewise.
  TCountInRange counted;
  const bool by_count = PlanOf(q) == nullptr && !by_extreme && counted.Prepare(q);
  // GROUP BY an indexed column with COUNTs reads the groups from its index.
  TIndexGroupCounts index_groups;
  bool by_groups = PlanOf(q) == nullptr && q.HasGroupBy && index_groups.Prepare(q);
  // Plain rows whose every column the key of an index holds, under key
  // ranges on that index, are made from its entries instead of filtering.
  TCoveringIndexRows covering;
  bool by_keys = !by_extreme && !by_count && !by_groups && covering.Prepare(q);
  const bool filters = q.Where && !by_extreme && !by_count && !by_groups && !by_keys;
  if (filters) {
    WriteWhereHeader(q);
    ApplyWhere(q, 1);
  }
  if (SourceHasJoins(q) && !st.OrderByIndex) OptimizeJoinOrder(q);
  if (filters) ApplyWhere(q, 2);
  // col IN (SELECT ...) on an indexed column of the driver keeps the rows
  // of the index entries under the sub-query's values; a plan describes
  // the test of every row.
  if (PlanOf(q) == nullptr) ApplySubQueryIndexFilters(q);
  locks.PaceForManyRows(q);
  if (TPlanText* plan = PlanOf(q)) {
    if (st.ScanConditions) {
      WriteSectionTitle(*plan, "Scan Expression Execution");
      plan->AddLine("The expression:");
      plan->AddLine();
      plan->AddLine(ExpressionToText(st.ScanConditions.get()));
      plan->AddLine();
      plan->AddLine("is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set "
                    "is generated");
      plan->AddLine();
    }
    if (SourceHasJoins(q)) {
      WriteSectionTitle(*plan, "Join Execution");
      if (q.JoinOptimizeCosts) {
        plan->AddLine("Costs ARE being taken into account when executing this join");
        plan->AddLine("Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
                      "stop considering costs when optimizing this join");
      } else {
        plan->AddLine("Costs ARE NOT being taken into account when executing this join");
        plan->AddLine("Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
                      "consider costs when optimizing this join");
      }
      plan->AddLine();
    }
  }
  TRowWriter w(q);
  bool any = false;
  if (q.Identity) {
    r.InitNewRecord(w.row.data());
    const int32_t last = q.GetDatabase()->Session->LastAssignedAutoInc;
    r.SetFieldValue(1, w.row.data(), &last);
    w.Append(w.row.data());
  } else if (st.ImpliedGrouping && !q.HasGroupBy) {
    TIndexEndAggregates ends;
    if (st.SingleAggregate) {
      SingleAggregateShortcut(q, w, by_extreme ? &extreme : nullptr, by_count ? &counted : nullptr);
    } else if (ends.Prepare(q) && ends.Fill(q, w.row.data())) {
      // MIN/MAX of indexed columns and COUNT(*), without WHERE: the
      // indexes' ends give the row a walk over every record would merge.
      w.Append(w.row.data());
    } else {
      Generate(q, TGenerator::SingleGroup, w, locks, any);
    }
  } else if (q.HasGroupBy) {
    if (by_groups && !GenerateIndexGroups(q, w, index_groups)) {
      // Not countable after all: the WHERE filters the driver as usual.
      by_groups = false;
      if (q.Where) {
        ApplyWhere(q, 1);
        ApplyWhere(q, 2);
      }
    }
    if (by_groups || Generate(q, TGenerator::Grouped, w, locks, any)) FinishGroups(q, w);
  } else if (q.Distinct) {
    if (!GenerateFileOrderDistinct(q, w, locks)) Generate(q, TGenerator::Distinct, w, locks, any);
  } else {
    if (by_keys && !GenerateFromIndexKeys(q, w, covering)) {
      // Not walkable after all: the WHERE filters the driver as usual.
      by_keys = false;
      ApplyWhere(q, 1);
      ApplyWhere(q, 2);
    }
    if (!by_keys && !GenerateBackwardTop(q, w, locks) && !GenerateFileOrderTop(q, w, locks))
      Generate(q, TGenerator::Plain, w, locks, any);
  }
  MergeSetOperations(q);
  // BLOBs of rows that were never appended (a row limit met) stay open no longer.
  if (TCursorBlobs* blobs = InstalledCursorBlobs(r)) blobs->Blobs().FreeAllBlobs(true);
  // Before the first row of the primary index: a result read in that
  // order from its start needs no search for the row the fill ended on.
  if (r.Table() != nullptr && !r.Table()->IsRemote()) {
    r.ResyncToBegin();
    if (r.GetActiveIndex() == 0) return;
  } else {
    r.Resync();
  }
  r.SelectIndex(0);
  r.SetToBegin();
}

}  // namespace

bool ReportQueryProgress(TDataQuery& q, int percent) {
  TQueryStatement* s = q.GetStatement();
  return s != nullptr && s->ReportQueryProgress(static_cast<uint16_t>(percent));
}

void CheckSelectQuery(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  if (q.Identity) {
    OpenResultCursor(q);
    CreateResultTable(q);
    return;
  }
  if (q.Distinct && q.HasGroupBy) q.Distinct = false;
  OpenSourceTables(q, q.LiveRequested);
  CheckResultColumns(q);
  st.ImpliedGrouping = false;
  st.SingleAggregate = false;
  if (!q.HasGroupBy) {
    if (q.Having)
      q.Verifier().RaiseErrorAtNode(*q.Having, "A GROUP BY clause must exist in order to use the HAVING clause");
    if (st.HasAggregates && !st.HasPlainColumns) {
      st.ImpliedGrouping = true;
      st.SingleAggregate = CheckSingleAggregate(q);
    }
  }
  if (!q.OrderByItems.empty()) {
    CheckOrderBy(q);
    FindOrderIndex(q);
  }
  if (CanBeLive(q)) {
    q.LiveResult = q.ResultOnSourceCursor = true;
    if (q.Where) {
      VerifyCondition(q, *q.Where, TBindMode::Condition, true);
      SplitWhere(q);
    }
    q.ResultCursor = q.SourceTables.front()->Cursor;
    q.ResultCursor->SqlLiveResult = true;
    if (ShowsResultColumns(q)) SetLiveFieldDefs(q);
    return;
  }
  q.LiveResult = q.ResultOnSourceCursor = false;
  AllocateSourceRecords(q);
  ChainSourceTables(q);
  AddJoinClauses(q);
  ConvertRightOuterJoins(q);
  if (q.TopCount >= 0) FindOrderIndex(q);
  else st.OrderByIndex = false;
  if (q.Where) {
    VerifyCondition(q, *q.Where, TBindMode::Condition, true);
    SplitWhere(q);
  }
  if (q.Having) {
    VerifyAggregateCalls(q, q.Having.get());
    RewriteHaving(q, q.Having.get());
    TResultColumns columns(q);
    q.Verifier().SetColumnResolver(&columns);
    q.Verifier().Verify(*q.Having, {.ConditionRewrite = true, .NullAllowed = true});
    q.Verifier().SetColumnResolver(nullptr);
    q.Verifier().CheckTypeAllowed(*q.Having, ExpTypes::Boolean, false);
  }
  SortSourceTables(q);
  RenumberJoinLevels(q);
  RemoveRedundantJoins(q);
  if (q.HasGroupBy) CheckGroupBy(q);
  else if (q.Distinct) CheckDistinct(q);
  if (st.ScanConditions) VerifyCondition(q, *st.ScanConditions, TBindMode::Condition, true);
  VerifyJoinConditions(q);
  PrepareJoinConditions(q);
  if (q.Where) SplitWhere(q);
  OpenResultCursor(q);
  CreateResultTable(q);
}

void ResetExecutionFilters(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  st.FilterApplied = false;
  st.TotalCost = 0;
  st.IndexedConditions.clear();
  for (auto& [cursor, filter] : st.Filters) {
    try {
      cursor->DropFilter(filter);
    } catch (...) {
      // A filter that is gone already needs no dropping.
    }
  }
  st.Filters.clear();
  st.TriedDrivers.clear();
  for (auto& t : q.SourceTables) {
    for (auto& j : t->Joins) {
      j->PlanNoteWritten = false;
      try {
        DropJoinFilter(*j);
      } catch (...) {
        // A filter that is gone already needs no dropping.
      }
    }
    if (t->Cursor != nullptr && t->Cursor->RangeActive()) t->Cursor->ResetRange();
    t->AtEnd = t->AtBeginning = false;
  }
  st.GenerationConditions.reset();
  for (auto& sub : q.SubQueries) {
    TSelectState& s = SelectState(*sub);
    s.ValuesTaken = false;
    s.Values.clear();
  }
}

void ExecuteSelect(TDataQuery& q, TSourceReadLocks& locks) {
  if (q.LiveResult) ExecuteLive(q);
  else ExecuteCanned(q, locks);
}

}  // namespace tarn
