// The first TOP rows read backward from an index (see sql_backward_top.h).
#include "db/sql/sql_backward_top.h"

#include "db/engine/data_table.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/sql/sql_result_table.h"
#include "db/table/data_cursor.h"

namespace tarn {

bool BackwardTopIndex(TDataQuery& q, uint8_t& index) {
  return NumberedTopRowsApply(q) && FindReverseOrderIndex(q, index);
}

TBackwardTopRows::TBackwardTopRows(TDataCursor& result, TDataCursor& driver, int32_t top, std::size_t most_bytes)
    : d_(driver),
      top_(top),
      most_bytes_(most_bytes),
      rows_(result, driver) {
  // The ordering fields are the driver index's leading fields, as many as
  // the result's primary index holds before its RecordID.
  const TIndexDescriptor primary(result.Table()->GetIndexDef(0));
  group_length_ = driver.PartialKeyLength(primary.FieldCount() - 1, 0);
  key_.assign(driver.GetKeyLength(), 0);
  group_key_ = key_;
}

bool TBackwardTopRows::Ends(const uint8_t* record) {
  d_.BuildKey(record, key_.data());
  if (rows_.Count() == 0) {
    if (top_ <= 0) return true;
  } else {
    if (d_.CompareKeys(key_.data(), group_key_.data(), group_length_) == 0) return false;
    if (rows_.Count() >= static_cast<std::size_t>(top_)) return true;
    ++group_;
  }
  group_key_ = key_;
  return false;
}

bool TBackwardTopRows::Take(const uint8_t* row, const uint8_t* record) {
  if (rows_.Bytes() + rows_.RowBytes() > most_bytes_) return false;
  rows_.Take(row, record, group_);
  return true;
}

bool TBackwardTopRows::Finish(const std::function<void(uint8_t* row)>& append) { return rows_.Finish(top_, append); }

}  // namespace tarn
