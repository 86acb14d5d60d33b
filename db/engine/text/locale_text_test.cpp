/*
 * Tests the locale layer's case mapping and comparison by running a table of inputs through the
 * built-in locale 0 and through an ICU locale, 1033. Two helper functions restate the Windows-1252
 * case rule independently, so the mapping tests compare against a rule and not against the tables
 * being tested. The comparison tests set byte order against collator order, then cover length
 * limits, unknown and double-byte locales, stepping over characters, threads and string lists.
 */
#include "db/engine/text/locale_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/text/locale_services.h"
#include "platform/rtl/strings.h"

namespace tarn {
namespace {

// The collation expectations hold only while this locale is installed; otherwise it behaves as
// locale 0 and "a" against "B" gives 1 instead of -1.
constexpr std::int32_t kEnglishUS = 1033;

// The fixed Windows-1252 mapping, derived from its rule: a-z, à-þ except ÷,
// š œ ž ÿ with their capitals.
unsigned char ExpectedUpper(int c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // 0xF7 is left out because subtracting 32 would turn the division sign into 0xD7, the
  // multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  if (c == 0x9A) return 0x8A;
  if (c == 0x9C) return 0x8C;
  if (c == 0x9E) return 0x8E;
  // The capital of 0xFF lies outside the 32-apart ranges: 0xFF - 32 would be 0xDF, the sharp s.
  if (c == 0xFF) return 0x9F;
  return static_cast<unsigned char>(c);
}

unsigned char ExpectedLower(int c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // The range stops at 0xDE because 0xDF, the sharp s, is already a small letter; adding 32 to it
  // would give 0xFF.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A) return 0x9A;
  if (c == 0x8C) return 0x9C;
  if (c == 0x8E) return 0x9E;
  if (c == 0x9F) return 0xFF;
  return static_cast<unsigned char>(c);
}

TEST(LocaleCaseTest, BuiltInLocaleMapsAll256BytesByTheFixedTable) {
  // Byte 0 is skipped because it would be the terminator and leave an empty text.
  for (int c = 1; c < 256; ++c) {
    char text[2] = {static_cast<char>(c), 0};
    LocaleUpperCase(0, text);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), ExpectedUpper(c)) << "byte " << c;
    // The upper-casing above overwrote the byte in place, so it is set again before the
    // lower-casing.
    text[0] = static_cast<char>(c);
    LocaleLowerCase(0, text);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), ExpectedLower(c)) << "byte " << c;
  }
}

// The single-character functions take a value and need no terminator, so byte 0 can be tested
// here; it maps to itself.
TEST(LocaleCaseTest, BuiltInLocaleCharMappingCoversEveryByteIncludingZero) {
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(LocaleUpperChar(0, static_cast<unsigned char>(c)), ExpectedUpper(c)) << c;
    EXPECT_EQ(LocaleLowerChar(0, static_cast<unsigned char>(c)), ExpectedLower(c)) << c;
  }
}

TEST(LocaleCaseTest, EnglishLocaleAgreesWithTheFixedTableOnEveryByte) {
  // Without this check an uninstalled locale would fall back to locale 0 and the loop would pass
  // without touching ICU.
  ASSERT_TRUE(IsLocaleInstalled(kEnglishUS));
  for (int c = 1; c < 256; ++c) {
    // A byte whose Unicode capital has no single Windows-1252 byte, such as 0xDF, is expected to
    // stay as it is.
    EXPECT_EQ(LocaleUpperChar(kEnglishUS, static_cast<unsigned char>(c)), ExpectedUpper(c)) << c;
    EXPECT_EQ(LocaleLowerChar(kEnglishUS, static_cast<unsigned char>(c)), ExpectedLower(c)) << c;
  }
}

TEST(LocaleCaseTest, StringOverloadsMapInPlace) {
  // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
  // and the "e" is one.
  std::string s = "Stra\xDF" "e \xE9t\xE9";  // sharp s has no single-byte capital
  LocaleUpperCase(0, s);
  EXPECT_EQ(s, "STRA\xDF" "E \xC9T\xC9");
  LocaleLowerCase(kEnglishUS, s);
  EXPECT_EQ(s, "stra\xDF" "e \xE9t\xE9");
}

