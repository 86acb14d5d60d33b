// Record ranks in an index's walk (see sql_arrival_ranks.h).
#include "db/sql/sql_arrival_ranks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "db/engine/codec/le_bytes.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/table_cipher.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace {
// A filtered driver is ranked when it shows at least one record in this
// many of its table's.
constexpr int64_t kLeastShownShare = 40;
}  // namespace

bool RanksArrivalOrder(TDataQuery& q) {
  TSelectState& st = SelectState(q);
  if (q.TopCount >= 0 || q.MaxRowCount >= 0 || q.Distinct || q.HasGroupBy || Grouped(q) || st.HasAggregates ||
      q.Having || q.Identity)
    return false;
  if (!q.SubQueries.empty() || !q.MergedQueries.empty() || q.MergeKind != TMergeKind::None) return false;
  if (st.OrderByIndex || q.SourceTables.empty()) return false;
  // The driving table walked in an index, local, neither listed nor under
  // a key range; its filters (a WHERE's, a join's) show a good share of its
  // records, or the walk in index order costs less than reading every
  // entry for the ranks.  The rows a driving record brings through its
  // joins come together and in their own order, which the sort keeps for
  // rows of equal keys.
  TSourceTable& driver = *q.SourceTables.front();
  TDataCursor* d = driver.Cursor;
  TDataCursor* r = q.ResultCursor;
  if (d == nullptr || r == nullptr || d->Table() == nullptr || r->Table() == nullptr || d->IsRemote() ||
      r->IsRemote() || driver.WalksJoinTable || driver.WalksJoinRecords || d->RangeActive())
    return false;
  const uint8_t walked = d->GetActiveIndex();
  if (walked == kPhysicalOrder || walked >= kTextIndexSlot) return false;
  if (d->FilterCount() != 0 && d->GetRecordCount() * kLeastShownShare < d->GetTableRecordCount()) return false;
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
  const int64_t listed = driver.FilterCount() == 0 ? driver.GetRecordCount() : driver.GetTableRecordCount();
  if (static_cast<int64_t>(records.size()) != listed) return;
  const int32_t most = records.empty() ? 0 : *std::max_element(records.begin(), records.end());
  rank_.assign(static_cast<std::size_t>(std::max(most, 0)) + 1, 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i] < 1 || rank_[static_cast<std::size_t>(records[i])] != 0) return;
    rank_[static_cast<std::size_t>(records[i])] = static_cast<uint32_t>(i + 1);
    if (i > 0 && records[i] != records[i - 1] + 1) ++breaks_;
  }
  count_ = records.size();
  ready_ = true;
}

void TArrivalRanks::Stamp(uint8_t* row, int32_t physical) const {
  const uint32_t rank = Rank(physical);
  PutLE32(row + kRecordIDOffset, rank == 0 ? static_cast<uint32_t>(INT32_MAX) : rank);
}

bool ReadInWalkOrder(TDataCursor& c, std::size_t most_bytes, int most_reads,
                     const std::function<bool(const uint8_t* record)>& take) {
  const uint8_t walked = c.GetActiveIndex();
  if (c.Table() == nullptr || c.IsRemote() || c.FilterCount() != 0 || c.RangeActive() || walked == kPhysicalOrder ||
      walked >= kTextIndexSlot)
    return false;
  const std::size_t size = std::max<std::size_t>(c.GetRecordSize(), 1);
  const std::size_t window = std::max<std::size_t>(most_bytes / size, 1);
  // Too many reads of the whole table, each in runs, cost more than the
  // walk's one read per record: the ranks are not even read.
  const auto records = static_cast<std::size_t>(std::max(c.GetRecordCount(), 0));
  if ((records + window - 1) / window > static_cast<std::size_t>(std::max(most_reads, 1))) return false;
  const TArrivalRanks ranks(c);
  if (!ranks.Ready() || !ranks.Scattered()) return false;
  const std::size_t count = ranks.Count();
  if ((count + window - 1) / window > static_cast<std::size_t>(std::max(most_reads, 1))) return false;
  rtl::TScopeEnd own_index([&c, walked] {
    if (c.GetActiveIndex() != walked) c.SelectIndex(walked);
  });
  c.SelectIndex(kPhysicalOrder);
  std::vector<uint8_t> record(size), rows(std::min(window, count) * size);
  std::vector<bool> present;
  for (std::size_t first = 1; first <= count; first += window) {
    const std::size_t n = std::min(window, count - first + 1);
    present.assign(n, false);
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == rrOk) {
      const std::size_t rank = ranks.Rank(c.GetPhysicalRecNo());
      if (rank < first || rank >= first + n) continue;
      std::memcpy(rows.data() + (rank - first) * size, record.data(), size);
      present[rank - first] = true;
    }
    for (std::size_t k = 0; k < n; ++k)
      if (present[k] && !take(rows.data() + k * size)) return true;
  }
  return true;
}

}  // namespace tarn
