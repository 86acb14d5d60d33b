// printf-style formatting into a std::string.
//
// The project never calls setlocale, so the C library formats in the "C" locale;
// floating-point text for users goes through the number routines instead.
#pragma once

#include <cstdarg>
#include <string>

namespace rtl {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args);

}  // namespace rtl