TEST(LocaleCompareTest, BuiltInLocaleComparesBytes) {
  struct Case {
    const char* a;
    const char* b;
    bool ci;
    int n;
    int expected;
  };
  const Case cases[] = {
      {"ab", "abc", false, 0, -1},   // the terminator compares lower
      {"abc", "ab", false, 0, 1},
      {"ab", "ab", false, 0, 0},
      {"a", "B", false, 0, 1},       // 'a' (97) above 'B' (66) by bytes
      {"a", "B", true, 0, -1},       // upper-cased copies: 'A' < 'B'
      {"abc", "ABC", true, 0, 0},
      {"\xE9", "\xC9", true, 0, 0},  // é / É
      {"abcx", "abcy", false, 3, 0}, // only n bytes
      {"abcx", "abcy", false, 4, -1},
      {"ab", "ab", false, 50, 0},    // stops where both end
      {"", "", false, 0, 0},
      {"", "a", false, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LocaleCompare(0, c.a, c.b, c.ci, c.n), c.expected) << c.a << " / " << c.b << " n=" << c.n;
}

TEST(LocaleCompareTest, EnglishPrimaryCompareIgnoresAccentsAndOrdersLettersFirst) {
  struct Case {
    const char* a;
    const char* b;
    bool ci;
    int expected;
  };
  // The pairs a/B and ab/a-b appear in both orders, so a comparison that is not antisymmetric
  // fails.
  const Case cases[] = {
      {"a", "B", false, -1},          // letters before case
      {"B", "a", false, 1},
      {"e", "\xE9", false, 0},        // e = é
      {"e", "\xE9", true, 0},
      {"resume", "r\xE9sum\xE9", false, 0},
      {"a", "A", true, 0},            // case ignored when asked
      {"a", "A", false, -1},          // lower case first with the case level
      {"abc", "ABD", true, -1},
      {"ab", "abc", false, -1},
      {"a-b", "ab", false, -1},       // punctuation is not ignorable: "-" sorts
      {"ab", "a-b", false, 1},        // before letters instead of vanishing
      {"", "", false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LocaleCompare(kEnglishUS, c.a, c.b, c.ci), c.expected) << c.a << " / " << c.b;
}

TEST(LocaleCompareTest, LengthLimitsTheCharactersCompared) {
  // The texts differ only in the fourth character: a limit of 3 hides the difference and a limit
  // of 4 shows it.
  EXPECT_EQ(LocaleCompare(kEnglishUS, "abcX", "abcY", false, 3), 0);
  EXPECT_EQ(LocaleCompare(kEnglishUS, "abcX", "abcY", false, 4), -1);
  EXPECT_EQ(LocaleCompareText(kEnglishUS, "ABC", "abd", true), -1);
  EXPECT_EQ(LocaleCompareText(0, "ab", "abc", false), -1);
}

TEST(LocaleCompareTest, UnknownLocaleBehavesAsBuiltIn) {
  const std::int32_t unknown = 0x7FFF;
  ASSERT_FALSE(IsLocaleInstalled(unknown));
  // The result is checked against locale 0's own answer; the next line pins the value, 1, since 97
  // is above 66.
  EXPECT_EQ(LocaleCompare(unknown, "a", "B", false), LocaleCompare(0, "a", "B", false));
  EXPECT_EQ(CompareCharsInLocale(unknown, 'a', 'B'), 1);
}

TEST(LocaleCompareTest, CharsCompareCaseSensitivelyUnderTheLocale) {
  EXPECT_EQ(CompareCharsInLocale(kEnglishUS, 'a', 'B'), -1);
  // Where char is signed, '\xE9' is negative, but converting it to unsigned char gives 0xE9 again.
  EXPECT_EQ(CompareCharsInLocale(kEnglishUS, 'e', '\xE9'), 0);
  // Either sign passes here; only equality would be wrong.
  EXPECT_NE(CompareCharsInLocale(kEnglishUS, 'a', 'A'), 0);
  EXPECT_EQ(CompareCharsInLocale(0, 'a', 'B'), 1);
  EXPECT_EQ(CompareMultiByteChars(kEnglishUS, "b", "a"), 1);
  EXPECT_EQ(CompareMultiByteChars(0, "a", "a"), 0);
}

TEST(LocaleCompareTest, DoubleByteLocalesAreNotInstalled) {
  for (std::int32_t id : {0x0411, 0x0804, 0x0412, 0x0404})
    EXPECT_FALSE(IsLocaleInstalled(id)) << std::hex << id;
  // The lead-byte test answers for 0x0411 although the loop has just shown that the locale is not
  // installed.
  EXPECT_TRUE(IsLeadByteInLocale(0x0411, 0x82));
  EXPECT_FALSE(IsLeadByteInLocale(kEnglishUS, 0x82));
}

TEST(LocaleCompareTest, NextCharNeverPassesTheTerminator) {
  // The array holds two characters and a terminator, so text + 2 points at the terminator.
  const char text[] = "a\x82";
  EXPECT_EQ(NextChar(false, text), text + 1);
  EXPECT_EQ(NextChar(true, text + 1), text + 2);  // lead byte without trail
  EXPECT_EQ(NextChar(true, text + 2), text + 2);
  const char pair[] = "\x82\x40z";
  EXPECT_EQ(NextChar(true, pair), pair + 2);
}

TEST(LocaleCompareTest, ThreadsCompareWithTheirOwnCollators) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes only its own element and the vector
  // never reallocates under them.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] {
      // The case flag alternates, but the answer stays -1 because the letters already decide: a
      // sorts before b.
      for (int i = 0; i < 200; ++i)
        if (LocaleCompare(kEnglishUS, "apple", "Banana", i % 2 == 0) != -1) ++failures[static_cast<std::size_t>(t)];
    });
  // The threads hold failures by reference, so all must be joined before the counts are read.
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(LocaleCompareTest, ShortTextsAndListsCompareWithoutCase) {
  EXPECT_EQ(CompareTextShort("abc", "ABC"), 0);
  EXPECT_EQ(CompareTextShort("abc", "ABD"), -1);
  EXPECT_EQ(CompareTextShort("b", "A"), 1);

  rtl::TStringList a, b;
  EXPECT_TRUE(LocaleStringListsEqual(kEnglishUS, &a, &b));
  EXPECT_FALSE(LocaleStringListsEqual(kEnglishUS, &a, nullptr));
  a.Add("Caf\xE9");
  b.Add("CAFE");
  EXPECT_TRUE(LocaleStringListsEqual(kEnglishUS, &a, &b));
  // Under locale 0 the accented letter upper-cases to 0xC9, which is not the byte of "E", so the
  // lists differ.
  EXPECT_FALSE(LocaleStringListsEqual(0, &a, &b));
  b.Add("more");
  EXPECT_FALSE(LocaleStringListsEqual(kEnglishUS, &a, &b));
}

}  // namespace
}  // namespace tarn
