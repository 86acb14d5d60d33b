// Record ranks in an index's walk (see sql_arrival_ranks.h).
#include "db/sql/sql_arrival_ranks.h"

#include <algorithm>
#include <cstdint>

#include "db/engine/codec/le_bytes.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_top_numbering.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/table_cipher.h"

namespace tarn {

bool RanksArrivalOrder(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  if (q.TopCount >= 0 || q.MaxRowCount >= 0 || q.Distinct || q.HasGroupBy || Grouped(q) || st.HasAggregates ||
      q.Having || q.Identity)
    return false;
  if (!q.SubQueries.empty() || !q.MergedQueries.empty() || q.MergeKind != TMergeKind::None) return false;
  if (st.OrderByIndex || !WholeDriverInIndexOrder(q)) return false;
  TDataCursor* r = q.ResultCursor;
  // The rows wait in the result's sort batch, keyed by its primary index,
  // and take new RecordIDs in that order as they are stored; the batches of
  // an encrypted result are each stored as they fill, not merged.
  if (r->Table()->GetBlobFieldCount() != 0 || r->KeepRecordIDs || r->GetActiveIndex() != 0 ||
      IsTableEncrypted(r->Table()))
    return false;
  const TIndexDescriptor primary(r->Table()->GetIndexDef(0));
  return primary.FieldCount() >= 1 && primary.FieldNumber(primary.FieldCount()) == -1;
}

TArrivalRanks::TArrivalRanks(TDataCursor& driver) {
  std::vector<int32_t> records;
  driver.CollectKeyRangeRecords({}, {}, records);
  if (static_cast<int64_t>(records.size()) != driver.GetRecordCount()) return;
  const int32_t most = records.empty() ? 0 : *std::max_element(records.begin(), records.end());
  rank_.assign(static_cast<std::size_t>(std::max(most, 0)) + 1, 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i] < 1 || rank_[static_cast<std::size_t>(records[i])] != 0) return;
    rank_[static_cast<std::size_t>(records[i])] = static_cast<uint32_t>(i + 1);
  }
  ready_ = true;
}

void TArrivalRanks::Stamp(uint8_t* row, int32_t physical) const {
  const uint32_t rank = Rank(physical);
  PutLE32(row + kRecordIDOffset, rank == 0 ? static_cast<uint32_t>(INT32_MAX) : rank);
}

}  // namespace tarn
