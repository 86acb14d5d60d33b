// TCoveringIndexRows: the plain rows of a one-table SELECT made from the
// keys of the index that drives it, no record read.
//
// It applies when every column the statement shows is a field that the
// index's key holds exactly and the WHERE is key ranges on the field that
// leads the index: the rows are then those of the index entries in the
// ranges, each made from its entry's key instead of a read of its record
// (a random read per row once the table outgrows its cache).
//
// The rows are those the WHERE as a filter gives: the entries of its key
// ranges are the records the filter shows (each entry stands for one live
// record, the session's own uncommitted changes included), and a key holds
// INTEGER, SMALLINT, DATE and TIME values and, under the built-in locale,
// the case-sensitive texts it holds whole, as they are (ascending or
// descending), with a has-value byte for NULL.  Their order and RecordIDs
// too: without ORDER BY the result, keyed by RecordID, holds each row under
// its record's RecordID (TCopiedRecordIDs), which ends a non-unique index's
// key; with ORDER BY the result's key holds every column, compared as its
// bytes, so rows that tie show the same values and the order the walk
// brings them in cannot show.  Any other shape is refused and generated as
// usual.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

#include "db/expr/exp_token.h"
#include "db/expr/filter_conditions.h"

namespace tarn {

class TDataQuery;

class TCoveringIndexRows {
 public:
  // Folds the WHERE with this run's parameters and finds the index that
  // covers the statement; false when the statement does not take this
  // path (nothing of the query changed).
  bool Prepare(TDataQuery& query);
  // Reads the keys of the entries in the WHERE's ranges, in the index's
  // key order; false, nothing read, when the index cannot walk the
  // conditions after all.
  bool Read(TDataQuery& query);
  std::size_t Count() const { return key_length_ == 0 ? 0 : keys_.size() / key_length_; }
  // Makes row (a result record image) the row of entry k, under its
  // record's RecordID when the result keeps them.
  void MakeRow(TDataQuery& query, std::size_t k, uint8_t* row);

 private:
  // Where a shown column's value lies in the index's key.
  struct TColumnPart {
    int ResultField = 0;
    uint8_t DataType = 0;
    uint16_t At = 0;    // the has-value byte
    uint16_t Size = 0;  // the value's key bytes after it
  };
  TExpTree where_;
  std::vector<TIndexCondition> conditions_;
  std::vector<TColumnPart> columns_;
  uint8_t index_ = 0;
  bool record_ids_ = false;  // each row takes its record's RecordID from the key's end
  std::vector<uint8_t> keys_;
  std::size_t key_length_ = 0;
  std::vector<char> text_;
};

}  // namespace tarn
