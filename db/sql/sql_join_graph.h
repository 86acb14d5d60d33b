// The join graph of a statement with several source tables, and the walk over
// its joined rows.
//
// Neighbouring FROM tables are chained by CARTESIAN joins; JOIN ... ON
// clauses and WHERE comparisons between columns of two tables become INNER or
// LEFT OUTER joins from the table of lower level to the other (a RIGHT OUTER
// join is turned round).  The rows are walked as a nested loop from the first
// source table (the driver): for each outer row every joined table is
// positioned on its matching records, through an index range when the join
// compares a column that leads one of its indexes, and its records are
// accepted when the join condition and the table's own condition hold.  A
// LEFT OUTER join without a match yields the outer row once with the joined
// table's columns NULL.
#pragma once

#include <string>

#include "db/sql/sql_model.h"

namespace tarn {

void AddJoin(TSourceTable& from, TJoinKind kind, TExpTree condition, TSourceTable& to);
void ChainSourceTables(TDataQuery& query);
void AddJoinClauses(TDataQuery& query);
void ConvertRightOuterJoins(TDataQuery& query);
void SplitWhere(TDataQuery& query);
void SortSourceTables(TDataQuery& query);
void RenumberJoinLevels(TDataQuery& query);
void RemoveRedundantJoins(TDataQuery& query);
void VerifyJoinConditions(TDataQuery& query);
// Chooses how each joined table is positioned for its outer rows.
void PrepareJoinSeeks(TDataQuery& query);
bool SourceHasJoins(TDataQuery& query);
// Whether table, or a table above it through INNER joins, is the target of a
// join of that kind.
bool IsInJoinChainOfType(TDataQuery& query, TJoinKind kind, TSourceTable* table);

std::string DescribeJoins(TDataQuery& query);
// The "Join Ordering" plan section (the declared order is kept).
void WriteJoinOrdering(TDataQuery& query);

bool FirstJoinedRow(TDataQuery& query);
bool NextJoinedRow(TDataQuery& query);
// After the driver's current record was deleted: the next driving row.
bool NextDrivingRow(TDataQuery& query);

}  // namespace tarn
