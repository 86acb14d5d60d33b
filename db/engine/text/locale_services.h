// The operating-system locale services of the engine, on ICU.
//
// A locale identifier (LCID) other than 0 names a collation and a case mapping:
// the collator is ICU's for uloc_getLocaleForLCID(lcid), at strength PRIMARY
// with punctuation non-ignorable; the case-sensitive comparison turns the case
// level on, the case-insensitive one leaves it off.  Text is single-byte, in the
// locale's ANSI code page, and reaches ICU through a 256-entry table built with
// ucnv.  Locales whose ANSI code page is double-byte (932, 936, 949, 950) are
// reported as not installed.
//
// TLocaleData for an identifier is built once per process on first use and never
// changes afterwards (readers need no lock).  Each thread compares with its own
// clones of the locale's two collators, made on first use in that thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

struct TLocaleCollators;  // the locale's master collators (private)

struct TLocaleData {
  std::int32_t LocaleId = 0;
  std::string IcuName;
  int CodePage = 1252;
  bool DoubleByte = false;
  std::array<char16_t, 256> ToUnicode{};
  std::array<unsigned char, 256> Upper{};
  std::array<unsigned char, 256> Lower{};
  // Byte values 0..255 in collation order of the case-sensitive comparison
  // (ties in code order), and each byte's position among the distinct weights.
  std::array<unsigned char, 256> SortedChars{};
  std::array<std::uint8_t, 256> CharRank{};
  const TLocaleCollators* Collators = nullptr;
};

// Locale data of an installed identifier, nullptr for 0 or an identifier that
// is not installed.
const TLocaleData* FindLocaleData(std::int32_t lcid);

// True when lcid names an installed locale (0 is not an OS locale: False).
bool IsLocaleInstalled(std::int32_t lcid);

// The installed identifiers (language with its default sort, plus the German
// phone-book sort 0x10407 beside 0x0407), ascending.
const std::vector<std::int32_t>& InstalledLocaleIds();

// The locale's English display name ("English (United States)") and its
// abbreviated language name, in Windows-1252; empty for an unknown identifier.
std::string LocaleLanguageName(std::int32_t lcid);
std::string LocaleAbbreviatedName(std::int32_t lcid);

// The ANSI code page of a locale identifier (1252 when nothing else applies).
int AnsiCodePageOf(std::int32_t lcid);

// Three-way comparison (-1, 0, 1) of two byte texts of given lengths under the
// locale's collator.
int CollateText(const TLocaleData& locale, const char* a, std::size_t a_len, const char* b,
                std::size_t b_len, bool case_insensitive);

// Whether c is the lead byte of a double-byte character in the locale.
bool IsLeadByteInLocale(std::int32_t lcid, unsigned char c);

}  // namespace tarn
