#include "db/table/put_off_keys.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "db/table/prefix_radix_sort.h"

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

void TPutOffKeys::Drain(const std::function<void(uint8_t index, const TKeptKey* keys, std::size_t count)>& insert) {
  std::vector<TIndexKeys> indexes;
  indexes.swap(indexes_);
  count_ = 0;
  std::vector<TPrefixEntry> order;
  std::vector<TKeptKey> sorted;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const TIndexKeys& keys = indexes[i];
    const uint16_t length = keys.Length;
    const std::size_t stride = length + sizeof(int32_t);
    if (keys.Entries.empty()) continue;
    const uint8_t* const base = keys.Entries.data();
    const std::size_t count = keys.Entries.size() / stride;
    // The first eight bytes of each key, big-endian, sorted by radix; only
    // longer keys whose first eight bytes tie are compared whole.
    order.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      uint8_t head[8] = {};
      std::memcpy(head, base + k * stride, std::min<std::size_t>(length, 8));
      uint64_t prefix;
      std::memcpy(&prefix, head, 8);
      if constexpr (std::endian::native == std::endian::little) prefix = __builtin_bswap64(prefix);
      order[k] = {prefix, static_cast<uint32_t>(k)};
    }
    SortByPrefix(order.data(), count);
    if (length > 8)
      for (std::size_t run = 0; run < count;) {
        std::size_t end = run + 1;
        while (end < count && order[end].Prefix == order[run].Prefix) ++end;
        if (end - run > 1)
          std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(run),
                           order.begin() + static_cast<std::ptrdiff_t>(end),
                           [base, stride, length](const TPrefixEntry& a, const TPrefixEntry& b) {
                             return std::memcmp(base + a.Index * stride + 8, base + b.Index * stride + 8,
                                                length - 8u) < 0;
                           });
        run = end;
      }
    sorted.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      const uint8_t* entry = base + order[k].Index * stride;
      int32_t record_no = 0;
      std::memcpy(&record_no, entry + length, sizeof(int32_t));
      sorted[k] = {entry, record_no};
    }
    insert(static_cast<uint8_t>(i), sorted.data(), count);
  }
}

void TPutOffKeys::Clear() {
  indexes_.clear();
  count_ = 0;
}

}  // namespace tarn
