// Several aggregates of one grouped row read from the ends of indexes: a
// one-table SELECT without WHERE, GROUP BY, joins or sub-queries and with no
// row limit, whose select list holds two or more columns, each either
// COUNT(*) or MIN or MAX of a plain column that leads a case-sensitive index
// of the table (in either direction).
//
// Each MIN or MAX is the value of the first record from the end of its
// index where the extreme lies, the entries of NULLs passed over by key: a
// descent instead of a walk over every record.  COUNT(*) is the number of
// records the driver shows.  Aggregates that read the same end of the same
// index (MIN(a) twice) read it once.
//
// The row is the one the general generation merges from every record: that
// merge keeps the least (greatest) value by the same order the index keeps
// for the column's types taken here (strings when the table's locale, by
// which its keys compare, is the statement's); a NULL passes as there;
// no record leaves every column but COUNT(*) NULL and the count 0.  Types
// whose merge keeps the first value that comes (BOOLEAN and the byte types)
// are left to that generation, as are statements a row limit ends early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

class TDataCursor;
class TDataQuery;
class TExpToken;

// The field's value in the first record, from one end of the cursor's
// active index (its first entry with from_first), that has one: into value,
// and found whether a record has one.  The entries whose key holds NULL for
// the field lie together at one end and are passed over by key, not read.
// The cursor's filters do not apply.  False, nothing read, when the active
// index cannot be read so.
bool ReadFirstIndexValue(TDataCursor& cursor, int16_t field, bool from_first, TExpToken& value, bool& found);

class TIndexEndAggregates {
 public:
  // Whether the query's row is read from index ends, keeping for each
  // MIN/MAX column the index that serves it; false, nothing kept, when the
  // query does not have that form.
  bool Prepare(TDataQuery& query);
  // Writes the grouped row into row, a record buffer of the result cursor,
  // leaving the driver in physical order again; false, row not whole, when
  // an index cannot be read from its end after all.
  bool Fill(TDataQuery& query, uint8_t* row);

 private:
  struct TColumnEnd {
    // Index of the result column.
    std::size_t Column = 0;
    bool CountAll = false;
    int16_t Field = 0;
    uint8_t Index = 0;
    // Whether the extreme lies at the index's first entry.
    bool FromFirst = false;
  };
  std::vector<TColumnEnd> ends_;
};

}  // namespace tarn
