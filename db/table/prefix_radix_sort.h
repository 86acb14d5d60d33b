// SortByPrefix: orders entries of a 64-bit key prefix and a 32-bit index by
// prefix, entries of equal prefixes keeping their given order.  An index
// build sorts hundreds of thousands of such entries; a least-significant-
// digit radix sort (11 bits a pass, a pass whose digit is the same in every
// entry skipped) does it in a few linear passes where a comparison sort took
// a fifth of an optimize.  Short arrays go to a stable comparison sort.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

struct TPrefixEntry {
  uint64_t Prefix;
  uint32_t Index;
};

void SortByPrefix(TPrefixEntry* entries, std::size_t count);

}  // namespace tarn
