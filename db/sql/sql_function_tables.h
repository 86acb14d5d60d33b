// The tables of LASTAUTOINC and IDENT_CURRENT calls: every such call in a
// statement's expressions gets a source table of its own (kept in the query's
// FunctionTables), opened read-only on the table its constant argument
// names, through which the call reads that table's last AUTOINC value each
// time it is evaluated.  A table that does not exist fails the check.
#pragma once

namespace tarn {

class TDataQuery;

void BindFunctionTables(TDataQuery& query);

}  // namespace tarn
