/*
 * Keeps one row per group and finds it by hashing its grouping bytes. A group's number indexes
 * both rows_ and hashes_, which grow together, while slots_ maps hashes to those numbers. Growing
 * rebuilds only slots_, so group numbers never change.
 */
#include "db/sql/sql_group_rows.h"

#include <cstring>

namespace tarn {

// The slot count must stay a power of two, since hashes are masked with the count less one.
TGroupRows::TGroupRows(std::vector<std::pair<uint16_t, uint16_t>> fields, std::size_t row_size)
    : fields_(std::move(fields)), row_size_(row_size), slots_(64, 0) {}

uint64_t TGroupRows::Hash(const uint8_t* row) const {
  // Eight bytes at a time, each word multiplied in and its high bits folded
  // down, the short tail with its length; the high bits are mixed down for
  // the mask at the end.
  constexpr uint64_t kMul = 0xff51afd7ed558ccdull;
  uint64_t h = 14695981039346656037ull;
  for (const auto& [offset, length] : fields_) {
    const uint8_t* p = row + offset;
    std::size_t n = length;
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      h = (h ^ word) * kMul;
      h ^= h >> 32;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    h = (h ^ tail ^ (uint64_t{n} << 56)) * kMul;
    h ^= h >> 32;
  }
  return h ^ (h >> 29);
}

bool TGroupRows::SameGroup(const uint8_t* a, const uint8_t* b) const {
  for (const auto& [offset, length] : fields_)
    if (std::memcmp(a + offset, b + offset, length) != 0) return false;
  return true;
}

void TGroupRows::Grow() {
  std::vector<uint32_t> slots(slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  // Kept groups are all different, so the stored hashes are enough to place them and no rows are
  // compared.
  for (std::size_t g = 0; g < hashes_.size(); ++g) {
    std::size_t at = hashes_[g] & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = static_cast<uint32_t>(g + 1);
  }
  slots_.swap(slots);
}

std::size_t TGroupRows::SlotOf(const uint8_t* row, uint64_t h) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = h & mask;
  for (; slots_[at] != 0; at = (at + 1) & mask) {
    const std::size_t g = slots_[at] - 1u;
    // Comparing the full hashes first avoids most byte comparisons; the bytes still decide, as
    // different groups may share a hash.
    if (hashes_[g] == h && SameGroup(Row(g), row)) break;
  }
  return at;
}

uint8_t* TGroupRows::FindOrAdd(const uint8_t* row) {
  const uint64_t h = Hash(row);
  const std::size_t at = SlotOf(row, h);
  if (slots_[at] != 0) return Row(slots_[at] - 1u);
  slots_[at] = static_cast<uint32_t>(hashes_.size() + 1);
  hashes_.push_back(h);
  // The insert may move rows_, so row must not point into it.
  rows_.insert(rows_.end(), row, row + row_size_);
  // Growing at half full keeps a free slot for every probe to end on: with 64 slots, the 32nd
  // group doubles them to 128.
  if (hashes_.size() * 2 >= slots_.size()) Grow();
  return nullptr;
}

}  // namespace tarn
