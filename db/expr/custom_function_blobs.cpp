/*
 * Resolves a blob argument's handle to its registered content.
 */
#include "db/expr/custom_function_blobs.h"

#include "db/engine/core/data_engine.h"

namespace tarn {

bool LookupCustomFunctionBlob(std::uint32_t handle, std::string_view& content) {
  // Larger values would turn negative in the signed cast below.
  if (handle == 0 || handle > 0x7FFFFFFF) return false;
  THandle<TCustomFunctionBlobArgument> h{static_cast<std::int32_t>(handle)};
  const TCustomFunctionBlobArgument* arg = GetEngine().Handles().Find(h, nullptr);
  if (arg == nullptr) return false;
  // The view borrows the argument's string and is valid only while that argument stays registered.
  content = arg->Content;
  return true;
}

}  // namespace tarn
