// col IN (SELECT ...) answered through an index of the driving table.
//
// The scan conditions are tested on every candidate row of a run.  A term
// of their AND chain col IN (SELECT ...) holds for a row only when the
// row's col equals one of the sub-query's values (a NULL col: when the
// sub-query gave a NULL, which the test takes as equal), the outer value
// being converted to the sub-query column's type first.  Where col is a
// plain column of the driving table that leads an index of it and the
// sub-query column has exactly col's type, the conversion changes nothing,
// and the rows the term holds for are among the index entries under the
// values' keys: those entries make a filter on the driving table's cursor,
// so that the generator walks them alone instead of every row of the table.
//
// The scan conditions are still tested on each row the filter leaves, so
// the rows of the result are those the test alone gives: the filter only
// has to keep every row the term holds for (a key that also holds other
// rows, as an empty text that orders as NULL, costs a test, not a row).
// NOT IN, a term under OR or NOT, an operand that is not a plain column, a
// column of another table, a type that differs or compares by more than
// its bytes (FLOAT, TIMESTAMP, BCD, BOOLEAN), a string column with only a
// case-insensitive index, and a remote table keep the test alone.
//
// The sub-query's values are taken here, once per run (the test takes
// them on its first row otherwise).  A run that writes a plan does not use
// this: the plan's "Sub-Query Execution" section is written by the test of
// the first candidate row, which the filter may leave out.
#pragma once

namespace tarn {

class TDataQuery;

// Filters the driving table of query (a canned SELECT after its WHERE
// filters) by every such term of its scan conditions; the filters are the
// run's, dropped by the next reset.
void ApplySubQueryIndexFilters(TDataQuery& query);

}  // namespace tarn
