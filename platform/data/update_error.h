// EUpdateError: the failure of applying one record's update through a
// provider, with the error code of the failure, the code of the error before
// it and the exception it came from.
#pragma once

#include <exception>
#include <string>

#include "platform/rtl/exception.h"

namespace data {

class EUpdateError : public rtl::EDatabaseError {
 public:
  EUpdateError(std::string message, std::string context, int error_code, int previous_error,
               std::exception_ptr original)
      : rtl::EDatabaseError(std::move(message)),
        context_(std::move(context)),
        error_code_(error_code),
        previous_error_(previous_error),
        original_(std::move(original)) {}
  const std::string& Context() const { return context_; }
  int ErrorCode() const { return error_code_; }
  int PreviousError() const { return previous_error_; }
  std::exception_ptr OriginalException() const { return original_; }

 private:
  std::string context_;
  int error_code_;
  int previous_error_;
  std::exception_ptr original_;
};

}  // namespace data
