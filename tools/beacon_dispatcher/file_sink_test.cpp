/*
 * Checks how destination options become file rules, how dates enter file names, and what ends up
 * on disk after rotation, along with the layout of log lines. Most sink tests write into a scratch
 * folder and read the files back, so they judge the outcome rather than the steps taken. The
 * sample messages carry a fixed date and time, which makes names and stamps predictable.
 */
#include "tools/beacon_dispatcher/file_sink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "logging/destination.h"
#include "platform/rtl/datetime.h"
#include "tools/beacon_dispatcher/log_line.h"
#include "platform/rtl/scratch_folder.h"

namespace beacon {
namespace {

// Computed with the same rtl calendar that the code under test uses for decoding.
const std::uint32_t k12Dec2026 =
    static_cast<std::uint32_t>(rtl::DateTimeToTimeStamp(rtl::EncodeDate(2026, 12, 12)).Date);

using rtl::test_support::ScratchFolder;

std::string Read(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& name) { return std::filesystem::exists(name); }

// Covers the conversions as well as the copying: backslashes become slashes and 2 kilobytes become
// 2048 bytes.
TEST(FileRules, FromDestination) {
  TBeaconDestination d(nullptr);
  d.SetDestinationString("File[Path=C:\\logs\\app.log;MaxSize=2;MaxParts=3;LogByDate=true;LogByDateFormat=yyyy-mm]");
  const TFileRules rules = FileRulesOf(d.LogFile());
  EXPECT_EQ(rules.path, "C:/logs/app.log");
  EXPECT_EQ(rules.max_size_bytes, 2048);
  EXPECT_EQ(rules.max_parts, 3);
  EXPECT_TRUE(rules.by_date);
  EXPECT_EQ(rules.date_format, "yyyy-mm");
}

TEST(FileRules, DatedNames) {
  struct Case {
    std::string path;
    std::string format;
    std::string dated;
  };
  // The less obvious rows: without an extension the date goes last, a dot in a folder name does
  // not count, and of two dots in the name the last one starts the extension.
  const Case cases[] = {
      {"/l/app.log", "yyyymmdd", "/l/app_20261212.log"},
      {"/l/app.log", "YYYY-MM-DD", "/l/app_2026-12-12.log"},
      {"/l/app", "yymmdd", "/l/app_261212"},
      {"/l.d/app", "dd.mm", "/l.d/app_12.12"},
      {"/l/app.old.log", "yyyy", "/l/app.old_2026.log"},
  };
  for (const Case& c : cases) {
    TFileRules rules;
    rules.path = c.path;
    rules.by_date = true;
    rules.date_format = c.format;
    EXPECT_EQ(DatedFileName(rules, k12Dec2026), c.dated);
    // With by_date off the format is still set but must have no effect.
    rules.by_date = false;
    EXPECT_EQ(DatedFileName(rules, k12Dec2026), c.path);
  }
}

TBeaconMessage Message(const std::string& text) {
  TBeaconMessage m;
  m.Text = text;
  m.Date = k12Dec2026;
  // 3600000 + 2 * 60000 + 3 * 1000 + 4 milliseconds.
  m.Time = 3723004;  // 01:02:03.004
  m.AppName = "app";
  m.ThreadName = "7";
  m.Category = "cat";
  return m;
}

TEST(FileSink, AppendsCreatesFoldersAndRotatesBySize) {
  ScratchFolder temp;
  TFileRules rules;
  rules.path = temp.Path() + "deep/er/app.log";
  rules.max_size_bytes = 100;
  rules.max_parts = 2;
  TFileSink sink(rules);
  const std::string line(40, 'a');  // 40 bytes a line: two fit, the third rotates
  for (int i = 0; i < 7; ++i) {
    std::string l = line;
    // The first character numbers the line, so the checks below can tell which lines a file begins
    // with.
    l[0] = static_cast<char>('0' + i);
    ASSERT_TRUE(sink.Write(Message("x"), l));
  }
  // Lines 0..6 in files of two lines: [0,1] [2,3] [4,5] [6]; two parts kept.
  EXPECT_EQ(Read(rules.path).substr(0, 1), "6");
  EXPECT_EQ(Read(rules.path).size(), 40u);
  EXPECT_EQ(Read(rules.path + ".1").substr(0, 1), "4");
  EXPECT_EQ(Read(rules.path + ".1").size(), 80u);
  EXPECT_EQ(Read(rules.path + ".2").substr(0, 1), "2");
  EXPECT_FALSE(Exists(rules.path + ".3"));
}

TEST(FileSink, WithoutPartsTheFileStartsAnew) {
  ScratchFolder temp;
  TFileRules rules;
  rules.path = temp.Path() + "app.log";
  // max_parts stays 0, so the second line, which would make 60 bytes, empties the file instead of
  // moving it to ".1".
  rules.max_size_bytes = 50;
  TFileSink sink(rules);
  ASSERT_TRUE(sink.Write(Message("x"), std::string(30, 'a')));
  ASSERT_TRUE(sink.Write(Message("x"), std::string(30, 'b')));
  EXPECT_EQ(Read(rules.path), std::string(30, 'b'));
  EXPECT_FALSE(Exists(rules.path + ".1"));
  // A single line larger than the limit still goes into an empty file.
  TFileRules big = rules;
  big.path = temp.Path() + "big.log";
  TFileSink big_sink(big);
  // 80 bytes exceed the limit of 50, but there is no file yet and so nothing to rotate.
  ASSERT_TRUE(big_sink.Write(Message("x"), std::string(80, 'c')));
  EXPECT_EQ(Read(big.path).size(), 80u);
}

TEST(FileSink, ByDateUsesTheMessageDate) {
  ScratchFolder temp;
  TFileRules rules;
  rules.path = temp.Path() + "app.log";
  rules.by_date = true;
  TFileSink sink(rules);
  TBeaconMessage m = Message("x");
  ASSERT_TRUE(sink.Write(m, "one\n"));
  // The next day must open a second file and leave the first as it was; the name follows the
  // message, not the clock.
  m.Date += 1;
  ASSERT_TRUE(sink.Write(m, "two\n"));
  EXPECT_EQ(Read(temp.Path() + "app_20261212.log"), "one\n");
  EXPECT_EQ(Read(temp.Path() + "app_20261213.log"), "two\n");
}

TEST(FileSink, UnwritablePathFails) {
  TFileRules rules;
  // Folders cannot be created under /proc, so opening the file fails whatever the user's rights.
  rules.path = "/proc/beacon-no-such-dir/app.log";
  TFileSink sink(rules);
  EXPECT_FALSE(sink.Write(Message("x"), "line\n"));
  // Default rules have an empty path, which Write refuses before touching the disk.
  TFileSink empty{TFileRules{}};
  EXPECT_FALSE(empty.Write(Message("x"), "line\n"));
}

TEST(LogLine, Layout) {
  TBeaconMessage m = Message("Result = 'x'\tend");
  // The tab inside the text is shown as "[TAB]", so it does not add a column.
  EXPECT_EQ(FormatLogLine(m), "2026-12-12 01:02:03.004\tapp\t7\tcat\tInfo\tResult = 'x'[TAB]end\n");
  m.MsgType = 2;
  // Mixes both kinds of line break; "\r\n" must count as one and not leave an empty line.
  m.Details = "first\r\nsecond\nthird";
  EXPECT_EQ(FormatLogLine(m),
            "2026-12-12 01:02:03.004\tapp\t7\tcat\tError\tResult = 'x'[TAB]end\n"
            "\tfirst\n\tsecond\n\tthird\n");
  m.TypeName = "TForm";
  m.Details = "";
  // The type name takes precedence, so "TForm" appears whatever the number is.
  m.MsgType = 77;
  // The stamp takes 23 characters and its tab one, so 24 is where the application name starts.
  EXPECT_EQ(FormatLogLine(m).substr(24), "app\t7\tcat\tTForm\tResult = 'x'[TAB]end\n");
  EXPECT_EQ(FormatStamp(0, 0), "0000-00-00 00:00:00.000");
  // The last millisecond of a day, on the first day that is decoded.
  EXPECT_EQ(FormatStamp(1, 86399999), "0001-01-01 23:59:59.999");
}

}  // namespace
}  // namespace beacon
