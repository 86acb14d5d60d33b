/*
 * Collects index keys so that they can be inserted later in key order, one index at a time. Each
 * index has one byte array of entries, a key followed by its record number; Add appends,
 * DropRecord takes back the newest, and Drain sorts and hands over the rest.
 */
#include "db/table/put_off_keys.h"

#include <cstring>

#include "db/table/key_prefix_sort.h"

namespace tarn {

void TPutOffKeys::Add(uint8_t index, const uint8_t* key, uint16_t length, int32_t record_no) {
  if (indexes_.size() <= index) indexes_.resize(static_cast<std::size_t>(index) + 1);
  TIndexKeys& keys = indexes_[index];
  // One length serves the whole array, so the keys of an index must all have the same length. A
  // 10-byte key makes 14-byte entries.
  keys.Length = length;
  const std::size_t at = keys.Entries.size();
  keys.Entries.resize(at + length + sizeof(int32_t));
  std::memcpy(keys.Entries.data() + at, key, length);
  std::memcpy(keys.Entries.data() + at + length, &record_no, sizeof(int32_t));
  ++count_;
}

// Looks at the last entry of each index and no further, so it must run before another record's
// keys are added.
void TPutOffKeys::DropRecord(int32_t record_no) {
  for (TIndexKeys& keys : indexes_) {
    const std::size_t stride = keys.Length + sizeof(int32_t);
    if (keys.Entries.size() < stride) continue;
    int32_t last = 0;
    std::memcpy(&last, keys.Entries.data() + keys.Entries.size() - sizeof(int32_t), sizeof(int32_t));
    if (last != record_no) continue;
    keys.Entries.resize(keys.Entries.size() - stride);
    --count_;
  }
}

void TPutOffKeys::Drain(const std::function<void(uint8_t index, const TKeptKey* keys, std::size_t count)>& insert) {
  std::vector<TIndexKeys> indexes;
  // Emptied before the callback runs: keys added from inside insert wait for the next Drain, and
  // if insert throws, the keys not yet handed over are gone.
  indexes.swap(indexes_);
  count_ = 0;
  std::vector<uint32_t> order;
  std::vector<TKeptKey> sorted;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const TIndexKeys& keys = indexes[i];
    const uint16_t length = keys.Length;
    const std::size_t stride = length + sizeof(int32_t);
    if (keys.Entries.empty()) continue;
    const uint8_t* const base = keys.Entries.data();
    const std::size_t count = keys.Entries.size() / stride;
    // In ascending order of the key bytes: no field turned round.
    TKeyPrefixOrder how;
    how.Compare = [length](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, length); };
    how.Masks.assign(length, 0);
    SortKeysByPrefix({.Keys = base, .Count = count, .Stride = stride, .Length = length}, how, order);
    sorted.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      // The sort yields positions and leaves the entries in place.
      const uint8_t* entry = base + order[k] * stride;
      int32_t record_no = 0;
      std::memcpy(&record_no, entry + length, sizeof(int32_t));
      sorted[k] = {entry, record_no};
    }
    // The key pointers lead into the local arrays, so they are valid during this call and must not
    // be kept.
    insert(static_cast<uint8_t>(i), sorted.data(), count);
  }
}

void TPutOffKeys::Clear() {
  indexes_.clear();
  count_ = 0;
}

}  // namespace tarn
