// TFileOrderDistinctRows: the rows of a SELECT DISTINCT chosen while the
// lone source table is read as its records lie.
//
// A DISTINCT whose rows do not show a unique key of their source walks the
// driver in its index's order, and each distinct row keeps the RecordID of
// the first record in that order that gives it (the result's primary index
// is its RecordID, so that also orders the rows).  When the index's order is
// not the order the records lie in, each step of that walk reads a record
// of its own.  Here the positions of all records in that index are read
// first from its entries alone (no record read), and then the records as
// they lie, in runs: each distinct row waits in memory under the RecordID
// of the record of lowest position that gave it (Take), and the rows are
// handed on as the walk in index order would have kept them.  That holds
// only when every record of the driver is a candidate (no WHERE, filter or
// range: DistinctFileOrderApplies).
//
// The rows waiting are bounded by half the result sort batch's size: a walk
// that would keep more is given up before anything is written (Take answers
// false), and the rows are then generated the usual way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/sql/sql_arrival_ranks.h"
#include "db/sql/sql_group_rows.h"
#include "db/sql/sql_model.h"

namespace tarn {

class TDataCursor;

// Whether the statement's rows can be chosen so: a plain canned SELECT
// DISTINCT with nothing else that bounds, orders or filters its rows (no
// WHERE, TOP, ORDER BY, grouping, merged queries, sub-queries or row
// limit), of one source table without joins that no filter or range
// restricts, walked in an index, whose rows do not show a unique key; and a
// result without BLOB fields whose primary index is its RecordID.
bool DistinctFileOrderApplies(TDataQuery& query);

class TFileOrderDistinctRows {
 public:
  // driver: the source cursor with its own index active, whose entries give
  // every record's position now; most_bytes: the bound of the rows waiting.
  TFileOrderDistinctRows(TDataCursor& result, TDataCursor& driver, std::size_t most_bytes);

  // Whether every record shown has its position (false: the index does not
  // list exactly the records shown, and the rows go the usual way).
  bool Ready() const { return position_.Ready(); }
  // Takes a result row, under the RecordID of its record, physical record
  // number physical; false when the rows waiting would outgrow their bound
  // or the record has no position.
  bool Take(const uint8_t* row, int32_t physical);
  std::size_t Count() const { return rows_.Count(); }
  uint8_t* Row(std::size_t i) { return rows_.Row(i); }

 private:
  const std::size_t row_size_, most_rows_;
  TGroupRows rows_;
  TArrivalRanks position_;  // of every record in the driver's index
  std::vector<uint32_t> kept_position_;  // of each row's record
};

}  // namespace tarn
