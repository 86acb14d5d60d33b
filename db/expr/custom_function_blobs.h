// The BLOB arguments of a custom-function call, reachable by handle.
//
// A String argument longer than 512 characters, and every BLOB argument, reach
// a custom function as a memo BLOB parameter: its 8 bytes hold the content's
// length and a 32-bit handle of the engine's handle registry (never an
// address).  The argument is registered for the duration of the call; a hook
// reads the content with LookupCustomFunctionBlob.  A foreign, stale or zero
// handle finds nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/core/handle_registry.h"

namespace tarn {

struct TCustomFunctionBlobArgument {
  std::string Content;
};

template <>
struct THandleKindOf<TCustomFunctionBlobArgument> {
  static constexpr THandleKind Kind = THandleKind::FunctionBlobArgument;
};

bool LookupCustomFunctionBlob(std::uint32_t handle, std::string_view& content);

}  // namespace tarn
