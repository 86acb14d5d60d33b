// The join graph of a statement with several source tables, and the walk over
// its joined rows.
//
// Neighbouring FROM tables are chained by CARTESIAN joins; JOIN ... ON
// clauses and WHERE comparisons between columns of two tables become INNER or
// LEFT OUTER joins from the table of lower level to the other (a RIGHT OUTER
// join is turned round).  The rows are walked as a nested loop from the first
// source table (the driver): for each outer row every joined table is
// positioned on its matching records through a filter made from the join
// condition for that row (answered from its indexes where they can), and its
// records are accepted when the table's own condition holds.  A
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
// The first source table that has a join of that kind to table.
TSourceTable* FindJoinSource(TDataQuery& query, TJoinKind kind, const TSourceTable* table);
// From table up through its INNER, else LEFT OUTER, else RIGHT OUTER source.
TSourceTable* FindJoinRoot(TDataQuery& query, TSourceTable* table);
// Every column of the expression binds to a table of at most that level.
bool CheckJoinLevels(TDataQuery& query, TExpToken* expression, uint16_t level);
// Mirrors every comparison between columns in a join condition.
void ReverseJoinComparisons(TExpToken* condition);
bool SourceHasJoins(TDataQuery& query);
// Whether table, or a table above it through INNER joins, is the target of a
// join of that kind.
bool IsInJoinChainOfType(TDataQuery& query, TJoinKind kind, TSourceTable* table);

std::string DescribeJoins(TDataQuery& query);

bool FirstJoinedRow(TDataQuery& query);
bool NextJoinedRow(TDataQuery& query);
// The same backward, from the driver's last record: only for a driver
// without joins that its cursor walks (no join table or listed records).
bool LastJoinedRow(TDataQuery& query);
bool PriorJoinedRow(TDataQuery& query);
// After the driver's current record was deleted: the next driving row.
bool NextDrivingRow(TDataQuery& query);
// The next driving row from the driver cursor's current record on, that
// record included: after a delete that left the cursor on the record that
// followed the deleted one.  Only for a driver walked by its cursor.
bool DrivingRowFromCurrent(TDataQuery& query);

}  // namespace tarn
