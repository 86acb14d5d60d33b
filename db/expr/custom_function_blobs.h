// The BLOB arguments of a custom-function call, reachable by handle.
//
// A String argument longer than 512 characters, and every BLOB argument, reach
// a custom function as a memo BLOB parameter: its 8 bytes hold the content's
// length and a 32-bit handle (never an address).  The handle is registered for
// the duration of the call; a hook reads the content with
// LookupCustomFunctionBlob.  A foreign, stale or zero handle finds nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarn {

bool LookupCustomFunctionBlob(std::uint32_t handle, std::string_view& content);

// Registers content for as long as it lives.
class TCustomFunctionBlobHandle {
 public:
  explicit TCustomFunctionBlobHandle(std::string_view content);
  ~TCustomFunctionBlobHandle();
  TCustomFunctionBlobHandle(const TCustomFunctionBlobHandle&) = delete;
  TCustomFunctionBlobHandle& operator=(const TCustomFunctionBlobHandle&) = delete;

  std::uint32_t Handle() const { return handle_; }

 private:
  std::uint32_t handle_;
};

}  // namespace tarn
