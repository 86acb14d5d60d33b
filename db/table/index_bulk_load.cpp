// TDataCursor::BulkLoadIndex: fills the empty active index from entries
// given in ascending key order, bottom-up (TIndexStreamLoad), each page
// packed until the next entry would overfill it.  Nothing is searched and no
// page is split, so the build costs one pass over the entries.  The entries
// stay where they lie until the load is finished, so the leaf packer takes
// them without a copy.
#include "db/table/data_cursor.h"
#include "db/table/index_stream_load.h"

namespace tarn {

void TDataCursor::BulkLoadIndex(const TBulkEntries& entries) {
  const std::size_t count = entries.Count;
  if (count == 0) return;
  TIndexStreamLoad load(*this);
  const uint16_t length = idx_.KeyLength;
  // The keys lie in the order they were gathered, over tens of megabytes:
  // taken in key order each was a cache miss, so the key some entries ahead
  // (and its record number) starts loading before it is reached.
  constexpr std::size_t kAhead = 16;
  const uint8_t* const keys = entries.Keys;
  const int32_t* const numbers = entries.Numbers;
  const uint32_t* const order = entries.Order;
  for (std::size_t k = 0; k < count; ++k) {
    if (k + kAhead < count) {
      const uint32_t ahead = order[k + kAhead];
      const uint8_t* key = keys + std::size_t{ahead} * length;
      __builtin_prefetch(key);
      __builtin_prefetch(key + length - 1);
      __builtin_prefetch(numbers + ahead);
    }
    const uint32_t i = order[k];
    load.Add(keys + std::size_t{i} * length, numbers[i], true);
  }
  load.Finish();
}

}  // namespace tarn
