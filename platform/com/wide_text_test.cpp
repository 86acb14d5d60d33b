/*
 * Checks the text conversions against tables of literal cases and a round trip over byte values,
 * then the length, ownership and ANSI conversion of Bstr. The tables cover the edges of each
 * encoding: surrogates, unassigned bytes, overlong and truncated sequences. WideToUtf8 has no
 * table of its own and is checked by encoding the decoded text again.
 */
#include "platform/com/wide_text.h"

#include <gtest/gtest.h>

#include "platform/com/bstr.h"

namespace com {
namespace {

TEST(WideText, WideToAnsiTable) {
  // Some literals are split in two because a hex escape takes every hex digit that follows:
  // without the split, "\x80" would absorb the "5" and \xD800 the "b".
  struct Case {
    std::u16string wide;
    std::string ansi;
  } cases[] = {
      {u"", ""},
      {u"Plain ASCII 123", "Plain ASCII 123"},
      {u"Jos\u00E9 M\u00FCller", "Jos\xE9 M\xFCller"},
      {u"\u20AC5 \u2013 \u201Cq\u201D", "\x80" "5 \x96 \x93q\x94"},
      {u"\u0160\u0161\u0152\u0153\u017D\u017E\u0178", "\x8A\x9A\x8C\x9C\x8E\x9E\x9F"},
      {u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
      {u"\u5C71\u7530 \u0418\u0432\u0430\u043D", "?? ????"},
      {u"x\U0001F600y", "x?y"},      // a surrogate pair is one character
      {u"a\xD800" u"b", "a?b"},      // a lone surrogate
      {u"\u0080\u0085", "??"},       // C1 controls other than the five unassigned bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToAnsi(c.wide), c.ansi) << WideToUtf8(c.wide);
  }
}

TEST(WideText, AnsiRoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string wide = AnsiToWide(all);
  // The checks below index wide by byte value minus one, as the string starts at byte 1, so a
  // wrong length must stop the test here.
  ASSERT_EQ(wide.size(), all.size());
  EXPECT_EQ(wide[0x80 - 1], u'\u20AC');
  EXPECT_EQ(wide[0xE9 - 1], u'\u00E9');
  EXPECT_EQ(WideToAnsi(wide), all);
}

TEST(WideText, Utf8Decoding) {
  struct Case {
    std::string utf8;
    bool valid;
    std::u16string wide;
  } cases[] = {
      {"abc", true, u"abc"},
      {"\xC3\xA9t\xC3\xA9", true, u"\u00E9t\u00E9"},
      {"\xE5\xB1\xB1", true, u"\u5C71"},
      {"\xF0\x9F\x98\x80", true, u"\U0001F600"},
      {"\xE9t\xE9", false, u""},           // Windows-1252 bytes
      {"\xC0\x80", false, u""},            // overlong
      {"\xED\xA0\x80", false, u""},        // encoded surrogate
      {"\xE5\xB1", false, u""},            // cut short
      {"\xF4\x90\x80\x80", false, u""},    // past U+10FFFF
  };
  for (const auto& c : cases) {
    std::u16string out;
    EXPECT_EQ(Utf8ToWide(c.utf8, &out), c.valid) << c.utf8;
    // After a refusal the output is unspecified, so only valid cases compare it.
    if (c.valid) {
      EXPECT_EQ(out, c.wide);
      EXPECT_EQ(WideToUtf8(out), c.utf8);
    }
  }
}

TEST(Bstr, LengthPrefixAndOwnership) {
  Bstr empty;
  EXPECT_EQ(SysStringLen(empty.Get()), 0u);
  EXPECT_EQ(empty.ToAnsi(), "");
  // The explicit length keeps the embedded zero; built from the bare literal, the string would end
  // after "a".
  std::u16string with_zero(u"a\0b", 3);
  Bstr b(with_zero);
  EXPECT_EQ(SysStringLen(b.Get()), 3u);
  EXPECT_EQ(b.View(), with_zero);
  // The terminator sits after the three counted characters and is not part of the length.
  EXPECT_EQ(b.Get()[3], 0);
  Bstr moved = std::move(b);
  EXPECT_EQ(b.Get(), nullptr);
  EXPECT_EQ(moved.View(), with_zero);
  *moved.Put() = SysAllocString(u"\u00C5sa");
  EXPECT_EQ(moved.ToAnsi(), "\xC5sa");
  EXPECT_EQ(Bstr::FromAnsi("\x80uro").View(), u"\u20ACuro");
}

}  // namespace
}  // namespace com
