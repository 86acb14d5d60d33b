// The error context of the expression parser and verifier, and the one routine
// through which both raise: the engine error of the context's code (10051 for
// filters, 11949 for SQL) with the message, the line and the column.  Messages
// are cut to 255 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/core/error_codes.h"

namespace tarn {

struct TExpErrorContext {
  TEngineErrorCode ErrorCode = TARN_INVALIDFILTER;
  std::string DatabaseName;
  std::string TableName;
  std::string Context = "filter expression";
};

[[noreturn]] void RaiseExpressionError(const TExpErrorContext& context, std::int32_t line, std::int32_t column,
                                       std::string_view message);

}  // namespace tarn
