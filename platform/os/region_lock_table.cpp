#include "platform/os/region_lock_table.h"

#include <limits>

namespace os {

bool TRegionLockTable::IsValidRange(int64_t offset, int64_t length) {
  if (offset < 0 || length < 1) return false;
  return length - 1 <= std::numeric_limits<int64_t>::max() - offset;
}

bool TRegionLockTable::Overlaps(int64_t offset, int64_t length) const {
  const int64_t last = offset + (length - 1);
  // The first held range that starts after our last byte; the one before it is
  // the only candidate that can reach into our range.
  auto after = ranges_.upper_bound(last);
  if (after == ranges_.begin()) return false;
  --after;
  return after->second >= offset;
}

bool TRegionLockTable::Add(int64_t offset, int64_t length) {
  if (!IsValidRange(offset, length) || Overlaps(offset, length)) return false;
  ranges_.emplace(offset, offset + (length - 1));
  return true;
}

bool TRegionLockTable::Holds(int64_t offset, int64_t length) const {
  if (!IsValidRange(offset, length)) return false;
  auto it = ranges_.find(offset);
  return it != ranges_.end() && it->second == offset + (length - 1);
}

bool TRegionLockTable::Remove(int64_t offset, int64_t length) {
  if (!Holds(offset, length)) return false;
  ranges_.erase(offset);
  return true;
}

}  // namespace os
