// TFileOrderTopRows: the first TOP rows of an order no index serves, chosen
// while the lone source table is read as its records lie.
//
// A TOP statement whose ORDER BY no index serves keeps its first TOP rows in
// the result table while every record of its source goes by in the order
// of the driver's index (KeepTopRows).  When that order is not the order the
// records lie in (rows added in another order than their keys'), each step
// of that walk reads a record of its own.  Read as they lie, in runs, the
// records give the same candidate rows in another order; the rows whose
// ordering values can still be among the first TOP wait here in memory with
// their records (Take): past a count, the rows ranked after the TOP-th by
// their ordering values are dropped (every row tied with the TOP-th stays,
// as its place among them depends on its record's position), and a row
// later read whose ordering values sort after the TOP-th's is not kept.
// After the walk, with the driver's own index active again, the rows left
// are numbered by their records' positions there, ordered and handed on as
// the walk in index order would have left them (TNumberedTopRows).  When a
// WHERE tested on each row decides which records give rows, each row waits
// with its record's rank in that walk instead of the record, and the rows
// are numbered by the ranks of those that passed (TRankedTopRows).
//
// The rows waiting are bounded by the result sort batch's size: a walk that
// would keep more than half of it after a drop (a large TOP count, or a
// large group of equal values at its edge) is given up before anything is
// written (Take answers false), as is one whose records changed meanwhile
// (a passing record without a rank: Take; a record no longer found:
// Finish), and the rows are then generated the usual way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "db/sql/sql_ranked_top_rows.h"
#include "db/sql/sql_top_numbering.h"

namespace tarn {

class TDataCursor;

class TFileOrderTopRows {
 public:
  // driver: the source cursor in its own index order still (its positions'
  // base is taken now); most_bytes: the bound of the rows, records and keys
  // waiting; ranked: the rows pass a WHERE tested on each
  // (RankedTopRowsApply), and are numbered by ranks (Rank reads them).
  TFileOrderTopRows(TDataCursor& result, TDataCursor& driver, int32_t top, std::size_t most_bytes, bool ranked);

  // Bytes one waiting row takes (the row, its record or rank, and its key).
  std::size_t RowBytes() const { return row_size_ + record_size_ + key_length_; }
  // For ranked rows: reads every record's rank from the driver's active
  // index; false when not every record has one (the rows go the usual way).
  bool Rank();
  // Takes a result row, from the driver's record of physical number
  // physical that passed the WHERE, or passes it by when it cannot be among
  // the first TOP rows; false when the rows waiting would outgrow their
  // bound or a ranked record has no rank.
  bool Take(const uint8_t* row, const uint8_t* record, int32_t physical);
  // With the driver's own index active again: hands the first TOP rows to
  // append in the result's order, under their RecordIDs, and sets the
  // result's last RecordID.  False, nothing handed on, when a record is no
  // longer found.
  bool Finish(const std::function<void(uint8_t* row)>& append);

 private:
  // Drops the rows ranked after the TOP-th (ties with it kept) and sets the
  // bar to the TOP-th row's key.
  void Drop();
  int Compare(std::size_t a, std::size_t b) const;

  TDataCursor& r_;
  const int32_t top_;
  const std::size_t most_bytes_;
  const std::size_t row_size_, record_size_, key_length_;
  uint16_t order_length_ = 0;  // the key's ordering fields, without the RecordID
  std::size_t count_ = 0, drop_at_ = 0;
  std::vector<uint8_t> rows_, records_, keys_;  // records_: ranks (4 bytes) when ranked
  std::vector<uint8_t> key_, bar_;
  bool barred_ = false;
  TNumberedTopRows numbered_;
  TDataCursor& d_;
  const bool ranked_;
  std::optional<TRankedTopRows> ranks_;
};

}  // namespace tarn
