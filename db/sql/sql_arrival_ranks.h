// TArrivalRanks: the place each record of a lone source table takes in the
// walk of its cursor's active index, read from that index's entries alone.
//
// A plain SELECT whose result orders rows with equal ordering values by
// their arrival (the result's primary index ends in RecordID, and each row
// takes the next RecordID as it comes) walks its driver in the order of the
// driver's index.  When the records do not lie in that order (keys added out
// of their order, slots of deleted records used again), each step of that
// walk reads a record of its own.  Ranked, the records can be read as they
// lie, in runs: each row carries its record's rank where its RecordID goes,
// so that the rows sort into the order the walk would have given them, and
// the result then numbers them afresh in that order (RanksArrivalOrder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "db/sql/sql_model.h"

namespace tarn {

class TDataCursor;

// Whether the statement's plain rows can be ranked so: a canned SELECT
// without TOP, row limit, set operations or sub-queries, whose driving
// table is local, walked in an index and under no key range, and shows a
// good share of its records through its filters, if any; whose rows are
// sorted into an unencrypted result without BLOB fields by its primary
// index, which ends in RecordID and numbers its rows afresh.  The rows of
// joined tables that one driving record brings keep their order, as the
// sort keeps rows of equal keys in the order they came.
bool RanksArrivalOrder(TDataQuery& query);

class TArrivalRanks {
 public:
  // driver: the source cursor with the index active whose walk the ranks
  // stand for; its entries are read now.
  explicit TArrivalRanks(TDataCursor& driver);

  // Whether every record has its rank (false: the index does not list
  // exactly the table's records).
  bool Ready() const { return ready_; }
  // The rank of the record of physical number physical, from 1 on; 0 when
  // the index did not list it.
  uint32_t Rank(int32_t physical) const {
    if (physical < 1 || static_cast<std::size_t>(physical) >= rank_.size()) return 0;
    return rank_[static_cast<std::size_t>(physical)];
  }
  // Writes the record's rank into row's RecordID; a record the index did
  // not list (added by another session during the read) ranks last.
  void Stamp(uint8_t* row, int32_t physical) const;
  // The records ranked (the highest rank).
  std::size_t Count() const { return count_; }
  // Whether the records lie out of the walk's order: the walk would break
  // its run of records lying one after the other more than once in
  // kInOrderRun records.  A walk along records in order reads them in runs
  // already, and needs no ranks.
  bool Scattered() const { return breaks_ * kInOrderRun > count_; }
  static constexpr std::size_t kInOrderRun = 16;

 private:
  std::vector<uint32_t> rank_;  // by physical record number; 0: none
  std::size_t count_ = 0;
  std::size_t breaks_ = 0;  // walk steps to a record not next to the last
  bool ready_ = false;
};

// Hands every record of cursor to take in the order of the walk of its
// active index, the records read as they lie: the records of a window of
// ranks are gathered in memory (at most most_bytes) by one read of the
// table in runs, then handed on in rank order, window after window.  For a
// cursor no filter or range restricts.  False, nothing handed on, when the
// ranks cannot be had or more than most_reads reads of the table would be
// needed; take answers false to stop the walk.
bool ReadInWalkOrder(TDataCursor& cursor, std::size_t most_bytes, int most_reads,
                     const std::function<bool(const uint8_t* record)>& take);

}  // namespace tarn
