// The byte ranges locked through one open file, as this process holds them.
//
// Operating-system range locks taken through one open file description do not
// conflict with each other (the system merges them), so the process keeps its
// own table: a range that overlaps a held one is refused whoever asks, exactly as
// another process is refused.  Ranges are [offset, offset + length - 1] with
// offset >= 0, length >= 1 and an end at most 2^63 - 1.  Unlock names a held
// lock by its offset and length.  Not thread-safe: the owner serialises calls.
#pragma once

#include <cstdint>
#include <map>

namespace os {

class TRegionLockTable {
 public:
  // False when the range is invalid or overlaps a held range; else records it.
  bool Add(int64_t offset, int64_t length);
  // False unless a lock with exactly this offset and length is held; else drops it.
  bool Remove(int64_t offset, int64_t length);
  bool Overlaps(int64_t offset, int64_t length) const;
  bool Holds(int64_t offset, int64_t length) const;
  void Clear() { ranges_.clear(); }
  std::size_t Count() const { return ranges_.size(); }

  // True when offset and length describe a range inside 0 .. 2^63 - 1.
  static bool IsValidRange(int64_t offset, int64_t length);

 private:
  std::map<int64_t, int64_t> ranges_;  // start -> last byte
};

}  // namespace os
