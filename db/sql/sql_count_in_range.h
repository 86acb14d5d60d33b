// COUNT(*) alone in the select list of a one-table SELECT, under a WHERE
// that an index of the table answers exactly: one condition on a column
// that leads an index (=, <>, <, <=, >, >=, BETWEEN, NOT BETWEEN, IS NULL, a
// prefix LIKE), or key ranges on one such column joined by AND.
//
// The count is that of the index entries in the WHERE's key ranges, read
// from the record counts of the index pages on one descent per range end,
// instead of the WHERE's record set being built over every entry of its
// ranges (work and memory that grow with the matches, and past a few
// matches per word with the table) for the single-aggregate shortcut to
// count its records.  The result is the shortcut's with the WHERE as a
// filter: that filter's set is collected from the very ranges counted here,
// and every entry of an index stands for one live record.
#pragma once

#include <cstdint>
#include <vector>

#include "db/expr/exp_token.h"
#include "db/expr/filter_conditions.h"

namespace tarn {

class TDataQuery;

class TCountInRange {
 public:
  // Folds the query's WHERE with this run's parameters and keeps its
  // conditions when the query takes the COUNT(*) shortcut and the WHERE has
  // that form; false otherwise (the WHERE is applied as filters then).
  bool Prepare(TDataQuery& query);
  // The count into count; false, nothing counted, when the table's indexes
  // cannot count the conditions after all.
  bool Count(TDataQuery& query, int32_t& count);

 private:
  TExpTree where_;
  std::vector<TIndexCondition> conditions_;
};

}  // namespace tarn
