// Records a selective WHERE passes, listed in index order (see
// sql_where_pass.h).
#include "db/sql/sql_where_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/engine/data_table.h"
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
// A walk that steps to a record not next to the last one at most once in
// this many records reads them in runs already.
constexpr std::size_t kInOrderRun = 16;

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
  // The records in the walk's order, from the index's entries alone.
  std::vector<int32_t> in_order;
  d.CollectKeyRangeRecords({}, {}, in_order);
  if (static_cast<int64_t>(in_order.size()) != shown) return false;
  std::size_t breaks = 0;
  int32_t most = 0;
  for (std::size_t i = 0; i < in_order.size(); ++i) {
    if (i > 0 && in_order[i] != in_order[i - 1] + 1) ++breaks;
    most = std::max(most, in_order[i]);
  }
  if (breaks * kInOrderRun <= in_order.size() || most < 1) return false;
  // The records that pass, read as they lie.
  std::vector<bool> passes(static_cast<std::size_t>(most) + 1, false);
  int64_t passing = 0;
  bool few = true;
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
      if (n < 1 || n > most) continue;
      passes[static_cast<std::size_t>(n)] = true;
      if (++passing * kMostPassShare > shown) {
        few = false;
        break;
      }
    }
  }
  if (!few) return false;
  records.reserve(static_cast<std::size_t>(passing));
  for (const int32_t n : in_order)
    if (passes[static_cast<std::size_t>(n)]) records.push_back(n);
  return true;
}

}  // namespace tarn
