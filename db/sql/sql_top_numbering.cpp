// TOP rows numbered by their records' index positions (see
// sql_top_numbering.h).
#include "db/sql/sql_top_numbering.h"

#include <algorithm>
#include <climits>
#include <numeric>

#include "db/engine/codec/le_bytes.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/expr/exp_token.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

bool WholeDriverInIndexOrder(TDataQuery& q) {
  if (q.SourceTables.size() != 1 || SourceHasJoins(q)) return false;
  TSourceTable& driver = *q.SourceTables.front();
  TDataCursor* d = driver.Cursor;
  TDataCursor* r = q.ResultCursor;
  if (d == nullptr || r == nullptr || d->Table() == nullptr || r->Table() == nullptr || d->IsRemote() ||
      r->IsRemote())
    return false;
  if (driver.WalksJoinTable || driver.WalksJoinRecords || d->FilterCount() != 0 || d->RangeActive()) return false;
  const uint8_t walked = d->GetActiveIndex();
  return walked != kPhysicalOrder && walked < kTextIndexSlot;
}

namespace {

// The shape both numberings of TOP rows need, the WHERE aside: a plain
// canned SELECT with TOP and an ORDER BY no index serves, nothing else that
// bounds its rows, and one source table read whole in an index's order;
// a result without BLOB fields whose primary index holds the ordering
// fields and then RecordID, under the driver's locale.
bool TopRowsNumberable(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  if (q.TopCount < 0 || q.MaxRowCount >= 0 || q.OrderByItems.empty() || st.OrderByIndex || st.OrderByComputed)
    return false;
  if (!q.SubQueries.empty() || !q.MergedQueries.empty()) return false;
  if (q.Distinct || q.HasGroupBy || Grouped(q) || st.HasAggregates || q.Having || q.Identity) return false;
  if (!WholeDriverInIndexOrder(q)) return false;
  TDataCursor* d = q.SourceTables.front()->Cursor;
  TDataCursor* r = q.ResultCursor;
  // The rows are numbered and written here, none of them holding a BLOB;
  // the result's primary index is the ordering fields and RecordID.
  if (r->Table()->GetBlobFieldCount() != 0 || r->KeepRecordIDs) return false;
  const TIndexDescriptor primary(r->Table()->GetIndexDef(0));
  if (primary.FieldCount() < 2 || primary.FieldNumber(primary.FieldCount()) != -1) return false;
  // Equal keys on both sides are equal values.
  return r->Table()->GetLocaleID() == d->Table()->GetLocaleID();
}

}  // namespace

bool HoldsInAnyOrder(const TExpToken* node) {
  if (node == nullptr) return true;
  if (node->Operator == eoRand || node->Operator == eoCustomFunction) return false;
  if (!HoldsInAnyOrder(node->Left.get()) || !HoldsInAnyOrder(node->Right.get())) return false;
  for (const auto& a : node->Arguments)
    if (!HoldsInAnyOrder(a.get())) return false;
  return true;
}

bool NumberedTopRowsApply(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  if (q.Where || st.ScanConditions || st.GenerationConditions) return false;
  return TopRowsNumberable(q);
}

bool RankedTopRowsApply(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  // Every condition of the WHERE is tested on each row: none became a
  // filter or range of the driver (TopRowsNumberable refuses those).
  if (!st.ScanConditions && !st.GenerationConditions) return false;
  if (!HoldsInAnyOrder(st.ScanConditions.get()) || !HoldsInAnyOrder(st.GenerationConditions.get())) return false;
  return TopRowsNumberable(q);
}

TNumberedTopRows::TNumberedTopRows(TDataCursor& result, TDataCursor& driver)
    : r_(result), d_(driver), row_size_(result.GetRecordSize()), record_size_(driver.GetRecordSize()) {
  const int32_t last = result.Table()->GetLastRecordID();
  first_id_ = last == INT32_MAX ? 1 : last + 1;
}

void TNumberedTopRows::Take(const uint8_t* row, const uint8_t* record, uint32_t rank) {
  rows_.insert(rows_.end(), row, row + row_size_);
  records_.insert(records_.end(), record, record + record_size_);
  ranks_.push_back(rank);
}

bool TNumberedTopRows::Finish(int32_t top, const std::function<void(uint8_t* row)>& append) {
  const std::size_t count = ranks_.size();
  // The records' keys in the driver's active index order rows of one rank
  // as their positions do, when no two of them are equal: only the rows
  // handed on need a descent for their position.  Equal keys (an index that
  // repeats keys) leave the order to the positions of all the rows.
  const uint16_t key_length = d_.GetKeyLength();
  std::vector<uint8_t> keys(count * key_length, 0);
  for (std::size_t i = 0; i < count; ++i) d_.BuildKey(records_.data() + i * record_size_, keys.data() + i * key_length);
  const auto compare_keys = [&](uint32_t a, uint32_t b) {
    return d_.CompareKeys(keys.data() + std::size_t{a} * key_length, keys.data() + std::size_t{b} * key_length,
                          key_length);
  };
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return ranks_[a] != ranks_[b] ? ranks_[a] < ranks_[b] : compare_keys(a, b) < 0;
  });
  bool keys_order = true;
  for (std::size_t k = 1; k < count && keys_order; ++k)
    keys_order = ranks_[order[k - 1]] != ranks_[order[k]] || compare_keys(order[k - 1], order[k]) != 0;
  const std::size_t kept = std::min(count, static_cast<std::size_t>(std::max(top, 0)));
  // Each record's position in the order the driver is walked in.
  std::vector<int32_t> position(count, 0);
  for (std::size_t k = 0; k < (keys_order ? kept : count); ++k) {
    const uint32_t i = order[k];
    if (!d_.SearchKey(keys.data() + std::size_t{i} * key_length, false, false)) return false;
    position[i] = d_.GetRecNo();
    if (position[i] < 1) return false;
  }
  if (!keys_order) {
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return ranks_[a] != ranks_[b] ? ranks_[a] < ranks_[b] : position[a] < position[b];
    });
  }
  // Every record read in that walk takes a RecordID.
  const int64_t candidates = d_.GetRecordCount();
  if (int64_t{first_id_} - 1 + candidates >= INT32_MAX) return false;
  {
    r_.KeepRecordIDs = true;
    rtl::TScopeEnd numbered([this] { r_.KeepRecordIDs = false; });
    for (std::size_t k = 0; k < kept; ++k) {
      uint8_t* row = rows_.data() + std::size_t{order[k]} * row_size_;
      PutLE32(row + kRecordIDOffset, static_cast<uint32_t>(first_id_ + position[order[k]] - 1));
      append(row);
    }
  }
  r_.Table()->SetLastRecordID(static_cast<int32_t>(first_id_ - 1 + candidates));
  return true;
}

}  // namespace tarn
