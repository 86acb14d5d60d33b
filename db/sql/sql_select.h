// SELECT: the check that opens the source tables and decides between a live
// result (the source table's own filtered cursor) and a canned result table,
// and the execution that fills the result: plain, distinct, grouped and
// single-group rows, TOP, HAVING, and the merge of UNION, INTERSECT and EXCEPT.
#pragma once

#include "db/sql/sql_model.h"

namespace tarn {

// The SELECT check of a parsed query (its sub-queries and merged queries are
// checked before).
void CheckSelectQuery(TDataQuery& query);
class TSourceReadLocks;

// Runs the SELECT work after the common reset and "Tables Involved", with
// the read locks the run took for its source tables before that reset.
void ExecuteSelect(TDataQuery& query, TSourceReadLocks& locks);
// Merges the merged queries' results into the query's result table.
void MergeSetOperations(TDataQuery& query);
// Drops every filter the previous run put on the source cursors.
void ResetExecutionFilters(TDataQuery& query);
// Reports query progress through the statement; true when the handler asked
// to abort.
bool ReportQueryProgress(TDataQuery& query, int percent);

}  // namespace tarn
