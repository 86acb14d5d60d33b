// Execution errors of SQL statements.
#include "db/sql/sql_exec_errors.h"

#include <string>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/sql/sql_model.h"

namespace tarn {

// Raises TARN_SQLEXEC through the engine; a query without a database reports an empty database
// name.
void RaiseExecError(const TDataQuery& query, std::string_view message) {
  const std::string database = query.GetDatabase() != nullptr ? query.GetDatabase()->GetDisplayName() : std::string();
  // At most 255 bytes are kept: a 300-byte message loses its last 45, a shorter one stays whole.
  const std::string detail(message.substr(0, 255));
  GetEngine().RaiseError(TARN_SQLEXEC, {.DatabaseName = database, .Detail = detail});
}

}  // namespace tarn
