// The checks and works of INSERT, UPDATE and DELETE that the statement-change
// layer of this folder has not provided yet: until it does, these statements
// are refused.  Each definition here is replaced by that layer's own.
#include "db/sql/sql_driver.h"
#include "db/sql/sql_exec_errors.h"

namespace tarn {

void CheckChangeStatement(TDataQuery& q) {
  RaiseExecError(q, "Statement type " + std::to_string(q.StatementType) + " is not supported");
}

void ExecuteChangeStatement(TDataQuery& q) {
  RaiseExecError(q, "Statement type " + std::to_string(q.StatementType) + " is not supported");
}

}  // namespace tarn
