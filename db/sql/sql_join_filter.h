// The filter a join puts on its joined table's cursor.
//
// For the current outer rows the join condition becomes a condition over the
// joined table alone: every column of another source table of the statement
// is replaced by its current value, comparisons are turned so that the
// joined table's side stands on the left, and the column-free parts are
// folded into constants of the joined column's type.  The table filters then
// answer it from the joined table's indexes where they can (equality,
// orderings, BETWEEN, IN, LIKE prefixes, UPPER and LOWER through a
// case-insensitive index) and evaluate the rest on the records those leave.
// The filter is made on first use in a run and its condition replaced for
// every outer row; costs are estimated only with JOINOPTIMIZECOSTS.
#pragma once

#include "db/expr/exp_token.h"
#include "db/sql/sql_model.h"

namespace tarn {

// The joined table's condition for the current outer rows.  measure: for
// judging the condition only; outer values stand in as non-NULL values of
// their type, since a NULL would hide what an ordering could use.
TExpTree BuildJoinFilterExpression(TDataQuery& query, const TJoin& join, bool measure);
// Measures the condition's filter on the joined cursor and stores the level
// in the join (2 for a join without condition).
int MeasureJoinCondition(TDataQuery& query, TJoin& join);
// Builds the join's filter (writing its plan note on first use in the run) or
// replaces its condition with the current outer values, and activates it.
void ApplyJoinFilter(TDataQuery& query, TJoin& join);
// Drops the join's filter from the joined cursor; the next run builds it anew.
void DropJoinFilter(TJoin& join);
// Whether the statement may copy a joined table's records into a join table
// (a plain SELECT of its own: nothing changes the tables while it runs).
bool JoinTableAllowed(const TDataQuery& query);

}  // namespace tarn
