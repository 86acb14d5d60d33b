// TPassedRecords: copies of the records one record set build of a filter
// passed, in physical order and as a read of each through the cursor gives
// it (its number in its header), kept so that a joined table's records can be
// grouped from them in the same run instead of read again one by one, lying
// scattered over the table's cache.  A build that passes more bytes than it
// may keep, or that is not made record by record, keeps none.  The copies
// stand for what the cursor shows only while the table is as it was (the
// same data change count and physical record count) and the cursor shows as
// many records as were kept; the caller checks that the filter is the only
// one shaping the cursor's view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/table/unfilled_allocator.h"

namespace tarn {

class TDataCursor;

class TPassedRecords {
 public:
  // Starts a build over the cursor's records, dropping what an earlier one
  // kept: copies are kept up to max_bytes (none for 0), and only of a local
  // cursor whose records are their stored bytes alone (no computed fields).
  // The first copy sets aside room for all of the build's candidates (at
  // most max_bytes), so that the copies are not moved as they grow.
  void Start(const TDataCursor& cursor, std::size_t max_bytes, std::size_t candidates);
  bool Keeping() const { return keeping_; }
  // Keeps a copy of the passed record record_no.
  void Keep(const std::uint8_t* record, std::int32_t record_no);
  // The build ended with every passed record kept.
  void Finish() { whole_ = keeping_; }
  // Gives the copies back.
  void Clear();
  // The copies of the last build, when it kept every record it passed and
  // the cursor still shows what they hold.
  bool Current(const TDataCursor& cursor) const;
  const std::uint8_t* Data() const { return bytes_.data(); }
  std::size_t Count() const { return record_size_ == 0 ? 0 : used_ / record_size_; }

 private:
  bool keeping_ = false, whole_ = false;
  std::size_t record_size_ = 0, max_bytes_ = 0;
  // Bytes the candidates' copies could take (at most max_bytes_), and bytes
  // of copies kept so far at the start of bytes_.
  std::size_t room_ = 0, used_ = 0;
  std::uint32_t change_count_ = 0;
  std::int32_t physical_count_ = 0;
  std::vector<std::uint8_t, TUnfilledAllocator<std::uint8_t>> bytes_;  // room, each copy written whole
};

}  // namespace tarn
