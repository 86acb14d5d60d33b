// Case mapping and case-insensitive comparison of Windows-1252 text.
//
// The mapping is a fixed table: a-z, à-þ except ÷, and š œ ž ÿ with their
// capitals; µ and ß have no single-byte capital and stay as they are.  The
// engine, the components and the wizard all fold case through these routines;
// nothing calls std::toupper or std::tolower.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

unsigned char AnsiUpperChar(unsigned char c);
unsigned char AnsiLowerChar(unsigned char c);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// Byte-wise comparison after upper-casing both sides: <0, 0 or >0.
int AnsiCompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// ASCII-only variants (names of keywords, INI keys written by programs).
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

}  // namespace rtl
