// TTopBar: the row a result kept as its first TOP rows must beat to get in.
//
// A TOP result whose order no index of its source gives keeps its rows in
// the result table and, past the TOP count, deletes the last row of the
// primary index's order after each append.  Once the table holds TOP rows,
// a row whose ordering fields alone (the primary key without the RecordID
// that ends it) sort after those of the last kept row would be that last
// row: appended, it is deleted again at once.  The bar holds the last kept
// row's key; Excludes tells such a row after one key comparison, and Skip
// then takes the RecordID its append would have taken, so that the rows
// kept carry the same RecordIDs as when every row went through the table.
// A row that ties the bar still goes the long way (its RecordID decides).
//
// The bar is off for results with BLOB fields (a row's BLOBs are settled by
// its append), for results that keep their source's RecordIDs, and while
// another index than the primary one is active.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

class TDataCursor;

class TTopBar {
 public:
  explicit TTopBar(TDataCursor& result);

  // Whether the row sorts after the last kept row by its ordering fields.
  bool Excludes(const std::uint8_t* row);
  // Accounts for an excluded row as appended and deleted again.
  void Skip();
  // Takes the bar from the last row of the primary index's order, the
  // primary index active and the table holding its TOP rows; scratch is a
  // record buffer of the result.
  void Raise(std::uint8_t* scratch);

 private:
  TDataCursor& r_;
  bool usable_ = false;
  bool set_ = false;
  std::uint16_t length_ = 0;
  std::vector<std::uint8_t> bar_, key_;
};

}  // namespace tarn
