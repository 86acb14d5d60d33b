#include "db/table/set_run_length.h"

#include <cstdlib>

namespace tarn {

uint32_t SetRunLength(const TRecordsBitmap& set, int32_t at, uint32_t limit, TReadDirection direction) {
  const bool forward = direction == TReadDirection::Forward;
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
