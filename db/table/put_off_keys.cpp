#include "db/table/put_off_keys.h"

#include <algorithm>
#include <cstring>

namespace tarn {

void TPutOffKeys::Add(uint8_t index, const uint8_t* key, uint16_t length, int32_t record_no) {
  if (indexes_.size() <= index) indexes_.resize(static_cast<std::size_t>(index) + 1);
  TIndexKeys& keys = indexes_[index];
  keys.Length = length;
  const std::size_t at = keys.Entries.size();
  keys.Entries.resize(at + length + sizeof(int32_t));
  std::memcpy(keys.Entries.data() + at, key, length);
  std::memcpy(keys.Entries.data() + at + length, &record_no, sizeof(int32_t));
  ++count_;
}

void TPutOffKeys::Drain(const std::function<void(uint8_t index, const uint8_t* key, int32_t record_no)>& insert) {
  std::vector<TIndexKeys> indexes;
  indexes.swap(indexes_);
  count_ = 0;
  std::vector<const uint8_t*> order;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const TIndexKeys& keys = indexes[i];
    const std::size_t stride = keys.Length + sizeof(int32_t);
    if (keys.Entries.empty()) continue;
    order.clear();
    for (std::size_t at = 0; at < keys.Entries.size(); at += stride) order.push_back(keys.Entries.data() + at);
    const uint16_t length = keys.Length;
    std::sort(order.begin(), order.end(),
              [length](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, length) < 0; });
    for (const uint8_t* entry : order) {
      int32_t record_no = 0;
      std::memcpy(&record_no, entry + length, sizeof(int32_t));
      insert(static_cast<uint8_t>(i), entry, record_no);
    }
  }
}

void TPutOffKeys::Clear() {
  indexes_.clear();
  count_ = 0;
}

}  // namespace tarn
