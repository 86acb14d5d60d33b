// Small routines on Windows-1252 text: trimming, quoting, replacing, Boolean
// text and file-name pieces.
//
// Trim removes every character up to and including the blank (control
// characters too) from the ends.  Quoting doubles the quote character inside;
// AnsiExtractQuotedStr reads one quoted item and tolerates a missing closing
// quote.  File-name routines work on text only (no file system access) and
// treat "/" as the path delimiter; a "\" coming from outside is turned into "/"
// by NormalizePathDelimiters before these see it.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string StringOfChar(char c, int count);

// 'text' with inner quotes doubled.
std::string QuotedStr(std::string_view s);
std::string AnsiQuotedStr(std::string_view s, char quote);
// Reads a quoted item at the start of s and removes it from s (text after the
// closing quote stays).  Returns "" and leaves s alone when s does not start
// with quote.
std::string AnsiExtractQuotedStr(std::string_view& s, char quote);
// The unquoted text when s is entirely one quoted item, else s itself.
std::string AnsiDequotedStr(std::string_view s, char quote);

enum TReplaceFlags : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
// Replaces the first (or every, with rfReplaceAll) occurrence of pattern,
// comparing through AnsiUpperCase with rfIgnoreCase.  An empty pattern
// replaces nothing.
std::string StringReplace(std::string_view s, std::string_view pattern, std::string_view replacement,
                          unsigned flags);

// Byte comparison (<0, 0, >0) and ASCII-only case-insensitive comparison.
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);

// "True"/"False" with use_bool_strs, else "-1"/"0".
std::string BoolToStr(bool value, bool use_bool_strs = false);
// "True"/"False" in any case, or a number (non-zero is true).
bool TryStrToBool(std::string_view s, bool& value);
// Raises EConvertError "'%s' is not a valid boolean value".
bool StrToBool(std::string_view s);

std::string NormalizePathDelimiters(std::string_view path);
std::string ExtractFilePath(std::string_view file_name);   // up to and including the last "/"
std::string ExtractFileDir(std::string_view file_name);    // the same without the trailing "/"
std::string ExtractFileName(std::string_view file_name);   // after the last "/"
std::string ExtractFileExt(std::string_view file_name);    // from the last "." of the name part
std::string ChangeFileExt(std::string_view file_name, std::string_view extension);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

}  // namespace rtl
