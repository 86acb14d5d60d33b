// The SQL LIKE matcher and the wildcard matcher of file and SQL patterns.
//
// MatchLikePattern: "%" matches any run of characters (none included), "_"
// exactly one, and the escape character (0 for none) makes the next pattern
// character literal; an escape character at the very end of the pattern
// matches nothing.  Characters compare one at a time under the locale,
// case-sensitively (CompareMultiByteChars: bytes under locale 0, accents
// ignored under an OS locale).  A rest of pattern made only of "%" matches the
// end of the text, so 'a' LIKE 'a%%' is true.
//
// MatchWildcard works on short strings: in file mode only "*" is special, in
// SQL mode "%" and "_" (and "*" is ordinary); escape (empty for none) is one
// character that makes the next pattern character literal.  Characters compare
// as Windows-1252 bytes, case-insensitively unless case_sensitive is set.  A
// pattern made only of wildcards matches the empty text.  Both matchers run in
// time proportional to text length x pattern length.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarn {

bool MatchLikePattern(std::int32_t locale, const char* text, const char* pattern, char escape);

bool MatchWildcard(std::string_view text, std::string_view pattern, bool sql_mode, bool case_sensitive,
                   std::string_view escape = {});

}  // namespace tarn
