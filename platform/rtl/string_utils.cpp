/*
 * Provides free functions for trimming, quoting, replacing, comparing, boolean text and file
 * paths. They work on string views and return new strings; AnsiExtractQuotedStr alone also
 * advances the view it is given, which lets a caller parse one item after another. The path
 * functions split purely on text, without touching the file system, and know only '/' as
 * delimiter, so paths with backslashes have to pass through NormalizePathDelimiters first.
 */
#include "platform/rtl/string_utils.h"

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/number_text.h"

namespace rtl {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative and would be trimmed
// as if they were control characters.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string TrimLeft(std::string_view s) {
  size_t p = 0;
  while (p < s.size() && IsTrimmed(s[p])) ++p;
  return std::string(s.substr(p));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsTrimmed(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string StringOfChar(char c, int count) { return count > 0 ? std::string(static_cast<size_t>(count), c) : ""; }

// Doubles each quote inside the text, so a'b becomes 'a''b' with a single quote as the quote
// character.
std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

// Reads one quoted item from the front of s and moves s past it: 'it''s',x yields it's and leaves
// ,x. Without a leading quote it returns an empty string and leaves s alone, which is how a caller
// tells that from an empty item. An item with no closing quote runs to the end of s.
std::string AnsiExtractQuotedStr(std::string_view& s, char quote) {
  if (s.empty() || s[0] != quote) return std::string();
  std::string out;
  size_t p = 1;
  while (p < s.size()) {
    if (s[p] == quote) {
      if (p + 1 < s.size() && s[p + 1] == quote) {
        out += quote;
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    out += s[p++];
  }
  s.remove_prefix(p);
  return out;
}

std::string AnsiDequotedStr(std::string_view s, char quote) {
  // Extraction works on a second view, so s stays whole for the checks and for being returned
  // unchanged.
  std::string_view rest = s;
  std::string inner = AnsiExtractQuotedStr(rest, quote);
  // Only a complete quoted item with nothing after it is dequoted.
  if (s.size() < 2 || s[0] != quote || !rest.empty() || s.back() != quote) return std::string(s);
  return inner;
}

std::string StringReplace(std::string_view s, std::string_view pattern, std::string_view replacement,
                          unsigned flags) {
  // An empty pattern would match at every position without advancing, so replacing all would never
  // end.
  if (pattern.empty()) return std::string(s);
  // The search runs on these copies, but the output is cut from s, so text outside the matches
  // keeps its case. Offsets found in haystack are applied to s, which requires upper-casing to
  // keep each byte in its place.
  std::string haystack = (flags & rfIgnoreCase) ? AnsiUpperCase(s) : std::string(s);
  std::string needle = (flags & rfIgnoreCase) ? AnsiUpperCase(pattern) : std::string(pattern);
  std::string out;
  size_t p = 0;
  while (true) {
    size_t found = haystack.find(needle, p);
    if (found == std::string::npos) break;
    out.append(s.substr(p, found - p));
    out.append(replacement);
    // Continues after the match and never looks inside the replacement: replacing all "aa" in
    // "aaa" by "b" gives "ba".
    p = found + needle.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(s.substr(p));
  return out;
}

int CompareStr(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int CompareText(std::string_view a, std::string_view b) { return CompareStr(UpperCase(a), UpperCase(b)); }

std::string BoolToStr(bool value, bool use_bool_strs) {
  if (use_bool_strs) return value ? "True" : "False";
  return value ? "-1" : "0";
}

// Tries the two words first, then a number, where everything but zero counts as true. On failure
// value is left as it was.
bool TryStrToBool(std::string_view s, bool& value) {
  if (SameText(s, "True")) {
    value = true;
    return true;
  }
  if (SameText(s, "False")) {
    value = false;
    return true;
  }
  double d;
  if (!TryStrToFloat(s, d)) return false;
  value = d != 0;
  return true;
}

bool StrToBool(std::string_view s) {
  bool v;
  if (!TryStrToBool(s, v)) {
    // The view need not end in a zero byte, so it is copied to a string before being passed to %s.
    throw EConvertError(Format("'%s' is not a valid boolean value", std::string(s).c_str()));
  }
  return v;
}

std::string NormalizePathDelimiters(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Keeps the last delimiter, so the result can be joined with a file name directly: "a/b.txt" gives
// "a/".
std::string ExtractFilePath(std::string_view file_name) {
  size_t p = file_name.rfind('/');
  return p == std::string_view::npos ? std::string() : std::string(file_name.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view file_name) {
  size_t p = file_name.rfind('/');
  if (p == std::string_view::npos) return std::string();
  // The root keeps its delimiter.
  return std::string(file_name.substr(0, p == 0 ? 1 : p));
}

std::string ExtractFileName(std::string_view file_name) {
  size_t p = file_name.rfind('/');
  return std::string(p == std::string_view::npos ? file_name : file_name.substr(p + 1));
}

std::string ExtractFileExt(std::string_view file_name) {
  size_t slash = file_name.rfind('/');
  size_t dot = file_name.rfind('.');
  // A dot before the last slash belongs to a folder, so "dir.d/file" has no extension. A name such
  // as ".profile" counts as extension in full.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string();
  return std::string(file_name.substr(dot));
}

// The new extension must bring its own dot. A name without an extension simply gets it appended.
std::string ChangeFileExt(std::string_view file_name, std::string_view extension) {
  std::string ext = ExtractFileExt(file_name);
  return std::string(file_name.substr(0, file_name.size() - ext.size())) + std::string(extension);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  // An empty path becomes "/", the root.
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  // Removes at most one delimiter, and the length test keeps "/" from becoming empty.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace rtl
