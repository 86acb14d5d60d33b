/*
 * Cuts, pads, trims, searches, splits and replaces text, first on std::string and string views,
 * then on zero-terminated buffers. SplitFirst consumes its argument from the front, and
 * SplitStringToList calls it until nothing is left. The buffer routines write their own
 * terminator. StrReplacedLength and StrReplaceAll belong together: the first computes the length
 * that the second will write, and both advance past a whole match before searching again.
 */
#include "db/engine/text/text_helpers.h"

#include <cstring>

#include "platform/rtl/strings.h"

namespace tarn {

std::string PadLeftText(std::string_view text, int width, char c) {
  std::string out(text);
  // A width at or below the present length, negative ones included, leaves the text as it is;
  // nothing is cut.
  if (width > static_cast<int>(out.size())) out.insert(0, static_cast<std::size_t>(width) - out.size(), c);
  return out;
}

std::string RepeatText(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

std::string LeftText(std::string_view text, int n) {
  if (n <= 0) return {};
  return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string RightText(std::string_view text, int n) {
  if (n <= 0) return {};
  // Taken before the subtraction below, which is unsigned and would wrap if n exceeded the size.
  if (static_cast<std::size_t>(n) >= text.size()) return std::string(text);
  return std::string(text.substr(text.size() - static_cast<std::size_t>(n)));
}

std::string MidText(std::string_view text, int start, int n) {
  // A start below 1 moves to 1 without shortening n, so ("hello", 0, 2) gives "he".
  if (start < 1) start = 1;
  // A start past the end must leave here, because substr throws when its offset lies beyond the
  // size.
  if (n <= 0 || static_cast<std::size_t>(start) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(n)));
}

int TextPos(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  std::size_t p = text.find(sub);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

int LastPosOf(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  std::size_t p = text.rfind(sub);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

void SplitFirst(std::string& text, std::string_view separator, std::string& piece) {
  // An empty separator also comes back as 0, so the whole text becomes one piece. text and piece
  // must be different strings.
  int p = TextPos(separator, text);
  if (p == 0) {
    piece = text;
    text.clear();
    return;
  }
  piece = text.substr(0, static_cast<std::size_t>(p) - 1);
  // Removes the piece and the separator together: "a,b,c" has p = 2, so 1 + 1 characters go and
  // "b,c" stays.
  text.erase(0, static_cast<std::size_t>(p) - 1 + separator.size());
}

void SplitStringToList(std::string_view text, std::string_view separator, rtl::TStrings& list) {
  list.Clear();
  std::string rest(text);
  std::string piece;
  // Each pass shortens rest by at least one character, so the loop ends. "a,,b" gives "a", "" and
  // "b"; an empty text gives an empty list.
  while (!rest.empty()) {
    SplitFirst(rest, separator, piece);
    list.Add(piece);
  }
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

std::string UndoubleQuotes(char quote, std::string_view text) {
  const bool both = quote != '\'' && quote != '"';
  std::string s(text);
  for (std::size_t i = s.size(); i >= 2;) {
    char c = s[i - 1];
    bool is_quote = both ? (c == '\'' || c == '"') : c == quote;
    // Both characters must be the same kind of quote; a ' next to a " is not a pair, even when
    // both kinds are undoubled.
    if (is_quote && s[i - 2] == c) {
      s.erase(i - 1, 1);
      // Steps over the quote that was kept as well, so it cannot pair again with the one before
      // it: four quotes become two, and three become two.
      i -= 2;
    } else {
      --i;
    }
  }
  return s;
}

char* StrTrimLeftChar(char* text, char c) {
  std::size_t skip = 0;
  while (text[skip] != '\0' && text[skip] == c) ++skip;
  // Source and target overlap, hence memmove; the + 1 carries the terminator along.
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  return text;
}

char* StrTrimRightChar(char* text, char c) {
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == c) text[--n] = '\0';
  return text;
}

char* StrTrimChar(char* text, char c) { return StrTrimRightChar(StrTrimLeftChar(text, c), c); }

void StrCopyHead(const char* text, std::size_t n, char* dest) {
  // strnlen stops after n characters, so text needs no terminator within that range.
  std::size_t len = strnlen(text, n);
  std::memcpy(dest, text, len);
  dest[len] = '\0';
}

void StrCopyTail(const char* text, std::size_t n, char* dest) {
  std::size_t len = std::strlen(text);
  if (n > len) n = len;
  std::memcpy(dest, text + len - n, n);
  dest[n] = '\0';
}

void StrRepeat(const char* text, int n, char* dest) {
  std::size_t len = std::strlen(text);
  // A count below 1 still writes one copy, unlike RepeatText, so dest needs room for the text and
  // its terminator even then.
  int copies = n < 1 ? 1 : n;
  for (int i = 0; i < copies; ++i) std::memcpy(dest + static_cast<std::size_t>(i) * len, text, len);
  dest[static_cast<std::size_t>(copies) * len] = '\0';
}

int StrPosIndex(const char* sub, const char* text) {
  if (*sub == '\0' || *text == '\0') return 0;
  const char* p = std::strstr(text, sub);
  return p == nullptr ? 0 : static_cast<int>(p - text) + 1;
}

int StrCountOccurrences(const char* sub, const char* text) {
  std::size_t n = std::strlen(sub);
  if (n == 0) return 0;
  int count = 0;
  // Going on at p + n keeps matches from overlapping: "aa" is found once in "aaa".
  for (const char* p = std::strstr(text, sub); p != nullptr; p = std::strstr(p + n, sub)) ++count;
  return count;
}

std::size_t StrReplacedLength(const char* search, const char* replacement, const char* text) {
  std::size_t len = std::strlen(text);
  if (std::strcmp(search, replacement) == 0) return len;
  std::size_t count = static_cast<std::size_t>(StrCountOccurrences(search, text));
  // Adding before subtracting keeps the unsigned sum from dipping below zero. Replacing "-" by
  // "--" in "a-b-c" gives 5 + 2 * 2 - 2 * 1 = 7.
  return len + count * std::strlen(replacement) - count * std::strlen(search);
}

void StrReplaceAll(const char* search, const char* replacement, const char* text, char* dest) {
  std::size_t n = std::strlen(search);
  // An empty search must not reach the loop: strstr would match it at p each time and p would
  // never advance.
  if (n == 0 || std::strcmp(search, replacement) == 0) {
    std::memcpy(dest, text, std::strlen(text) + 1);
    return;
  }
  std::size_t r = std::strlen(replacement);
  const char* p = text;
  for (const char* hit = std::strstr(p, search); hit != nullptr; hit = std::strstr(p, search)) {
    std::memcpy(dest, p, static_cast<std::size_t>(hit - p));
    dest += hit - p;
    std::memcpy(dest, replacement, r);
    dest += r;
    // The search resumes in the source after the match, so a replacement that contains the search
    // text is not replaced again. dest must not overlap text.
    p = hit + n;
  }
  std::memcpy(dest, p, std::strlen(p) + 1);
}

}  // namespace tarn
