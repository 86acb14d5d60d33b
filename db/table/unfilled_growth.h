// GrowUnfilled: makes a byte vector of TUnfilledAllocator `extra` bytes
// longer (the new bytes unset), moving its bytes in one copy when its room
// must grow, to at least twice the old room.  A vector with its own
// allocator grows element by element (a byte at a time), which was a large
// share of gathering rows whose number nobody knew beforehand.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "db/table/unfilled_allocator.h"

namespace tarn {

inline void GrowUnfilled(std::vector<uint8_t, TUnfilledAllocator<uint8_t>>& bytes, std::size_t extra) {
  const std::size_t size = bytes.size();
  if (size + extra > bytes.capacity()) {
    std::vector<uint8_t, TUnfilledAllocator<uint8_t>> grown;
    grown.reserve(std::max(size + extra, 2 * bytes.capacity()));
    grown.resize(size);
    if (size != 0) std::memcpy(grown.data(), bytes.data(), size);
    bytes.swap(grown);
  }
  bytes.resize(size + extra);
}

}  // namespace tarn
