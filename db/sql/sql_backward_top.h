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
// The result is the one the walk over every record gives: the rows read
// wait with their records, each under its group of equal ordering values,
// and after the walk, with the driver's own index active again, they are
// numbered by their records' positions there and the first TOP of them
// handed on (TNumberedTopRows).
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
#include "db/sql/sql_top_numbering.h"

namespace tarn {

class TDataCursor;

// Whether the statement's TOP rows can be read backward as above, and the
// index to read: rows that can be numbered by their records' positions
// (NumberedTopRowsApply) and an index whose reverse is the ORDER BY.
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
  TDataCursor& d_;
  const int32_t top_;
  const std::size_t most_bytes_;
  uint16_t group_length_ = 0;
  std::vector<uint8_t> key_, group_key_;
  TNumberedTopRows rows_;  // each waiting row under its group, from 0
  uint32_t group_ = 0;
};

}  // namespace tarn
