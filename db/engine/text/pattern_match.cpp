/*
 * Matches texts against patterns in two ways. The LIKE matcher walks zero-terminated strings with
 * two pointers and, on a mismatch, returns to the last "%" and lets it take one more character.
 * The wildcard matcher recurses over pairs of text and pattern positions and remembers each
 * answer, which bounds its work by the number of pairs.
 */
#include "db/engine/text/pattern_match.h"

#include <vector>

#include "db/engine/text/locale_services.h"
#include "db/engine/text/locale_text.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

bool MatchLikePattern(std::int32_t locale, const char* text, const char* pattern, char escape) {
  const TLocaleData* data = FindLocaleData(locale);
  const bool multi_byte = data != nullptr && data->DoubleByte;
  const char* t = text;
  const char* p = pattern;
  const char* star_p = nullptr;  // pattern position after the last "%"
  const char* star_t = nullptr;  // text position where that "%" was met
  for (;;) {
    bool literal = false;
    if (escape != '\0' && *p == escape) {
      if (p[1] == '\0') goto mismatch;  // a lone escape at the end matches nothing
      ++p;
      literal = true;
    }
    if (!literal && *p == '%') {
      while (*p == '%') ++p;
      if (*p == '\0') return true;  // only "%" left: matches any rest
      star_p = p;
      // Remembering only the latest "%" is enough: whatever an earlier one could take in addition,
      // this one can take too.
      star_t = t;
      continue;
    }
    // Tested after the "%" branch, so a trailing "%" can still match an exhausted text.
    if (*t == '\0') {
      if (*p == '\0') return true;
      goto mismatch;
    }
    if (*p == '\0') goto mismatch;
    if ((!literal && *p == '_') || CompareMultiByteChars(locale, p, t) == 0) {
      p = NextChar(multi_byte, p);
      t = NextChar(multi_byte, t);
      continue;
    }
  mismatch:
    if (star_p == nullptr || *star_t == '\0') return false;
    // For "abcbc" against "%bc", the try at offset 1 leaves text over; the run grows until the try
    // at offset 3 ends both together.
    star_t = NextChar(multi_byte, star_t);
    t = star_t;
    p = star_p;
  }
}

namespace {

class WildcardMatcher {
 public:
  WildcardMatcher(std::string_view text, std::string_view pattern, bool sql_mode, bool case_sensitive,
                  std::string_view escape)
      : text_(text),
        pattern_(pattern),
        sql_(sql_mode),
        case_sensitive_(case_sensitive),
        escape_(escape.empty() ? -1 : static_cast<unsigned char>(escape[0])),
        memo_((text.size() + 1) * (pattern.size() + 1), kUnknown) {}

  // Each recursive call moves forward in the text or the pattern, so a slot is never asked for
  // while it is being computed. The reference stays valid because memo_ is never resized.
  bool Match(std::size_t i, std::size_t j) {
    std::int8_t& slot = memo_[i * (pattern_.size() + 1) + j];
    if (slot == kUnknown) slot = Compute(i, j) ? kYes : kNo;
    return slot == kYes;
  }

 private:
  static constexpr std::int8_t kUnknown = -1, kNo = 0, kYes = 1;

  bool IsStar(char c) const { return c == (sql_ ? '%' : '*'); }

  bool SameChar(char a, char b) const {
    if (case_sensitive_) return a == b;
    return rtl::AnsiUpperChar(static_cast<unsigned char>(a)) == rtl::AnsiUpperChar(static_cast<unsigned char>(b));
  }

  bool OnlyStars(std::size_t j) const {
    for (; j < pattern_.size(); ++j)
      if (!IsStar(pattern_[j])) return false;
    return true;
  }

  bool Compute(std::size_t i, std::size_t j) {
    const std::size_t text_left = text_.size() - i;
    const std::size_t pattern_left = pattern_.size() - j;
    if (pattern_left == 1 && IsStar(pattern_[j])) return true;
    if (text_left == 0) return OnlyStars(j);
    if (pattern_left == 0) return false;
    const char pc = pattern_[j];
    // Tested before the wildcards so that the escaped character is compared literally. An escape
    // in the last position has nothing to protect and is treated as an ordinary pattern character.
    if (escape_ >= 0 && static_cast<unsigned char>(pc) == escape_ && pattern_left >= 2)
      return SameChar(pattern_[j + 1], text_[i]) && Match(i + 1, j + 2);
    // The star either ends here, moving the pattern on, or takes one character and stays.
    if (IsStar(pc)) return Match(i, j + 1) || Match(i + 1, j);
    if (sql_ && pc == '_') return Match(i + 1, j + 1);
    return SameChar(pc, text_[i]) && Match(i + 1, j + 1);
  }

  std::string_view text_;
  std::string_view pattern_;
  bool sql_;
  bool case_sensitive_;
  // An int, so that -1 can mean no escape without clashing with a byte value.
  int escape_;
  std::vector<std::int8_t> memo_;
};

}  // namespace

bool MatchWildcard(std::string_view text, std::string_view pattern, bool sql_mode, bool case_sensitive,
                   std::string_view escape) {
  // Short strings: longer values are cut to 255 characters.
  WildcardMatcher matcher(text.substr(0, 255), pattern.substr(0, 255), sql_mode, case_sensitive, escape);
  return matcher.Match(0, 0);
}

}  // namespace tarn
