/*
 * Checks the three decoders with small tables of input and expected output. The quoted-printable
 * table compares bytes, while the charset table compares UTF-16 text and covers the default rule,
 * named sets and an unknown name. The last test covers byte-order marks and a file without one.
 */
#include "platform/outlook/text_decoding.h"

#include <gtest/gtest.h>

namespace outlook_app {
namespace {

// Literals are split, as in "lower\xE9" "case", because a hex escape would otherwise take the
// following "ca" as more digits.
TEST(QuotedPrintable, DecodingTable) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"Jos=E9", "Jos\xE9"},
      {"lower=e9case", "lower\xE9" "case"},
      {"soft=\r\nbreak", "softbreak"},
      {"soft=\nbreak", "softbreak"},
      {"trailing blank soft= \r\nbreak", "trailing blank softbreak"},
      {"line=0D=0Anext", "line\r\nnext"},
      {"bad=ZZ", "bad=ZZ"},
      {"cut=4", "cut=4"},
      {"end=", "end"},
      {"=3D=3B", "=;"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeQuotedPrintable(c.in), c.out) << c.in;
}

TEST(DecodeText, CharsetTable) {
  struct Case {
    std::string bytes;
    const char* charset;
    std::u16string text;
  } cases[] = {
      {"caf\xC3\xA9", "", u"caf\u00E9"},                   // valid UTF-8 by default
      {"caf\xE9", "", u"caf\u00E9"},                       // else Windows-1252
      {"\x80" "5", "", u"\u20AC" "5"},
      {"caf\xE9", "windows-1252", u"caf\u00E9"},
      {"\x80", "ISO-8859-1", u"\u20AC"},                   // read as its Windows superset
      {"\xC3\xA9", "utf-8", u"\u00E9"},
      {"\xB8\xE0\xD8\xDD\xD0", "ISO-8859-5", u"\u0418\u0440\u0438\u043D\u0430"},
      {"\xE9\xD2\xC9\xCE\xC1", "KOI8-R", u"\u0418\u0440\u0438\u043D\u0430"},
      {"caf\xC3\xA9", "no-such-charset", u"caf\u00E9"},   // unknown: default rule
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeText(c.bytes, c.charset), c.text) << c.charset;
}

TEST(DecodeText, FileByteOrderMarks) {
  EXPECT_EQ(DecodeFileText("\xEF\xBB\xBF" "A\xC3\xA9"), u"A\u00E9");
  // The length is given because the text holds zero bytes, at which a plain C string would end: 2
  // bytes of mark and two units of 2 bytes make 6.
  EXPECT_EQ(DecodeFileText(std::string("\xFF\xFE" "A\0\xE9\0", 6)), u"A\u00E9");
  EXPECT_EQ(DecodeFileText(std::string("\xFE\xFF\0A\x04\x18", 6)), u"A\u0418");
  EXPECT_EQ(DecodeFileText("A\xE9"), u"A\u00E9");
}

}  // namespace
}  // namespace outlook_app
