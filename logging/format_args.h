// FormatArgs: printf-like formatting against a typed argument list, as the
// logger's formatted senders use it.
//
// Directives: "%%", and "%" [index ":"] ["-"] [width] ["." precision] type with
// type d (decimal), u (unsigned), x (upper-case hexadecimal), e, f, g, n, m
// (floating point through the runtime's number text), p (pointer, 8 hex
// digits at least) or s (text); the letter's case does not matter, and "*" takes
// a width or precision from the next integer argument.  A directive whose
// argument is missing or of another kind raises EConvertError
// "Format '<format>' invalid or incompatible with argument"; unused arguments
// are ignored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace beacon {

class TFormatArg {
 public:
  enum TKind { kInteger, kFloat, kText, kPointer };
  TFormatArg(int value) : kind_(kInteger), int_(value) {}
  TFormatArg(long value) : kind_(kInteger), int_(value) {}
  TFormatArg(long long value) : kind_(kInteger), int_(value) {}
  TFormatArg(unsigned value) : kind_(kInteger), int_(value) {}
  TFormatArg(unsigned long value) : kind_(kInteger), int_(static_cast<std::int64_t>(value)) {}
  TFormatArg(unsigned long long value)
      : kind_(kInteger), int_(static_cast<std::int64_t>(value)) {}
  TFormatArg(double value) : kind_(kFloat), float_(value) {}
  TFormatArg(std::string_view value) : kind_(kText), text_(value) {}
  TFormatArg(const std::string& value) : kind_(kText), text_(value) {}
  TFormatArg(const char* value) : kind_(kText), text_(value) {}
  TFormatArg(const void* value) : kind_(kPointer), pointer_(value) {}

  TKind Kind() const { return kind_; }
  std::int64_t Integer() const { return int_; }
  double Float() const { return float_; }
  std::string_view Text() const { return text_; }
  const void* Pointer() const { return pointer_; }

 private:
  TKind kind_;
  std::int64_t int_ = 0;
  double float_ = 0;
  std::string_view text_;
  const void* pointer_ = nullptr;
};

using TFormatArgs = std::initializer_list<TFormatArg>;

std::string FormatArgs(std::string_view format, TFormatArgs args);

}  // namespace beacon
