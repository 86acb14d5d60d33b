/*
 * Checks the text helpers of the engine through tables and short call sequences: pattern matching,
 * splitting and padding, zero-terminated buffer routines, file names, SQL names, byte sets and the
 * freeing of heap blocks. Much of it pins edge behaviour that callers could trip over, such as
 * positions that count from 1, empty search texts and counts beyond the end of a text. Several
 * tests reuse one buffer, string or list from step to step, so the order of their statements
 * matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/engine/text/byte_sets.h"
#include "db/engine/text/file_name_routines.h"
#include "db/engine/text/pattern_match.h"
#include "db/engine/text/sql_names.h"
#include "db/engine/text/text_helpers.h"
#include "platform/rtl/strings.h"

namespace tarn {
namespace {

TEST(LikePatternTest, TableOfCases) {
  struct Case {
    const char* text;
    const char* pattern;
    char escape;
    bool expected;
  };
  // An escape of 0 means none. In the last row "%!%%" reads as any run, a literal percent sign,
  // then any run, so "x%y" matches. "abcbc" against "%bc" passes only if the matcher retries after
  // its first "bc" leaves text over.
  const Case cases[] = {
      {"ab", "a%", 0, true},   {"ab", "%b", 0, true},     {"ab", "a_", 0, true},
      {"ab", "%", 0, true},    {"ab", "_%", 0, true},     {"ab", "b%", 0, false},
      {"a", "a%%", 0, true},   {"a", "a%%%", 0, true},    {"", "%", 0, true},
      {"", "%%", 0, true},     {"", "_", 0, false},       {"", "", 0, true},
      {"a", "", 0, false},     {"abc", "a%c", 0, true},   {"abc", "a%b", 0, false},
      {"abcbc", "%bc", 0, true}, {"aXbXc", "a%b%c", 0, true}, {"ab", "a__", 0, false},
      {"a%", "a!%", '!', true}, {"ab", "a!%", '!', false}, {"a", "a!%", '!', false},
      {"a_", "a!_", '!', true}, {"ab", "a!_", '!', false}, {"a!", "a!!", '!', true},
      {"a", "a!", '!', false},  {"ab", "a!", '!', false}, {"AB", "ab", 0, false},
      {"x%y", "%!%%", '!', true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchLikePattern(0, c.text, c.pattern, c.escape), c.expected)
        << "'" << c.text << "' LIKE '" << c.pattern << "'";
}

TEST(LikePatternTest, LocaleComparisonIgnoresAccentsButNotCase) {
  EXPECT_TRUE(MatchLikePattern(1033, "caf\xE9", "cafe", 0));
  EXPECT_FALSE(MatchLikePattern(0, "caf\xE9", "cafe", 0));
  EXPECT_FALSE(MatchLikePattern(1033, "Cafe", "cafe", 0));
  // Each accented letter equals its plain one under 1033, and "%" takes the rest, "\xE9s".
  EXPECT_TRUE(MatchLikePattern(1033, "r\xE9sum\xE9s", "resum%", 0));
}

TEST(LikePatternTest, LongTextsMatchWithoutBlowingUp) {
  std::string text(4000, 'a');
  // The pattern fails only at its final "b", after much of the text has been tried; an approach
  // that tried every split among the "%" signs would not finish in reasonable time.
  EXPECT_FALSE(MatchLikePattern(0, text.c_str(), "%a%a%a%a%a%a%a%b", 0));
  // With one "b" at the end the same pattern succeeds, but only once the last "%" has stretched
  // that far.
  text.back() = 'b';
  EXPECT_TRUE(MatchLikePattern(0, text.c_str(), "%a%a%a%a%a%a%a%b", 0));
}

TEST(WildcardTest, TableOfCases) {
  struct Case {
    const char* text;
    const char* pattern;
    bool sql;
    bool case_sensitive;
    const char* escape;
    bool expected;
  };
  // An empty escape means none, and "a\\%" is the three characters a, backslash and percent. In
  // the last row the star must give up on the first "ab", which is followed by "c", and take "abc"
  // before "abd" fits.
  const Case cases[] = {
      {"people.dat", "*.DAT", false, false, "", true},
      {"people.dat", "*.DAT", false, true, "", false},
      {"people.idx", "*.DAT", false, false, "", false},
      {"a?c", "a?c", false, false, "", true},     // "?" is ordinary
      {"abc", "a?c", false, false, "", false},
      {"", "*", false, false, "", true},
      {"", "**", false, false, "", true},
      {"", "", false, false, "", true},
      {"x", "", false, false, "", false},
      {"abc", "%", true, false, "", true},
      {"abc", "a_c", true, false, "", true},
      {"abc", "a*c", true, false, "", false},     // "*" is ordinary in SQL mode
      {"a*c", "a*c", true, false, "", true},
      {"a%", "a\\%", true, false, "\\", true},
      {"ab", "a\\%", true, false, "\\", false},
      {"ABC", "a%", true, false, "", true},
      {"abcabd", "*abd", false, false, "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchWildcard(c.text, c.pattern, c.sql, c.case_sensitive, c.escape), c.expected)
        << c.text << " ~ " << c.pattern;
}

TEST(WildcardTest, ManyStarsStayFast) {
  // 250 characters stay below the matcher's cut at 255, so the whole text takes part.
  std::string text(250, 'a');
  EXPECT_FALSE(MatchWildcard(text, "*a*a*a*a*a*a*a*a*a*a*b", false, true));
}

TEST(TextHelpersTest, LongStringRoutines) {
  EXPECT_EQ(PadLeftText("7", 3, '0'), "007");
  // A text already wider than the target is returned whole, not cut to the width.
  EXPECT_EQ(PadLeftText("1234", 3, '0'), "1234");
  EXPECT_EQ(RepeatText("ab", 3), "ababab");
  EXPECT_EQ(RepeatText("ab", 0), "");
  EXPECT_EQ(LeftText("abcdef", 2), "ab");
  EXPECT_EQ(RightText("abcdef", 2), "ef");
  EXPECT_EQ(RightText("ab", 5), "ab");
  // Positions count from 1, so starting at 2 gives "b" first; a start past the end gives an empty
  // text.
  EXPECT_EQ(MidText("abcdef", 2, 3), "bcd");
  EXPECT_EQ(MidText("abcdef", 9, 3), "");
  // TextPos finds the first occurrence and LastPosOf the last, here 3 and 5; 0 means not found,
  // which is also the answer for an empty search text.
  EXPECT_EQ(TextPos("cd", "abcdcd"), 3);
  EXPECT_EQ(TextPos("x", "abc"), 0);
  EXPECT_EQ(LastPosOf("cd", "abcdcd"), 5);
  EXPECT_EQ(LastPosOf("", "abc"), 0);
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
}

TEST(TextHelpersTest, SplittingKeepsInnerEmptyPieces) {
  std::string text = "a,b";
  std::string piece;
  SplitFirst(text, ",", piece);
  EXPECT_EQ(piece, "a");
  EXPECT_EQ(text, "b");
  // With no separator left the whole rest becomes the piece and text is emptied, which is how a
  // splitting loop can tell it is done.
  SplitFirst(text, ",", piece);
  EXPECT_EQ(piece, "b");
  EXPECT_EQ(text, "");

  rtl::TStringList list;
  // The empty piece between two separators is kept, but the trailing separator adds none, so there
  // are three entries and not four.
  SplitStringToList("a,,b,", ",", list);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(0), "a");
  EXPECT_EQ(list.Get(1), "");
  EXPECT_EQ(list.Get(2), "b");
  // The list still holds three entries from the previous call; the count of 0 shows that old
  // contents are dropped.
  SplitStringToList("", ",", list);
  EXPECT_EQ(list.Count(), 0);
}

TEST(TextHelpersTest, UndoubleQuotes) {
  struct Case {
    char quote;
    const char* text;
    const char* expected;
  };
  // A quote character halves only its own pairs, while a space halves pairs of both kinds. Pairs
  // are taken without overlap, so four quotes become two, and a single quote stays.
  const Case cases[] = {
      {'\'', "b''c", "b'c"},     {'\'', "b\"\"c", "b\"\"c"}, {'"', "b\"\"c", "b\"c"},
      {' ', "a''b\"\"c", "a'b\"c"}, {'\'', "''''", "''"},      {'\'', "'", "'"},
  };
  for (const Case& c : cases) EXPECT_EQ(UndoubleQuotes(c.quote, c.text), c.expected) << c.text;
}

TEST(TextHelpersTest, ZeroTerminatedRoutines) {
  char buf[64];
  // The buffer is refilled before each trim, and the result is read from the returned pointer.
  std::strcpy(buf, "xxabcxx");
  EXPECT_STREQ(StrTrimChar(buf, 'x'), "abc");
  std::strcpy(buf, "xxabc");
  EXPECT_STREQ(StrTrimLeftChar(buf, 'x'), "abc");
  std::strcpy(buf, "abcxx");
  EXPECT_STREQ(StrTrimRightChar(buf, 'x'), "abc");
  std::strcpy(buf, "xxxx");
  EXPECT_STREQ(StrTrimChar(buf, 'x'), "");
  StrCopyHead("abcdef", 3, buf);
  EXPECT_STREQ(buf, "abc");
  // A count beyond the text's length copies the whole text.
  StrCopyHead("ab", 5, buf);
  EXPECT_STREQ(buf, "ab");
  StrCopyTail("abcdef", 2, buf);
  EXPECT_STREQ(buf, "ef");
  StrCopyTail("ab", 9, buf);
  EXPECT_STREQ(buf, "ab");
  StrRepeat("ab", 3, buf);
  EXPECT_STREQ(buf, "ababab");
  // A count of 0 still leaves one copy here, whereas RepeatText gives an empty text.
  StrRepeat("ab", 0, buf);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(StrPosIndex("cd", "abcd"), 3);
  EXPECT_EQ(StrPosIndex("", "abcd"), 0);
  EXPECT_EQ(StrPosIndex("x", ""), 0);
  // Occurrences do not overlap: five letters hold two pairs, and the fifth is left over.
  EXPECT_EQ(StrCountOccurrences("aa", "aaaaa"), 2);
  EXPECT_EQ(StrCountOccurrences("", "aaa"), 0);
  // Two pairs are replaced by one letter each: 5 - 2 * 2 + 2 * 1 = 3, without the terminator.
  EXPECT_EQ(StrReplacedLength("aa", "b", "aaaaa"), 3u);
  EXPECT_EQ(StrReplacedLength("x", "yyy", "abc"), 3u);
  StrReplaceAll("aa", "b", "aaaaa", buf);
  EXPECT_STREQ(buf, "bba");
  // Replacing a text with itself must end, so inserted text is not searched again.
  StrReplaceAll("a", "a", "banana", buf);
  EXPECT_STREQ(buf, "banana");
  StrReplaceAll("an", "ANA", "banana", buf);
  // The predicted length has to match what was written, since a caller can size its buffer by it:
  // 6 - 2 * 2 + 2 * 3 = 8.
  EXPECT_EQ(std::strlen(buf), StrReplacedLength("an", "ANA", "banana"));
  EXPECT_STREQ(buf, "bANAANAa");
}

TEST(FileNameTest, Extensions) {
  EXPECT_EQ(RemoveFileExtension("people.dat"), "people");
  // Extensions compare without regard to case; one that does not match leaves the name alone.
  EXPECT_EQ(RemoveFileExtension("people.dat", ".DAT"), "people");
  EXPECT_EQ(RemoveFileExtension("people.dat", ".idx"), "people.dat");
  // The dot belongs to a directory, because a backslash follows it, so there is no extension to
  // remove.
  EXPECT_EQ(RemoveFileExtension("dir.x\\people"), "dir.x\\people");
  EXPECT_EQ(ForceFileExtension(" people.dat ", ".dat", ".bak"), "people.bak");
  // ".txt" is not the extension to be replaced, so the new one is appended after it.
  EXPECT_EQ(ForceFileExtension("people.txt", ".dat", ".bak"), "people.txt.bak");
  EXPECT_EQ(ForceFileExtension("people", ".dat", ".bak"), "people.bak");
  EXPECT_EQ(ExtractBareFileName("c:\\data\\people.dat", ".dat"), "people");
  // The drive colon ends the path just as a backslash does, and with no extension given whichever
  // is there is removed.
  EXPECT_EQ(ExtractBareFileName("c:people.dat"), "people");
  EXPECT_EQ(ForwardSlashesToBackslashes("a/b/c"), "a\\b\\c");
}

TEST(FileNameTest, Backslashes) {
  EXPECT_EQ(AddTrailingBackslash(" c:\\data "), "c:\\data\\");
  EXPECT_EQ(AddTrailingBackslash("c:\\data\\"), "c:\\data\\");
  // An empty path stays empty; a lone backslash would turn it into the root directory.
  EXPECT_EQ(AddTrailingBackslash(""), "");
  // The Remove functions take off one backslash, the Strip functions all of them at that end;
  // inner ones stay.
  EXPECT_EQ(RemoveTrailingBackslash("a\\\\"), "a\\");
  EXPECT_EQ(RemoveLeadingBackslash("\\\\a"), "\\a");
  EXPECT_EQ(StripTrailingBackslashes("\\a\\\\"), "\\a");
  EXPECT_EQ(StripLeadingBackslashes("\\\\a\\"), "a\\");
  EXPECT_EQ(StripBackslashes(" \\\\a\\b\\\\ "), "a\\b");
  EXPECT_EQ(StripBackslashes("\\\\"), "");
  EXPECT_TRUE(IsPathSpecified("c:people"));
  EXPECT_TRUE(IsPathSpecified("data\\people"));
  EXPECT_FALSE(IsPathSpecified("people.dat"));
  // Case and surrounding backslashes do not matter, but the rest must be the whole name, so
  // "Memory2" is refused.
  EXPECT_TRUE(IsMemoryDatabaseName("\\memory\\"));
  EXPECT_TRUE(IsMemoryDatabaseName("Memory"));
  EXPECT_FALSE(IsMemoryDatabaseName("Memory2"));
}

TEST(SqlNamesTest, PlanWordsAndTypeTexts) {
  EXPECT_EQ(OptimizationLevelName(1), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(OptimizationLevelName(3), "");
  EXPECT_EQ(JoinTypeName(2), "LEFT OUTER JOIN");
  EXPECT_EQ(SetOperationName(6), "EXCEPT ALL");
  EXPECT_EQ(SetOperationName(0), "");
  struct Case {
    int type, sub, size, scale;
    const char* text;
  };
  // The columns are type code, subtype, size and scale. Size 31 gives VARCHAR(30) but size 16
  // gives BYTES(16), as only strings give up a byte to the terminator. The last row uses a type
  // code with no name.
  const Case cases[] = {
      {1, 0, 31, 0, "VARCHAR(30)"}, {1, 31, 11, 0, "CHAR(10)"}, {1, 32, 21, 0, "WIDECHAR(20)"},
      {1, 50, 39, 0, "GUID"},       {2, 0, 0, 0, "DATE"},       {3, 22, 0, 0, "MEMO"},
      {3, 26, 0, 0, "GRAPHIC"},     {3, 0, 0, 0, "BLOB"},       {4, 0, 0, 0, "BOOLEAN"},
      {5, 0, 0, 0, "SMALLINT"},     {6, 29, 0, 0, "AUTOINC"},   {6, 0, 0, 0, "INTEGER"},
      {7, 21, 0, 0, "MONEY"},       {7, 0, 0, 0, "FLOAT"},      {8, 0, 0, 2, "DECIMAL(0,2)"},
      {9, 0, 16, 0, "BYTES(16)"},   {10, 0, 0, 0, "TIME"},      {11, 0, 0, 0, "TIMESTAMP"},
      {12, 0, 0, 0, "WORD"},        {15, 0, 8, 0, "VARBYTES(8)"}, {18, 0, 0, 0, "LARGEINT"},
      {13, 0, 0, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DataTypeToSQLTypeText(static_cast<std::uint8_t>(c.type), static_cast<std::uint8_t>(c.sub),
                                    static_cast<std::uint16_t>(c.size), static_cast<std::uint8_t>(c.scale)),
              c.text);
}

TEST(ByteSetsTest, BitsSetsAndCounter) {
  std::int32_t v = 0;
  SetBitState(v, 3, true);
  // Bit numbers wrap at 32, so 35 sets bit 3 and, further down, 63 reads bit 31.
  SetBitState(v, 35, true);  // bit 3 again
  SetBitState(v, 31, true);
  EXPECT_TRUE(IsBitSet(v, 3));
  EXPECT_TRUE(IsBitSet(v, 31));
  EXPECT_TRUE(IsBitSet(v, 63));
  EXPECT_FALSE(IsBitSet(v, 4));
  // Bit 3 was set twice, yet one clearing is enough because no count is kept.
  SetBitState(v, 3, false);
  EXPECT_FALSE(IsBitSet(v, 3));

  // The explicit length of 5 carries the zero byte and the final "a" into the string; built from
  // the bare literal it would end after "cab".
  TCharSet set = StringToByteSet(std::string("cab\0a", 5));
  EXPECT_TRUE(set.Contains(0));
  EXPECT_EQ(ByteSetToString(set), "abc");  // member 0 never written
  // Members come out in ascending unsigned order, whatever order they went in, so 0x01 precedes
  // 0xFF.
  EXPECT_EQ(ByteSetToString(StringToByteSet("\xFF\x01")), "\x01\xFF");

  EXPECT_EQ(IncrementWrapping(1), 2);
  // The largest 32-bit value wraps to 1, so this step yields neither 0 nor a negative number.
  EXPECT_EQ(IncrementWrapping(2147483647), 1);
}

}  // namespace
}  // namespace tarn

#include "db/engine/core/heap_block.h"

namespace tarn {
namespace {

TEST(HeapBlockTest, FreeMemAndNilClearsThePointerOnce) {
  char* block = static_cast<char*>(std::malloc(16));
  ASSERT_NE(block, nullptr);
  // The call changes the caller's own variable, which is what makes the repeated call below
  // harmless.
  FreeMemAndNil(block);
  EXPECT_EQ(block, nullptr);
  FreeMemAndNil(block);  // nothing to free
  EXPECT_EQ(block, nullptr);
}

}  // namespace
}  // namespace tarn
