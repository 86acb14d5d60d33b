// The split of join conditions into the join proper and the parts that are
// applied elsewhere, made once when a statement is checked.
//
// A join condition is evaluated for every outer row as a filter on the
// joined table.  Its parts that do not relate the two tables need not be:
// - a part that mixes tables in one operand (a.x + b.y = 3, a.x = 1 OR
//   b.y = 2, an IN (SELECT ...)) cannot be a filter on the joined table; it
//   becomes the joined table's own condition, tested on each of its records
//   during the walk (so it still restricts only the joined side);
// - in an INNER join, a part about single tables (b.flag = 1, a.v > 2) is a
//   condition on those rows whatever the join does: it goes to the WHERE
//   conditions, where it becomes a filter on its table applied once, before
//   any join, answered from the table's indexes where they can.
// In an outer join every other part stays in the join condition: there it
// restricts the joined rows that match, never the outer rows (a LEFT OUTER
// JOIN's outer row with no match is kept with NULLs).  For the same reason
// nothing moves to the WHERE conditions from an INNER join that lies below a
// LEFT OUTER join, nor a part about a table below one: as a WHERE condition
// it would drop the outer row the outer join keeps.  An OR that does not mix
// tables and whatever stands below a NOT stay whole.
#pragma once

#include "db/sql/sql_model.h"

namespace tarn {

// Splits every join condition of the statement; a join whose whole condition
// moved has none left.  Callers split the WHERE tree again afterwards.
void PrepareJoinConditions(TDataQuery& query);

}  // namespace tarn
