/*
 * Checks the wildcard matcher on a table of names, then searches scratch folders whose files
 * differ in case, attributes and type. Expected lists are compared as a whole, so order, missing
 * names and extra names are all covered.
 */
#include "platform/os/file_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/os/test_support.h"
#include "platform/rtl/strings.h"

namespace os {
namespace {

using test_support::ScratchFolder;
using test_support::WriteText;

TEST(FileSearchTest, WildcardMatching) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"Customer.dat", "*.dat", true},  {"customer.DAT", "*.dat", true},
      {"customer.idx", "*.dat", false}, {"customer.dat", "cust*", true},
      {"customer.dat", "*", true},      {"noext", "*.*", true},
      {"a.dat", "?.dat", true},         {"ab.dat", "?.dat", false},
      {"abc", "a*c", true},             {"abcbc", "a*bc", true},
      {"abcbd", "a*bc", false},         {"", "*", true},
      {"\xC9T\xC9.dat", "\xE9t\xE9*", true},  // É matches é
      {"x.dat.bak", "*.dat", false},
  };
  // The trace names the failing pair, as all cases share one EXPECT line.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
    EXPECT_EQ(MatchFileWildcard(c.name, c.pattern), c.match);
  }
}

TEST(FileSearchTest, FindsFilesInNameOrder) {
  ScratchFolder folder;
  // The files are written out of name order, so a sorted result cannot come from the order of
  // creation.
  WriteText(folder / "b.dat", "12345");
  WriteText(folder / "A.dat", "1");
  WriteText(folder / "c.idx", "");
  WriteText(folder / ".hidden.dat", "");
  WriteText(folder / "ro.dat", "");
  ::chmod((folder / "ro.dat").c_str(), 0444);
  std::filesystem::create_directory(folder / "dir.dat");

  TSearchRec rec;
  std::vector<std::string> names;
  // With a mask of 0 the hidden file, the read-only file and the folder are left out, though all
  // three match the pattern.
  for (int r = FindFirst(folder.Path() + "*.DAT", 0, rec); r == 0; r = FindNext(rec)) {
    names.push_back(rec.Name);
    if (rec.Name == "b.dat") {
      EXPECT_EQ(rec.Size, 5);
      EXPECT_NE(rec.Time, 0);
    }
  }
  FindClose(rec);
  EXPECT_EQ(names, (std::vector<std::string>{"A.dat", "b.dat"}));

  std::vector<std::string> all;
  ListFiles(all, folder.Path() + "*.dat", true);
  // "." sorts before the letters, so the hidden file comes first.
  EXPECT_EQ(all, (std::vector<std::string>{".hidden.dat", "A.dat", "b.dat", "ro.dat"}));
  ListFiles(all, folder.Path() + "*.dat", false);
  EXPECT_EQ(all, (std::vector<std::string>{".hidden", "A", "b", "ro"}));
  rtl::TStringList strings;
  // The old entry must be gone afterwards; a count of 4 shows that the list was cleared.
  strings.Add("stale");
  ListFiles(strings, folder.Path() + "*.DAT", false);
  ASSERT_EQ(strings.Count(), 4);
  EXPECT_EQ(strings.Get(1), "A");
  EXPECT_EQ(strings.Get(3), "ro");

  names.clear();
  for (int r = FindFirst(folder.Path() + "*", faDirectory, rec); r == 0; r = FindNext(rec)) {
    // faDirectory adds folders to the files and does not replace them, so the loop picks the
    // folders out.
    if (rec.Attr & faDirectory) names.push_back(rec.Name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"dir.dat"}));
}

TEST(FileSearchTest, MissingFolderOrNoMatch) {
  ScratchFolder folder;
  TSearchRec rec;
  // A folder that cannot be opened and a search without matches both give a nonzero result, so a
  // caller's loop simply does not start.
  EXPECT_NE(FindFirst(folder.Path() + "none/*.dat", 0, rec), 0);
  EXPECT_NE(FindFirst(folder.Path() + "*.dat", 0, rec), 0);
  std::vector<std::string> list{"stale"};
  ListFiles(list, folder.Path() + "*.dat", true);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace os
