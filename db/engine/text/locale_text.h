// Locale-aware comparison and case mapping of texts.
//
// Locale 0 is the engine's built-in locale: bytes compare as unsigned values and
// case maps through the fixed Windows-1252 tables of rtl::AnsiUpperChar /
// AnsiLowerChar.  Any other identifier that is installed compares with its ICU
// collator (locale_services.h): accents are ignored, case counts unless asked
// otherwise, punctuation is significant.  An identifier that is not installed
// behaves as locale 0.
//
// Texts are zero-terminated; a length n of 0 means the whole texts.  With a
// length, locale 0 compares at most n bytes and stops where both texts end
// together, so fixed-width key fields (which may be padded without a
// terminator) and ordinary strings compare alike.  Results are -1, 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {
class TStrings;
}

namespace tarn {

int LocaleCompare(std::int32_t locale, const char* a, const char* b, bool case_insensitive,
                  int n = 0);

// Whole-text comparison of two byte strings of known length (no terminator
// needed), with the rules of LocaleCompare.
int LocaleCompareText(std::int32_t locale, std::string_view a, std::string_view b,
                      bool case_insensitive);

// One character each, case-sensitively under the locale.
int CompareCharsInLocale(std::int32_t locale, unsigned char c1, unsigned char c2);

// The characters at a and b, a double-byte character taken whole.
int CompareMultiByteChars(std::int32_t locale, const char* a, const char* b);

// Past one character: a lead byte takes its trail byte along when multi_byte is
// set, but the pointer never moves past a terminator.
const char* NextChar(bool multi_byte, const char* p);

// In-place case mapping of a zero-terminated text under the locale.
void LocaleUpperCase(std::int32_t locale, char* text);
void LocaleLowerCase(std::int32_t locale, char* text);
void LocaleUpperCase(std::int32_t locale, std::string& text);
// The first n bytes of a buffer (zero bytes included).
void LocaleUpperCaseBuffer(std::int32_t locale, char* text, std::size_t n);
void LocaleLowerCase(std::int32_t locale, std::string& text);
unsigned char LocaleUpperChar(std::int32_t locale, unsigned char c);
unsigned char LocaleLowerChar(std::int32_t locale, unsigned char c);

// Two short strings without regard to case (rtl::AnsiCompareText), -1, 0 or 1.
int CompareTextShort(std::string_view a, std::string_view b);

// False when exactly one list is null; else True when both have the same count
// and their strings compare equal position by position, ignoring case under
// the locale.
bool LocaleStringListsEqual(std::int32_t locale, const rtl::TStrings* a, const rtl::TStrings* b);

}  // namespace tarn
