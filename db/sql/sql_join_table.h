// TJoinRecordTable: the records a joined table shows, copied once and grouped
// by the value of one integer column, so that a join whose condition is
// "column = outer value" finds each outer row's records without walking the
// column's index and reading records that lie scattered over the table's
// cache.  Within a group the records keep their physical order, the order an
// index walk gives them in.  A record whose column is NULL belongs to no group
// (it equals nothing).  The table is a copy: it serves one run of a statement
// that does not change the joined table.
//
// The groups are found by their key in an open-addressing table (no node
// per group, no division per look-up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/table/unfilled_allocator.h"

namespace tarn {

class TDataCursor;
class TPassedRecords;

// The most bytes the copies of a join table may take.
inline constexpr std::size_t kJoinTableMaxBytes = std::size_t{64} << 20;

class TJoinRecordTable {
 public:
  // Reads every record the cursor shows, in its order (physical order for a
  // join), grouped by field, an integer field (SMALLINT, INTEGER, WORD or
  // LARGEINT) of the cursor's table.  The cursor is left past its end; when
  // shown holds copies of what the cursor shows they are grouped instead,
  // and the cursor is not moved.
  void Build(TDataCursor& cursor, std::int16_t field, const TPassedRecords* shown = nullptr);
  // Gives the copies back; Built() is false again.
  void Clear();
  bool Built() const { return built_; }
  std::int16_t Field() const { return field_; }
  // The bytes the copies take.
  std::size_t Bytes() const { return bytes_.size(); }
  // Makes the records whose column equals key the ones Next gives.
  void Seek(std::int64_t key);
  // Next gives the group sought from its first record again.
  void Rewind() { next_ = first_; }
  // Copies the group's next record into record; false past its last.
  bool Next(std::uint8_t* record);

 private:
  // A group: its key, then (while building) its record count, and after the
  // build its first and past-last records in bytes_.
  struct TGroup {
    std::int64_t Key = 0;
    std::uint32_t First = 0, End = 0;
  };
  // The slot of key's group, or the free slot where it would go.
  std::size_t SlotOf(std::int64_t key) const;
  // Makes the slot table twice as large, every group in its new slot.
  void GrowSlots();
  // The number of the group of a record (its key field at offset, of type),
  // the group made on first sight; kNoGroup for a NULL key.
  std::uint32_t GroupOf(const std::uint8_t* record, std::uint16_t offset, std::uint8_t type);
  static constexpr std::uint32_t kNoGroup = UINT32_MAX;

  bool built_ = false;
  std::int16_t field_ = 0;
  std::size_t record_size_ = 0;
  // The records, group after group.
  std::vector<std::uint8_t, TUnfilledAllocator<std::uint8_t>> bytes_;
  std::vector<TGroup> groups_;
  // Each slot: 1 + the number of the group whose key it holds, 0 when free
  // (a power of two of slots, at most half of them used).
  std::vector<std::uint32_t> slots_;
  std::uint32_t first_ = 0, next_ = 0, end_ = 0;
};

}  // namespace tarn
