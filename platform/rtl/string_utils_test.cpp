/*
 * Pins the string routines with literal inputs and expected results, mostly as tables run through
 * one loop that names the failing input. The cases sit on the edges: bytes above 127, embedded
 * NULs, empty or unclosed quoted items, and names without a folder or extension. Non-ASCII
 * characters are written as Windows-1252 byte escapes, so the results do not depend on the
 * encoding of the source.
 */
#include "platform/rtl/string_utils.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

TEST(StringUtils, Trimming) {
  EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
  // The explicit length keeps both NULs in the input; a plain literal would end at the first one
  // and test an empty string.
  EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // a no-break space is a character
  EXPECT_EQ(StringOfChar('-', 3), "---");
  EXPECT_EQ(StringOfChar('-', -1), "");
}

TEST(StringUtils, Quoting) {
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(AnsiQuotedStr("say \"x\"", '"'), "\"say \"\"x\"\"\"");
  struct Case {
    const char* in;
    const char* item;
    const char* rest;
  } cases[] = {
      {"'ab''c' tail", "ab'c", " tail"},
      {"'open", "open", ""},
      {"plain", "", "plain"},
      {"''", "", ""},
  };
  for (const auto& c : cases) {
    // The call below moves s past the item it read, so each case starts from a fresh view and the
    // remainder is checked afterwards.
    std::string_view s = c.in;
    EXPECT_EQ(AnsiExtractQuotedStr(s, '\''), c.item) << c.in;
    EXPECT_EQ(s, c.rest) << c.in;
  }
  EXPECT_EQ(AnsiDequotedStr("'a''b'", '\''), "a'b");
  EXPECT_EQ(AnsiDequotedStr("'a' b", '\''), "'a' b");
  // A lone quote comes back unchanged, although AnsiExtractQuotedStr accepts an item that is never
  // closed.
  EXPECT_EQ(AnsiDequotedStr("'", '\''), "'");
  EXPECT_EQ(AnsiDequotedStr("abc", '\''), "abc");
}

TEST(StringUtils, Replace) {
  struct Case {
    const char *s, *from, *to;
    unsigned flags;
    const char* out;
  } cases[] = {
      {"a-b-c", "-", "+", 0, "a+b-c"},
      {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
      {"Abc abc", "ABC", "x", rfReplaceAll | rfIgnoreCase, "x x"},
      {"Abc abc", "ABC", "x", rfReplaceAll, "Abc abc"},
      {"\xC9t\xE9", "\xE9", "e", rfReplaceAll | rfIgnoreCase, "ete"},
      {"aaa", "aa", "b", rfReplaceAll, "ba"},
      {"abc", "", "x", rfReplaceAll, "abc"},
      {"xx", "x", "xx", rfReplaceAll, "xxxx"},
  };
  // Matches do not overlap and replaced text is not searched again: "aaa" with "aa" to "b" gives
  // "ba", and "xx" with "x" to "xx" stops at four characters.
  for (const auto& c : cases) EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.out) << c.s;
}

TEST(StringUtils, CompareAndBooleans) {
  EXPECT_LT(CompareStr("ABC", "abc"), 0);
  EXPECT_EQ(CompareText("ABC", "abc"), 0);
  EXPECT_NE(CompareText("\xC9", "\xE9"), 0);  // ASCII-only folding
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false, true), "False");
  for (const char* t : {"true", "TRUE", "1", "-1", "2.5"}) EXPECT_TRUE(StrToBool(t)) << t;
  for (const char* f : {"False", "0", "0.0"}) EXPECT_FALSE(StrToBool(f)) << f;
  bool b = true;
  EXPECT_FALSE(TryStrToBool("yes", b));
  try {
    StrToBool("yes");
    // Reached only when nothing was raised; without it a missing error would pass unnoticed.
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'yes' is not a valid boolean value");
  }
}

TEST(StringUtils, FileNames) {
  struct Case {
    const char *name, *path, *dir, *file, *ext;
  } cases[] = {
      {"/a/b/c.txt", "/a/b/", "/a/b", "c.txt", ".txt"},
      {"c.tar.gz", "", "", "c.tar.gz", ".gz"},
      {"/a.b/c", "/a.b/", "/a.b", "c", ""},
      {"/x", "/", "/", "x", ""},
      {"dir/", "dir/", "dir", "", ""},
      {".profile", "", "", ".profile", ".profile"},
  };
  // A dot counts only in the name part, so "/a.b/c" has no extension, while ".profile" is all
  // extension. The folder of "/x" keeps its "/", since stripping it would leave an empty path.
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
  }
  EXPECT_EQ(ChangeFileExt("/a/b.ini", ".dat"), "/a/b.dat");
  EXPECT_EQ(ChangeFileExt("/a.d/b", ".ini"), "/a.d/b.ini");
  EXPECT_EQ(ChangeFileExt("b.ini", ""), "b");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(NormalizePathDelimiters("C:\\Data\\x.dat"), "C:/Data/x.dat");
}

}  // namespace
}  // namespace rtl
