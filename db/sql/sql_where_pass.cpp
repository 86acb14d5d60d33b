// Records a selective WHERE passes, listed in index order (see
// sql_where_pass.h).
#include "db/sql/sql_where_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "db/engine/data_table.h"
#include "db/sql/sql_arrival_ranks.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_read_locks.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_top_numbering.h"
#include "db/sql/sql_where.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace {

// One record in this many passing at most: past it the walk along every
// record reads them as before.
constexpr int64_t kMostPassShare = 16;
// Tables of fewer records are walked as they are.
constexpr int64_t kLeastRecords = 4096;

}  // namespace

bool ListRecordsPassingWhere(TDataQuery& q, TSourceReadLocks& locks, std::vector<int32_t>& records) {
  records.clear();
  TSelectState& st = SelectState(q);
  if (!st.ScanConditions && !st.GenerationConditions) return false;
  if (q.SourceTables.size() != 1 || SourceHasJoins(q) || !q.SubQueries.empty() || q.TopCount >= 0 ||
      q.MaxRowCount >= 0)
    return false;
  if (!HoldsInAnyOrder(st.ScanConditions.get()) || !HoldsInAnyOrder(st.GenerationConditions.get())) return false;
  TSourceTable& driver = *q.SourceTables.front();
  TDataCursor& d = *driver.Cursor;
  if (d.Table() == nullptr || d.IsRemote() || driver.WalksJoinTable || driver.WalksJoinRecords ||
      d.FilterCount() != 0 || d.RangeActive())
    return false;
  const uint8_t walked = d.GetActiveIndex();
  if (walked == kPhysicalOrder || walked >= kTextIndexSlot) return false;
  const int64_t shown = d.GetRecordCount();
  if (shown < kLeastRecords) return false;
  // Each record's place in the walk, from the index's entries alone.
  const TArrivalRanks ranks(d);
  if (!ranks.Ready() || !ranks.Scattered()) return false;
  // The records that pass, read as they lie, each with its rank.
  std::vector<std::pair<uint32_t, int32_t>> passing;
  {
    rtl::TScopeEnd own_index([&d, walked] {
      if (d.GetActiveIndex() != walked) d.SelectIndex(walked);
    });
    d.SelectIndex(kPhysicalOrder);
    for (bool more = FirstJoinedRow(q); more; more = NextJoinedRow(q)) {
      locks.Pace(false);
      if ((st.ScanConditions && !ConditionHolds(q, *st.ScanConditions)) ||
          (st.GenerationConditions && !ConditionHolds(q, *st.GenerationConditions)))
        continue;
      const int32_t n = d.GetPhysicalRecNo();
      const uint32_t rank = ranks.Rank(n);
      if (rank == 0) continue;
      passing.emplace_back(rank, n);
      if (static_cast<int64_t>(passing.size()) * kMostPassShare > shown) return false;
    }
  }
  std::sort(passing.begin(), passing.end());
  records.reserve(passing.size());
  for (const auto& [rank, n] : passing) records.push_back(n);
  return true;
}

}  // namespace tarn
