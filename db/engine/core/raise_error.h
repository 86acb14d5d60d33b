// Raising an engine error without the whole engine header.
//
// TErrorValues holds the context values of one raise (unused ones stay empty
// or 0).  RaiseEngineError hands code and values to the engine, which stores
// them as the error context and throws the ETarnEngineError built from it; it
// never returns.  Any engine code raises with
//   RaiseEngineError(TARN_OUTOFRANGE, {.FieldName = name});
#pragma once

#include <cstdint>
#include <string_view>

#include "db/engine/core/error_codes.h"

namespace tarn {

struct TErrorValues {
  std::string_view RemoteName{}, UserName{}, DatabaseName{}, TableName{}, FieldName{},
      IndexName{}, Detail{}, ProcedureName{}, EventName{};
  int32_t Line = 0, Column = 0;
};

[[noreturn]] void RaiseEngineError(TEngineErrorCode code, const TErrorValues& values = {});

}  // namespace tarn
