/*
 * Formats printf-style text into a 256-byte stack buffer first, and runs a second pass into an
 * exactly sized string only when that is too small.
 */
#include "platform/rtl/format.h"

#include <cstdio>

namespace rtl {

std::string FormatV(const char* fmt, va_list args) {
  va_list copy;
  // vsnprintf uses up its list, so args is kept for the second pass.
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = FormatV(fmt, args);
  va_end(args);
  return out;
}

}  // namespace rtl
