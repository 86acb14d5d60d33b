/*
 * Compares and case-converts byte texts under a locale identifier. The functions look up the
 * locale's data; where there is none, as for 0 or an identifier that isn't installed, they use the
 * runtime's ANSI case tables and plain byte order instead. Comparisons answer -1, 0 or 1. Case
 * conversion replaces bytes one for one in place, so a text never changes its length.
 */
#include "db/engine/text/locale_text.h"

#include <array>
#include <cstring>

#include "db/engine/text/locale_services.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/ansi_case_tables.h"
#include "platform/rtl/strings.h"

namespace tarn {
namespace {

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Byte comparison of at most count bytes that stops where both texts end.
int CompareBytesUpTo(const char* a, const char* b, std::size_t count, bool case_insensitive) {
  // Bytes are compared unsigned, so 0x80 and above sort after ASCII. A shorter text loses at its
  // terminator, because 0 is below any other byte.
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (case_insensitive) {
      ca = rtl::AnsiUpperChar(ca);
      cb = rtl::AnsiUpperChar(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

std::size_t BoundedLength(const char* s, int n) {
  // Zero or a negative n means the whole text. For "abc", n = 2 gives 2, and n = 5 stops at the
  // terminator and gives 3.
  if (n <= 0) return std::strlen(s);
  const void* end = std::memchr(s, 0, static_cast<std::size_t>(n));
  return end == nullptr ? static_cast<std::size_t>(n) : static_cast<std::size_t>(static_cast<const char*>(end) - s);
}

}  // namespace

// For NUL-terminated texts, with n limiting both sides. Bytes after a terminator never count,
// unlike in LocaleCompareText, which works from explicit lengths and compares embedded NULs like
// other bytes.
int LocaleCompare(std::int32_t locale, const char* a, const char* b, bool case_insensitive, int n) {
  const TLocaleData* data = FindLocaleData(locale);
  if (data != nullptr)
    return CollateText(*data, a, BoundedLength(a, n), b, BoundedLength(b, n), case_insensitive);
  // The extra 1 brings a's terminator into the comparison. "ab" against "abc" compares three
  // bytes, and the third, 0 against "c", gives -1; without it the two would be equal.
  std::size_t count = n > 0 ? static_cast<std::size_t>(n) : std::strlen(a) + 1;
  return CompareBytesUpTo(a, b, count, case_insensitive);
}

int LocaleCompareText(std::int32_t locale, std::string_view a, std::string_view b, bool case_insensitive) {
  const TLocaleData* data = FindLocaleData(locale);
  if (data != nullptr) return CollateText(*data, a.data(), a.size(), b.data(), b.size(), case_insensitive);
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (case_insensitive) {
      ca = rtl::AnsiUpperChar(ca);
      cb = rtl::AnsiUpperChar(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int CompareCharsInLocale(std::int32_t locale, unsigned char c1, unsigned char c2) {
  const TLocaleData* data = FindLocaleData(locale);
  // Ranks come from the case-sensitive collation, so two characters that tie there give 0 even
  // when their bytes differ.
  if (data != nullptr) return Sign(static_cast<int>(data->CharRank[c1]) - static_cast<int>(data->CharRank[c2]));
  return c1 < c2 ? -1 : (c1 > c2 ? 1 : 0);
}

int CompareMultiByteChars(std::int32_t locale, const char* a, const char* b) {
  unsigned char a0 = static_cast<unsigned char>(a[0]);
  unsigned char b0 = static_cast<unsigned char>(b[0]);
  // The second byte matters only when both texts start with the same lead byte; otherwise the
  // first bytes decide. Double-byte locales have no locale data, so their bytes compare by value.
  if (locale == 0 || a0 != b0 || !IsLeadByteInLocale(locale, a0)) return CompareCharsInLocale(locale, a0, b0);
  unsigned char a1 = static_cast<unsigned char>(a[1]);
  unsigned char b1 = static_cast<unsigned char>(b[1]);
  // A zero here means the text ended after its lead byte. Such a half character sorts before a
  // complete one.
  if (a1 == 0 && b1 == 0) return 0;
  if (a1 == 0) return -1;
  if (b1 == 0) return 1;
  return CompareCharsInLocale(locale, a1, b1);
}

const char* NextChar(bool multi_byte, const char* p) {
  if (*p == '\0') return p;
  // A lead byte is any byte of the upper half here; the caller sets the flag
  // only for double-byte locales.
  if (multi_byte && (static_cast<unsigned char>(*p) & 0x80) != 0 && p[1] != '\0') return p + 2;
  return p + 1;
}

unsigned char LocaleUpperChar(std::int32_t locale, unsigned char c) {
  const TLocaleData* data = FindLocaleData(locale);
  return data != nullptr ? data->Upper[c] : rtl::AnsiUpperChar(c);
}

unsigned char LocaleLowerChar(std::int32_t locale, unsigned char c) {
  const TLocaleData* data = FindLocaleData(locale);
  return data != nullptr ? data->Lower[c] : rtl::AnsiLowerChar(c);
}

namespace {

// The case table of the locale, picked once for a whole text.
const std::array<unsigned char, 256>& UpperTableOf(std::int32_t locale) {
  // The returned reference outlives the call because locale data stays in place for the life of
  // the process.
  const TLocaleData* data = FindLocaleData(locale);
  return data != nullptr ? data->Upper : rtl::AnsiUpperTable();
}
const std::array<unsigned char, 256>& LowerTableOf(std::int32_t locale) {
  const TLocaleData* data = FindLocaleData(locale);
  return data != nullptr ? data->Lower : rtl::AnsiLowerTable();
}

}  // namespace

void LocaleUpperCase(std::int32_t locale, char* text) {
  const auto& upper = UpperTableOf(locale);
  // Stops at the first NUL, whereas the std::string and buffer forms go by length and convert what
  // follows a NUL as well.
  for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(upper[static_cast<unsigned char>(*p)]);
}

void LocaleLowerCase(std::int32_t locale, char* text) {
  const auto& lower = LowerTableOf(locale);
  for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(lower[static_cast<unsigned char>(*p)]);
}

void LocaleUpperCase(std::int32_t locale, std::string& text) {
  const auto& upper = UpperTableOf(locale);
  for (char& ch : text) ch = static_cast<char>(upper[static_cast<unsigned char>(ch)]);
}

// For text without a terminator: exactly n bytes are converted, and n = 0 touches nothing.
void LocaleUpperCaseBuffer(std::int32_t locale, char* text, std::size_t n) {
  const auto& upper = UpperTableOf(locale);
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(upper[static_cast<unsigned char>(text[i])]);
}

void LocaleLowerCase(std::int32_t locale, std::string& text) {
  const auto& lower = LowerTableOf(locale);
  for (char& ch : text) ch = static_cast<char>(lower[static_cast<unsigned char>(ch)]);
}

// Reduces the runtime's result to its sign, so callers may rely on -1, 0 and 1.
int CompareTextShort(std::string_view a, std::string_view b) { return Sign(rtl::AnsiCompareText(a, b)); }

bool LocaleStringListsEqual(std::int32_t locale, const rtl::TStrings* a, const rtl::TStrings* b) {
  // Two null lists are equal, but a null list differs from an empty one. Past this line both are
  // null or neither is, so testing a alone is enough.
  if ((a == nullptr) != (b == nullptr)) return false;
  if (a == nullptr) return true;
  if (a->Count() != b->Count()) return false;
  // Position matters: the same strings in another order are unequal, while a list of "Word" equals
  // a list of "WORD".
  for (int i = 0; i < a->Count(); ++i)
    if (LocaleCompareText(locale, a->Get(i), b->Get(i), true) != 0) return false;
  return true;
}

}  // namespace tarn
