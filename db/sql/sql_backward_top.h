// TBackwardTopRows: the first TOP rows of an order that an index of the lone
// source table gives when read from its end backward.
//
// A TOP statement whose ORDER BY no index serves keeps its first TOP rows in
// the result table while every record of its source goes by (KeepTopRows).
// When the ORDER BY is the exact reverse of an index of its one source table
// (FindReverseOrderIndex), that index read from its end gives the rows in
// the result's order, one group of equal ordering values after another, and
// no row after the group that completes the TOP count can enter the result:
// the walk reads those groups alone and stops (Ends).
//
// The result is the one the walk over every record gives.  That walk takes
// the records in the order of the driver's active index (its primary index):
// of rows with equal ordering values the earlier in that order come first,
// and are the ones kept at the TOP count's edge; and every row read takes
// the result's next RecordID, kept or not.  So the rows read wait here with
// their records (Take); after the walk, with that index active again, each
// record is found in it (a descent each) and its position there numbers the
// row: the first TOP rows by group and position are handed on in that
// order, each under the RecordID the full walk gives it, and the result's
// last RecordID is set past the numbers of all the records (Finish).  That
// holds only when every record of the driver is a candidate row: no WHERE,
// no filter or range (BackwardTopIndex).
//
// The rows waiting are bounded by the result sort batch's size: a walk that
// would hold more (a large TOP count, or a large group of equal values at
// its edge) is given up before anything is written (Take answers false), as
// is one whose records changed meanwhile (Finish answers false), and the
// rows are then generated the usual way.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "db/sql/sql_model.h"

namespace tarn {

class TDataCursor;

// Whether the statement's TOP rows can be read backward as above, and the
// index to read: a plain canned SELECT with TOP and ORDER BY and nothing
// else that bounds or filters its rows (no WHERE, DISTINCT, grouping,
// HAVING, merged queries, sub-queries or row limit), of one source table
// without joins that no filter or range restricts, walked in an index, and
// a result without BLOB fields whose primary index holds the ordering
// fields and then RecordID; string ordering needs one locale on both sides.
bool BackwardTopIndex(TDataQuery& query, uint8_t& index);

class TBackwardTopRows {
 public:
  // driver: the source cursor with the reversed index active; most_bytes:
  // the bound of the rows and records waiting.
  TBackwardTopRows(TDataCursor& result, TDataCursor& driver, int32_t top, std::size_t most_bytes);

  // Whether the walk is over at the driver's record: it starts a new group
  // of ordering values when the rows taken already fill the TOP count.
  bool Ends(const uint8_t* record);
  // Takes a result row and the driver's record it came from; false when the
  // rows waiting would outgrow their bound.
  bool Take(const uint8_t* row, const uint8_t* record);
  // With the driver's own index active again: numbers the rows, hands the
  // first TOP of them to append in the result's order, under their
  // RecordIDs, and sets the result's last RecordID.  False, nothing handed
  // on, when a record is no longer found (changed meanwhile).
  bool Finish(const std::function<void(uint8_t* row)>& append);

 private:
  TDataCursor& r_;
  TDataCursor& d_;
  const int32_t top_;
  const std::size_t most_bytes_;
  const std::size_t row_size_, record_size_;
  int32_t first_id_ = 1;  // the RecordID the result's next row takes
  uint16_t group_length_ = 0;
  std::vector<uint8_t> key_, group_key_;
  std::vector<uint8_t> rows_, records_;
  std::vector<uint32_t> groups_;  // each waiting row's group, from 0
  uint32_t group_ = 0;
};

}  // namespace tarn
