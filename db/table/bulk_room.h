// TBulkRoom: the large working buffers of copying many rows into a
// statement's result table (the sort batch, a bulk append's unwritten
// records and the primary keys it takes), kept from one run of the statement
// to the next.  A run that takes them back writes into memory already mapped
// and touched, instead of mapping fresh pages, which the system zeroes on
// first touch, and unmapping them again at its end.
//
// Take moves a kept buffer (emptied, its room kept) into the caller's, which
// must be empty; Keep moves the caller's buffer back, emptied, while all
// kept buffers together stay within kMostBytes, and otherwise lets it go
// with the caller's.  A room belongs to one statement, used by one run at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/table/unfilled_allocator.h"

namespace tarn {

struct TBulkRoom {
  using TBytes = std::vector<uint8_t, TUnfilledAllocator<uint8_t>>;
  // The bound of the memory a statement keeps between its runs.  None for
  // now: a statement holding 32 MB of kept buffers made a later INSERT ...
  // SELECT of 200,000 rows in the same process about a tenth slower (the
  // cause is not known yet), more than the kept buffers saved.
  static constexpr std::size_t kMostBytes = 0;

  TBytes Rows, Keys;   // a canned result's sort batch: its rows, their keys
  TBytes Images;       // a bulk append's unwritten records
  TBytes PrimaryKeys;  // the primary index keys a bulk append takes

  static void Take(TBytes& kept, TBytes& into) {
    kept.clear();
    into.swap(kept);
  }
  void Keep(TBytes& kept, TBytes& from) {
    from.clear();
    const std::size_t others = Held() - kept.capacity();
    if (from.capacity() > kept.capacity() && others + from.capacity() <= kMostBytes) kept.swap(from);
  }
  std::size_t Held() const { return Rows.capacity() + Keys.capacity() + Images.capacity() + PrimaryKeys.capacity(); }
};

}  // namespace tarn
