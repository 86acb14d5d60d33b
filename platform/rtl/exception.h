// Exception classes of the runtime.
//
// Every failure of the system is an exception derived from Exception, which
// carries a message in Windows-1252 text.  EAbort is the silent exception: the
// application's default handler drops it without showing anything.
#pragma once

#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A value could not be converted (text to number or date, variant types).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An error of the dataset framework or of a database component.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// A component cannot be created, named or owned as asked.
class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

// An index or count out of range in a runtime list.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A packed decimal (TBcd) value is malformed or does not fit.
class EBcdException : public EConvertError {
 public:
  using EConvertError::EConvertError;
};

// A stream or file could not be read or written.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A file stream could not open or create its file.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// ReadBuffer or WriteBuffer moved fewer bytes than asked.
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A variant could not be converted or operated on.  It is a conversion error,
// so handlers of EConvertError see failed variant casts as well.
class EVariantError : public EConvertError {
 public:
  using EConvertError::EConvertError;
};

// An arithmetic result does not fit its type (Currency, integer conversions).
class EOverflow : public Exception {
 public:
  using Exception::Exception;
};

// Division by zero in fixed-point arithmetic.
class EZeroDivide : public Exception {
 public:
  using Exception::Exception;
};

// A failed assertion.  ErrorAddr is the code address of the check that failed,
// or nullptr when the reporter does not know it.
class EAssertionFailed : public Exception {
 public:
  explicit EAssertionFailed(std::string message, const void* error_addr = nullptr)
      : Exception(std::move(message)), error_addr_(error_addr) {}
  const void* ErrorAddr() const noexcept { return error_addr_; }

 private:
  const void* error_addr_;
};

// Silent exception: unwinds without a message box.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

[[noreturn]] inline void Abort() { throw EAbort(); }

}  // namespace rtl
