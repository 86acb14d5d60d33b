// The statement execution driver: runs a parsed and checked query's
// sub-queries and merged queries, then the work of its statement type, times
// it, counts the rows affected and writes the plan header and footer.
//
// The checks and works of INSERT, UPDATE and DELETE (CheckChangeStatement,
// ExecuteChangeStatement) are provided by the statement-change layer of this
// folder, those of the table statements by TDataQuery; SELECT and the
// transaction statements are checked and run here.
#pragma once

#include "db/sql/sql_model.h"

namespace tarn {

class TDataCursor;

// Runs the query; result receives a SELECT's result cursor (nullptr else).
void ExecuteQuery(TDataQuery& query, TDataCursor*& result);

// Checks a parsed query, its sub-queries and merged queries (statement checks).
void CheckStatement(TDataQuery& query);

// Types 2..4.
void CheckChangeStatement(TDataQuery& query);
void ExecuteChangeStatement(TDataQuery& query);

// The common reset of SELECT, INSERT, UPDATE and DELETE, and the "Tables
// Involved" section, for the statement works that need them.
void ResetForExecution(TDataQuery& query);

}  // namespace tarn
