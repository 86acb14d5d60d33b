// The byte ranges locked through one open file, as this process holds them.
//
// Operating-system range locks taken through one open file description do not
// conflict with each other (the system merges them), so the process keeps its
// own table: a range that overlaps a held one is refused whoever asks, exactly as
// another process is refused.  Ranges are [offset, offset + length - 1] with
// offset >= 0, length >= 1 and an end at most 2^63 - 1.  Unlock names a held
// lock by its offset and length; a run of held locks that covers a range byte
// for byte can also be dropped at once.  Not thread-safe: the owner serialises
// calls.
//
// One-byte locks (a record's lock) are kept as bits of 4,096-byte pages, so
// taking and dropping one allocates nothing while its page exists; longer
// ranges are kept by their first and last byte.
//
// A holder of one-byte locks inside a range may take the whole range over them
// (AddOver: it says how many of the bytes there are its own, and any other lock
// overlapping the range refuses it); the bytes stay held beneath the range until
// RemoveOver drops the range with every byte inside it except those it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace os {

class TRegionLockTable {
 public:
  TRegionLockTable() = default;
  // It remembers its last page by address: copies would share it.
  TRegionLockTable(const TRegionLockTable&) = delete;
  TRegionLockTable& operator=(const TRegionLockTable&) = delete;

  // False when the range is invalid or overlaps a held range; else records it.
  bool Add(int64_t offset, int64_t length);
  // False unless a lock with exactly this offset and length is held; else drops it.
  bool Remove(int64_t offset, int64_t length);
  bool Overlaps(int64_t offset, int64_t length) const;
  bool Holds(int64_t offset, int64_t length) const;
  // True when held locks, each lying wholly inside the range, cover every
  // byte of it.
  bool Covers(int64_t offset, int64_t length) const;
  // Drops the held locks that cover the range (see Covers); false, dropping
  // nothing, when they do not.
  bool RemoveCovering(int64_t offset, int64_t length);
  // The one-byte locks lying in the range.
  std::size_t CountBytesIn(int64_t offset, int64_t length) const;
  // Records a range of two bytes or more that overlaps no held range and holds
  // exactly own_bytes one-byte locks (which stay held beneath it); false,
  // recording nothing, otherwise.
  bool AddOver(int64_t offset, int64_t length, std::size_t own_bytes);
  // Drops the held range and every one-byte lock inside it, then holds the
  // bytes of keep (offsets inside the range); false, changing nothing, when the
  // range is not held.
  bool RemoveOver(int64_t offset, int64_t length, const int64_t* keep, std::size_t keep_count);
  void Clear();
  std::size_t Count() const { return ranges_.size() + byte_count_; }

  // True when offset and length describe a range inside 0 .. 2^63 - 1.
  static bool IsValidRange(int64_t offset, int64_t length);

 private:
  static constexpr int kPageShift = 12;
  static constexpr int64_t kPageBytes = int64_t{1} << kPageShift;
  struct TBytePage {
    uint64_t Words[kPageBytes / 64] = {};
    uint32_t Count = 0;
  };

  TBytePage* FindPage(int64_t key) const;
  bool ByteHeld(int64_t offset) const;
  // Whether a one-byte lock lies in [offset, last].
  bool AnyByteIn(int64_t offset, int64_t last) const;
  // How many consecutive bytes from offset on hold one-byte locks, at most most.
  int64_t ByteRunFrom(int64_t offset, int64_t most) const;
  // Drops the one-byte locks in [offset, last].
  void ClearBytes(int64_t offset, int64_t last);

  std::map<int64_t, int64_t> ranges_;  // locks of two bytes or more: start -> last byte
  std::map<int64_t, TBytePage> pages_;  // one-byte locks, by offset >> kPageShift
  std::size_t byte_count_ = 0;
  // The page used last (lock calls come in runs of neighbouring records).
  mutable int64_t last_key_ = -1;
  mutable TBytePage* last_page_ = nullptr;
};

}  // namespace os
