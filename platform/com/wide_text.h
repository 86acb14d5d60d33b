// Conversion between the system's Windows-1252 text and UTF-16 (and UTF-8).
//
// WideToAnsi maps each UTF-16 code point to its Windows-1252 byte; a code point
// the code page cannot hold (a surrogate pair counts as one) becomes "?", the
// code page's default character.  The five byte values that Windows-1252 leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to and from U+0081 and so on, as
// the system converter does.  Utf8ToWide decodes UTF-8; an invalid sequence
// makes it answer false and leaves the output unspecified.
#pragma once

#include <string>
#include <string_view>

namespace com {

std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);
bool Utf8ToWide(std::string_view text, std::u16string* out);
std::string WideToUtf8(std::u16string_view text);

}  // namespace com
