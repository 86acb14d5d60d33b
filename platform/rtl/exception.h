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

// An index or count out of range in a runtime list.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A stream or file could not be read or written.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// Silent exception: unwinds without a message box.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

[[noreturn]] inline void Abort() { throw EAbort(); }

}  // namespace rtl
