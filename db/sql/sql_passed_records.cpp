// Copies of the records a filter's record set build passed.
#include "db/sql/sql_passed_records.h"

#include <algorithm>
#include <cstring>

#include "db/engine/data_table.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/unfilled_growth.h"

namespace tarn {

// Collects record copies in one flat buffer while a filter's record set is built. Start decides
// whether copies can be kept and notes the table's change and physical counts, Keep appends one
// copy per passed record, and Current later compares those notes with the cursor's state. Going
// past the byte limit drops everything and turns the rest of that build's Keep calls into no-ops.
void TPassedRecords::Start(const TDataCursor& cursor, std::size_t max_bytes, std::size_t candidates) {
  Clear();
  if (max_bytes == 0 || cursor.Table() == nullptr || cursor.HasComputedFields() ||
      cursor.GetStoredRecordSize() != cursor.GetRecordSize())
    return;
  keeping_ = true;
  max_bytes_ = max_bytes;
  record_size_ = cursor.GetRecordSize();
  // Comparing with the quotient keeps the product from overflowing: at 100 bytes a record and a
  // limit of 1000, 5 candidates give 500 and 20 give 1000.
  room_ = candidates < max_bytes / std::max<std::size_t>(record_size_, 1) ? candidates * record_size_ : max_bytes;
  change_count_ = cursor.Table()->GetDataChangeCount();
  physical_count_ = cursor.GetPhysicalRecordCount();
}

void TPassedRecords::Keep(const std::uint8_t* record, std::int32_t record_no) {
  if (!keeping_) return;
  const std::size_t at = used_;
  if (at + record_size_ > max_bytes_) {
    Clear();
    return;
  }
  if (at + record_size_ > bytes_.size()) {
    // The room set aside at the first copy (untouched memory costs nothing
    // until written), or more of it when the candidates were undercounted.
    bytes_.resize(at);
    // With 0 candidates room_ is 0, so the max still asks for one record.
    GrowUnfilled(bytes_, std::max(record_size_, std::min(room_, max_bytes_ - at)));
  }
  std::uint8_t* copy = bytes_.data() + at;
  std::memcpy(copy, record, record_size_);
  PutLE32(copy + kRecordLinkOffset, static_cast<std::uint32_t>(record_no));
  used_ = at + record_size_;
}

void TPassedRecords::Clear() {
  keeping_ = whole_ = false;
  record_size_ = max_bytes_ = room_ = used_ = 0;
  // Swapping with an empty vector frees the memory, which clear() would keep as capacity.
  decltype(bytes_)().swap(bytes_);
}

bool TPassedRecords::Current(const TDataCursor& cursor) const {
  return whole_ && cursor.Table() != nullptr && cursor.GetRecordSize() == record_size_ &&
         cursor.Table()->GetDataChangeCount() == change_count_ &&
         cursor.GetPhysicalRecordCount() == physical_count_ &&
         static_cast<std::size_t>(cursor.GetRecordCount()) == Count();
}

}  // namespace tarn
