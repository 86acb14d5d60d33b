// MIN or MAX of the column that leads an index, alone in the select list of
// a one-table SELECT, under a WHERE that is key ranges on that same column
// (one condition, or several joined by AND: =, <, <=, >, >=, BETWEEN).
//
// The answer is the record at the range's one end, in the index's order,
// whose column has a value.  It is read after one descent of the index to
// that end, instead of the WHERE's record set being built over every entry
// of the range (work and memory that grow with the table) for the
// single-aggregate shortcut to take one row of it.  The result is the
// shortcut's with the WHERE as a filter: the index ranges of a condition
// hold exactly the records the condition accepts, and the walk passes over
// NULLs as the shortcut does.
#pragma once

#include <vector>

#include "db/expr/exp_token.h"
#include "db/expr/filter_conditions.h"

namespace tarn {

class TDataQuery;

class TExtremeInRange {
 public:
  // Folds the query's WHERE with this run's parameters and keeps its
  // conditions when the query takes the MIN/MAX shortcut and the WHERE has
  // that form; false otherwise (the WHERE is applied as filters then).
  bool Prepare(TDataQuery& query);
  // With the shortcut's index active on the driver cursor: the answer into
  // value (left untouched when no record of the range has a value), and
  // whether there was one.  False, nothing read, when the index cannot walk
  // the conditions after all.
  bool Read(TDataQuery& query, bool last, TExpToken& value, bool& found);

 private:
  TExpTree where_;
  std::vector<TIndexCondition> conditions_;
};

}  // namespace tarn
