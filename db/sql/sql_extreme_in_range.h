// MIN or MAX of the column that leads an index, alone in the select list of
// a one-table SELECT, under a WHERE that ANDs one or more key ranges on that
// same column (=, <, <=, >, >=, BETWEEN) with any other conditions on the
// table's columns.
//
// The answer is the first record from the range's one end, in the index's
// order, whose column has a value and that the other conditions accept.  It
// is read after one descent of the index to that end, testing each record of
// the walk, instead of the WHERE's record set being built over every entry
// of the range (work and memory that grow with the table) for the
// single-aggregate shortcut to take one row of it.  The result is the
// shortcut's with the WHERE as a filter: the index ranges of a condition
// hold exactly the records the condition accepts, the other conditions are
// tested as a filter tests a record (NULL or UNKNOWN is not true), and the
// walk passes over NULLs as the shortcut does.
//
// The walk costs the records it passes over, read in key order.  When an
// index answers the other conditions for few of the table's records
// (counted from the index pages) the WHERE filters as usual, its small set
// built from that index; and a walk that meets many refused records (a
// number that follows the table's size) gives up, the WHERE filtering then,
// so that an answer far into the range, or none, costs little more than the
// filter.
#pragma once

#include <cstdint>
#include <vector>

#include "db/expr/exp_token.h"
#include "db/expr/filter_conditions.h"
#include "db/sql/sql_direct_compare.h"

namespace tarn {

class TDataQuery;

class TExtremeInRange {
 public:
  // Folds the query's WHERE with this run's parameters and keeps its
  // conditions when the query takes the MIN/MAX shortcut and the WHERE has
  // that form; false otherwise (the WHERE is applied as filters then).
  bool Prepare(TDataQuery& query);
  // With the shortcut's index active on the driver cursor: the answer into
  // value (left untouched when no record of the range passes), and whether
  // there was one.  False when the index cannot walk the conditions after
  // all or the walk gave up; value and found are not the answer then.
  bool Read(TDataQuery& query, bool last, TExpToken& value, bool& found);

 private:
  // Whether the other conditions accept the record.
  bool OthersAccept(TDataCursor& cursor, const uint8_t* record);

  TExpTree where_;
  std::vector<TIndexCondition> conditions_;
  // The WHERE's other conditions ANDed (none: every record of the range
  // passes), and their test on record bytes where their form allows.
  TExpTree others_;
  TDirectCompare direct_;
  int32_t locale_ = 0;
  // A column-free condition is false: no record passes.
  bool none_pass_ = false;
  // The walk gives up after this many records the others refuse.
  int64_t give_up_after_ = 0;
};

}  // namespace tarn
