// DISTINCT rows chosen from a read in record order (see
// sql_file_order_distinct.h).
#include "db/sql/sql_file_order_distinct.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "db/engine/data_table.h"
#include "db/sql/sql_arrival_ranks.h"
#include "db/sql/sql_distinct_key.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_top_numbering.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"

namespace tarn {

bool DistinctFileOrderApplies(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  if (!q.Distinct || q.TopCount >= 0 || q.MaxRowCount >= 0 || !q.OrderByItems.empty()) return false;
  if (q.Where || st.ScanConditions || st.GenerationConditions || !q.SubQueries.empty() || !q.MergedQueries.empty() ||
      q.MergeKind != TMergeKind::None)
    return false;
  if (q.HasGroupBy || Grouped(q) || st.HasAggregates || q.Having || q.Identity) return false;
  if (!WholeDriverInIndexOrder(q)) return false;
  TDataCursor* r = q.ResultCursor;
  // Rows that show a unique key are read as their records lie already.
  if (DistinctRowsShowUniqueKey(q)) return false;
  // Rows known by their bytes past the record header.
  if (r->GetRecordSize() < kRecordHeaderSize || r->GetRecordSize() - kRecordHeaderSize > UINT16_MAX) return false;
  return r->Table()->GetBlobFieldCount() == 0 && r->Table()->HasDefaultPrimaryIndex() && !r->KeepRecordIDs;
}

TFileOrderDistinctRows::TFileOrderDistinctRows(TDataCursor& result, TDataCursor& driver, std::size_t most_bytes)
    : row_size_(result.GetRecordSize()),
      most_rows_(most_bytes / 2 / std::max<std::size_t>(row_size_ + 4, 1)),
      rows_({{static_cast<uint16_t>(kRecordHeaderSize),
              static_cast<uint16_t>(row_size_ - std::min<std::size_t>(row_size_, kRecordHeaderSize))}},
            row_size_),
      position_(driver) {}

bool TFileOrderDistinctRows::Take(const uint8_t* row, int32_t physical) {
  const uint32_t position = position_.Rank(physical);
  if (position == 0) return false;
  uint8_t* kept = rows_.FindOrAdd(row);
  if (kept == nullptr) {
    kept_position_.push_back(position);
    return rows_.Count() <= most_rows_;
  }
  // The same row from a record earlier in the index's order: its RecordID.
  const std::size_t g = static_cast<std::size_t>(kept - rows_.Row(0)) / row_size_;
  if (position < kept_position_[g]) {
    kept_position_[g] = position;
    std::memcpy(kept + kRecordIDOffset, row + kRecordIDOffset, 4);
  }
  return true;
}

}  // namespace tarn
