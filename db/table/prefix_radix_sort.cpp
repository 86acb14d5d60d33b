#include "db/table/prefix_radix_sort.h"

#include <algorithm>
#include <array>
#include <vector>

#include "db/table/unfilled_allocator.h"

namespace tarn {

namespace {

constexpr int kDigitBits = 11;
constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
// Below this many entries the passes over the bucket counts cost more than
// the comparisons they save.
constexpr std::size_t kRadixFrom = 4096;

uint32_t Digit(uint64_t prefix, int d) {
  return static_cast<uint32_t>(prefix >> (d * kDigitBits)) & (kBuckets - 1);
}

}  // namespace

void SortByPrefix(TPrefixEntry* entries, std::size_t count) {
  if (count < kRadixFrom) {
    std::stable_sort(entries, entries + count,
                     [](const TPrefixEntry& a, const TPrefixEntry& b) { return a.Prefix < b.Prefix; });
    return;
  }
  // Every digit's bucket sizes in one pass.
  std::vector<std::array<std::size_t, kBuckets>> sizes(kDigits);
  for (auto& s : sizes) s.fill(0);
  for (std::size_t i = 0; i < count; ++i)
    for (int d = 0; d < kDigits; ++d) ++sizes[static_cast<std::size_t>(d)][Digit(entries[i].Prefix, d)];
  std::vector<TPrefixEntry, TUnfilledAllocator<TPrefixEntry>> scratch(count);
  TPrefixEntry* from = entries;
  TPrefixEntry* to = scratch.data();
  for (int d = 0; d < kDigits; ++d) {
    auto& s = sizes[static_cast<std::size_t>(d)];
    if (s[Digit(from[0].Prefix, d)] == count) continue;  // one bucket: the order stands
    std::size_t at = 0;
    for (std::size_t& n : s) {
      const std::size_t size = n;
      n = at;
      at += size;
    }
    for (std::size_t i = 0; i < count; ++i) to[s[Digit(from[i].Prefix, d)]++] = from[i];
    std::swap(from, to);
  }
  if (from != entries) std::copy(from, from + count, entries);
}

}  // namespace tarn
