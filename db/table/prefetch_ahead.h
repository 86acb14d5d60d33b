// PrefetchAhead: for a walk over items of `size` bytes taken in the order
// `order` lists them (a sort's result), scattered over their array, so that
// each would be a miss in the processor's cache: starts loading the item
// some places ahead of position k before the walk reaches it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

inline void PrefetchAhead(const uint8_t* items, const uint32_t* order, std::size_t k, std::size_t count,
                          std::size_t size) {
  constexpr std::size_t kAhead = 8;
  if (k + kAhead >= count) return;
  const uint8_t* ahead = items + std::size_t{order[k + kAhead]} * size;
  __builtin_prefetch(ahead);
  __builtin_prefetch(ahead + size - 1);
}

}  // namespace tarn
