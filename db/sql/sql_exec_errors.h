// Execution errors of SQL statements: engine error 11950 "SQL execution error
// - %s" with the statement database's display name as context.
#pragma once

#include <string_view>

namespace tarn {

class TDataQuery;

[[noreturn]] void RaiseExecError(const TDataQuery& query, std::string_view message);

}  // namespace tarn
