// TNumberedTopRows: result rows chosen from a read order other than the
// driver's index order, handed on as the walk over every record in that
// index order would have left them.
//
// A TOP statement whose ORDER BY no index serves numbers each row it reads
// with the result's next RecordID, kept or not, and of rows with equal
// ordering values keeps those read first.  A generation that reads the
// driver in another order (an index backward, the records as they lie)
// lets its candidate rows wait here with the records they came from, each
// under its rank: rows of a lower rank come first, rows of one rank have
// equal ordering values.  Finish orders the rows by rank and then by their
// records' keys in the driver's active index (the order of their positions
// there, when no two keys are equal; else by the positions themselves),
// finds the first TOP rows' records in that index (one descent each, the
// position from the pages' record counts), hands them on under the
// RecordID that position gives, and sets the result's last RecordID as if
// every record of the driver had been read.  That holds only when every
// record of the driver is a candidate row (no WHERE, filter or range), and
// when every row that the full walk would keep waits here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "db/sql/sql_model.h"

namespace tarn {

class TDataCursor;
class TExpToken;

// Whether every record of the statement's one local source table, read
// through its cursor in the order of an index (no join, filter or range),
// is a candidate row of a local result: the walk that TOP rows numbered by
// index position and DISTINCT rows read in record order stand in for.
bool WholeDriverInIndexOrder(TDataQuery& query);

// Whether the statement's TOP rows can be numbered so: a plain canned
// SELECT with TOP and an ORDER BY no index serves and nothing else that
// bounds or filters its rows (no WHERE, DISTINCT, grouping, HAVING, merged
// queries, sub-queries or row limit), of one source table without joins
// that no filter or range restricts, walked in an index, and a result
// without BLOB fields whose primary index holds the ordering fields and
// then RecordID; string ordering needs one locale on both sides.
// Whether a condition's value for a row is the same whichever rows were
// tested before it: no RAND (a sequence drawn row by row) and no custom
// function (the application's code, which may keep state between calls).
bool HoldsInAnyOrder(const TExpToken* condition);

bool NumberedTopRowsApply(TDataQuery& query);

// Whether the statement's TOP rows can be numbered by the ranks of the rows
// that pass its WHERE (TRankedTopRows): the same shape, but with a WHERE
// whose every condition is tested on each row (none filters or bounds the
// driver, no sub-query) and gives a row the same answer in any order of
// the rows (no RAND or custom function).
bool RankedTopRowsApply(TDataQuery& query);

class TNumberedTopRows {
 public:
  // Takes the result's next RecordID as the first row's base.
  TNumberedTopRows(TDataCursor& result, TDataCursor& driver);

  // Bytes one waiting row takes (the row and its record).
  std::size_t RowBytes() const { return row_size_ + record_size_; }
  // Bytes the rows waiting take.
  std::size_t Bytes() const { return rows_.size() + records_.size(); }
  std::size_t Count() const { return ranks_.size(); }
  void Take(const uint8_t* row, const uint8_t* record, uint32_t rank);
  // With the driver's index order active: hands the first top rows on to
  // append, in the result's order, under their RecordIDs, and sets the
  // result's last RecordID.  False, nothing handed on, when a record is no
  // longer found (changed meanwhile).
  bool Finish(int32_t top, const std::function<void(uint8_t* row)>& append);

 private:
  TDataCursor& r_;
  TDataCursor& d_;
  const std::size_t row_size_, record_size_;
  int32_t first_id_ = 1;  // the RecordID the result's next row takes
  std::vector<uint8_t> rows_, records_;
  std::vector<uint32_t> ranks_;
};

}  // namespace tarn
