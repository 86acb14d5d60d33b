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
// the walk in index order would have left them (TNumberedTopRows).
//
// The rows waiting are bounded by the result sort batch's size: a walk that
// would keep more than half of it after a drop (a large TOP count, or a
// large group of equal values at its edge) is given up before anything is written (Take answers false), as
// is one whose records changed meanwhile (Finish answers false), and the
// rows are then generated the usual way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "db/sql/sql_top_numbering.h"

namespace tarn {

class TDataCursor;

class TFileOrderTopRows {
 public:
  // driver: the source cursor in its own index order still (its positions'
  // base is taken now); most_bytes: the bound of the rows, records and keys
  // waiting.
  TFileOrderTopRows(TDataCursor& result, TDataCursor& driver, int32_t top, std::size_t most_bytes);

  // Bytes one waiting row takes (the row, its record and its key).
  std::size_t RowBytes() const { return row_size_ + record_size_ + key_length_; }
  // Takes a result row and the driver's record it came from, or passes it
  // by when it cannot be among the first TOP rows; false when the rows
  // waiting would outgrow their bound.
  bool Take(const uint8_t* row, const uint8_t* record);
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
  std::vector<uint8_t> rows_, records_, keys_;
  std::vector<uint8_t> key_, bar_;
  bool barred_ = false;
  TNumberedTopRows numbered_;
};

}  // namespace tarn
