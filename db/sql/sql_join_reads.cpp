// Estimating a join's reads of its joined table from a sample of the driver.
#include "db/sql/sql_join_reads.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "db/expr/filter_conditions.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_join_filter.h"
#include "db/sql/sql_source_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"

namespace tarn {

namespace {

// Driver records sampled: enough to see how the matches spread, few enough
// that the estimate costs next to nothing beside the join.
constexpr std::int32_t kSampledRecords = 64;

// Every column of the tree belongs to one of the two tables.
bool ReadsOnly(const TExpToken* node, const TSourceTable* a, const TSourceTable* b) {
  if (node == nullptr) return true;
  if (node->Kind == TExpNodeKind::Column) {
    const TSourceTable* t = BoundSourceTable(*node);
    return t == a || t == b;
  }
  if (!ReadsOnly(node->Left.get(), a, b) || !ReadsOnly(node->Right.get(), a, b)) return false;
  return std::all_of(node->Arguments.begin(), node->Arguments.end(),
                     [&](const auto& arg) { return ReadsOnly(arg.get(), a, b); });
}

// The driver's record buffer for the sample, its own given back after.
class TSampleRecord {
 public:
  explicit TSampleRecord(TSourceTable& t) : t_(t), saved_(std::move(t.Record)) {
    t_.Record.assign(static_cast<std::size_t>(t_.Cursor->GetRecordSize()), 0);
  }
  ~TSampleRecord() { t_.Record = std::move(saved_); }
  TSampleRecord(const TSampleRecord&) = delete;
  TSampleRecord& operator=(const TSampleRecord&) = delete;

 private:
  TSourceTable& t_;
  std::vector<std::uint8_t> saved_;
};

}  // namespace

std::int64_t EstimateJoinedRecords(TDataQuery& q, TJoin& join) {
  TSourceTable& driver = *join.FromTable;
  if (q.SourceTables.empty() || q.SourceTables.front().get() != &driver || !join.Condition ||
      !ReadsOnly(join.Condition.get(), &driver, join.ToTable))
    return -1;
  TDataCursor& joined = *join.ToTable->Cursor;
  // A remote table's index pages are the server's: nothing is counted here.
  if (driver.Cursor->IsRemote() || joined.IsRemote()) return -1;
  const std::int32_t count = driver.Cursor->GetRecordCount();
  if (count <= 0) return 0;
  const std::int32_t samples = std::min(count, kSampledRecords);
  std::int64_t found = 0;
  std::int32_t read = 0;
  {
    TSampleRecord record(driver);
    for (std::int32_t i = 0; i < samples; ++i) {
      driver.Cursor->GoToOrdinal(1 + static_cast<std::int32_t>(static_cast<std::int64_t>(i) * count / samples));
      if (driver.Cursor->GetCurRecord(driver.Record.data(), false) != rrOk ||
          driver.Record[kRecordStatusOffset] != 0)
        continue;
      TExpTree e = BuildJoinFilterExpression(q, join, false);
      TIndexCondition condition;
      std::int32_t n = 0;
      if (!IsIndexCondition(joined, *e, condition) || !CountIndexConditions(joined, {condition}, n)) {
        read = 0;
        break;
      }
      found += n;
      ++read;
    }
  }
  driver.Cursor->SetToBegin();
  return read == 0 ? -1 : found * count / read;
}

}  // namespace tarn
