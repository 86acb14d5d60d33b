#include "db/table/set_run_length.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tarn {

namespace {

// SetRunLength over a set kept as a list: the records in its order from
// `at`'s place on, found once, instead of a search of the list per record.
uint32_t ListRunLength(const std::vector<int32_t>& list, int32_t at, uint32_t limit, bool forward) {
  const int32_t first = at;
  auto place = std::upper_bound(list.begin(), list.end(), at);
  if (forward) {
    for (; place != list.end() && *place - at <= kReadOnGap; ++place) {
      at = *place;
      if (static_cast<uint32_t>(at - first) + 1 >= limit) return limit;
    }
  } else {
    // The records below `at`, nearest first.
    while (place != list.begin() && *(place - 1) >= at) --place;
    while (place != list.begin() && at - *(place - 1) <= kReadOnGap) {
      at = *--place;
      if (static_cast<uint32_t>(first - at) + 1 >= limit) return limit;
    }
  }
  return static_cast<uint32_t>(std::abs(at - first)) + 1;
}

}  // namespace

uint32_t SetRunLength(const TRecordsBitmap& set, int32_t at, uint32_t limit, TReadDirection direction) {
  const bool forward = direction == TReadDirection::Forward;
  if (set.IsListed()) return ListRunLength(set.ListedRecords(), at, limit, forward);
  const int32_t first = at;
  for (;;) {
    int32_t next = at;
    if (!(forward ? set.FindNext(next, 1) : set.FindPrior(next, 1))) break;
    if (std::abs(next - at) > kReadOnGap) break;
    at = next;
    if (static_cast<uint32_t>(std::abs(at - first)) + 1 >= limit) return limit;
  }
  return static_cast<uint32_t>(std::abs(at - first)) + 1;
}

}  // namespace tarn
