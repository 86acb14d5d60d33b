/*
 * Raises an expression error as an engine error with database, table and position; context.Context
 * is not passed on, so a caller who wants that text in the error puts it into the message.
 */
#include "db/expr/exp_errors.h"

#include "db/engine/core/data_engine.h"

namespace tarn {

void RaiseExpressionError(const TExpErrorContext& context, std::int32_t line, std::int32_t column,
                          std::string_view message) {
  std::string detail(message.substr(0, 255));
  GetEngine().RaiseError(context.ErrorCode, {.DatabaseName = context.DatabaseName,
                                             .TableName = context.TableName,
                                             .Detail = detail,
                                             .Line = line,
                                             .Column = column});
}

}  // namespace tarn
