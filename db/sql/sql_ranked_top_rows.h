// TRankedTopRows: TOP rows chosen from a read of the lone source table as
// its records lie, when a WHERE tested on each row decides which records
// give rows, handed on as the walk in the driver's index order would have
// left them.
//
// That walk numbers each row that passes the WHERE with the result's next
// RecordID, kept or not, and of rows with equal ordering values keeps
// those it meets first.  Here every record's rank in that walk is read
// first from the index's entries alone (TArrivalRanks, no record read); as
// the records are then read, the ranks of those whose rows pass are marked
// (Pass).  The candidate rows wait here under their group (rows of a lower
// group come first; rows of one group have equal ordering values) and their
// record's rank.  Finish orders them by group and then rank, hands on the
// first TOP rows, each under the RecordID the result's next one plus the
// number of passing rows ranked before it, and sets the result's last
// RecordID after the last passing row's: no record is read again and no
// index descended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "db/sql/sql_arrival_ranks.h"

namespace tarn {

class TDataCursor;

class TRankedTopRows {
 public:
  // driver: the source cursor with the index active whose walk the rows
  // stand for; its entries are read now.  Takes the result's next RecordID
  // as the first passing row's.
  TRankedTopRows(TDataCursor& result, TDataCursor& driver);

  // Whether every record shown has its rank (false: the index does not
  // list exactly the records shown, and the rows go the usual way).
  bool Ready() const { return ranks_.Ready(); }
  // Marks the record of physical number physical as passing the WHERE and
  // answers its rank; 0, nothing marked, when the index did not list it (a
  // record added meanwhile, whose place in the walk is not known).
  uint32_t Pass(int32_t physical);
  // Takes a candidate row of a passing record under its group and rank.
  void Take(const uint8_t* row, uint32_t group, uint32_t rank);
  // Hands the first top rows on to append, in the result's order, under
  // their RecordIDs, and sets the result's last RecordID.  False, nothing
  // handed on, when the RecordIDs would pass the largest one.
  bool Finish(int32_t top, const std::function<void(uint8_t* row)>& append);

 private:
  // The passing rows ranked before rank, by the counts of the bit words.
  std::size_t PassedBefore(uint32_t rank, const std::vector<uint32_t>& word_counts) const;

  TDataCursor& r_;
  const std::size_t row_size_;
  int32_t first_id_ = 1;  // the RecordID the first passing row takes
  TArrivalRanks ranks_;
  std::vector<uint64_t> passed_;  // a bit by rank: the record's row passed
  std::vector<uint8_t> rows_;
  std::vector<uint32_t> groups_, row_ranks_;
};

}  // namespace tarn
