// The OLE error exceptions.
//
// EOleSysError carries a failing HRESULT and, as its message, the code's system
// text; OleCheck raises it for any failing code.  EOleException is a server's
// own exception reported through IDispatch::Invoke (DISP_E_EXCEPTION): its
// message is the server's description, its code the server's status.
#pragma once

#include <string>

#include "platform/com/hresult.h"
#include "platform/rtl/exception.h"

namespace com {

class EOleError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class EOleSysError : public EOleError {
 public:
  explicit EOleSysError(HRESULT code);
  EOleSysError(std::string message, HRESULT code) : EOleError(std::move(message)), code_(code) {}
  HRESULT ErrorCode() const { return code_; }

 private:
  HRESULT code_;
};

class EOleException : public EOleSysError {
 public:
  EOleException(std::string message, HRESULT code, std::string source)
      : EOleSysError(std::move(message), code), source_(std::move(source)) {}
  const std::string& Source() const { return source_; }

 private:
  std::string source_;
};

// Raises EOleSysError when hr is a failure; answers hr otherwise.
HRESULT OleCheck(HRESULT hr);

}  // namespace com
