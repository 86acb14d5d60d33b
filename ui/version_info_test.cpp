/*
 * Tests the version strings with real files, because a resource is found only for an existing
 * regular file whose name is in the compiled-in table. ProgramCopy creates a file of a chosen name
 * in a scratch folder. The cases then read it directly or through the loading sequence, and also
 * try paths and indexes that must fail.
 */
#include "ui/version_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/exception.h"
#include "ui/program_info.h"
#include "platform/rtl/scratch_folder.h"

namespace ui {
namespace {

class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& name) {
    path_ = folder_ / name;
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test uses it. Its content is arbitrary, as the lookup checks only the file type and name.
    std::ofstream(path_) << "binary";
  }
  const std::string& Path() const { return path_; }

 private:
  rtl::test_support::ScratchFolder folder_;
  std::string path_;
};

TEST(VersionInfo, ProgramResourceGivesItsStrings) {
  ProgramCopy program("ferrovane");
  TVnVersionInfo info(nullptr);
  info.SetFilePath(program.Path());
  ASSERT_TRUE(info.Available());
  // The table has no Comments entry, so that value is expected to be empty while the resource is
  // available.
  struct Case {
    TVnVersionInfoKind kind;
    const char* value;
  } cases[] = {{vikFileVersion, "1.0.0.0"},     {vikProductVersion, "1.0.0.0"},
               {vikProductName, "Ferrovane"},   {vikOriginalFilename, "ferrovane"},
               {vikComments, ""}};
  for (const Case& c : cases) EXPECT_EQ(info.VersionStringOf(c.kind), c.value) << c.kind;
  EXPECT_EQ(info.VersionString(2), "1.0.0.0");
}

TEST(VersionInfo, FilesWithoutResourceAreNotAvailable) {
  ProgramCopy other("not-the-program");
  for (const std::string& path : {other.Path(), other.Path() + ".missing", std::string()}) {
    TVnVersionInfo info(nullptr);
    info.SetFilePath(path);
    if (path.empty()) info.SetFilePath("");  // the test program itself
    EXPECT_FALSE(info.Available()) << path;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(info.VersionString(i), "Value Not Available") << i;
  }
}

TEST(VersionInfo, IndexOutsideTheTenRaisesListError) {
  TVnVersionInfo info(nullptr);
  // The nearest indexes on either side of the valid range 0 to 9.
  for (int index : {-1, 10}) {
    try {
      info.VersionString(index);
      FAIL() << index;
    } catch (const rtl::EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

TEST(VersionInfo, EmptyPathIsTheProgramFile) {
  TVnVersionInfo info(nullptr);
  EXPECT_EQ(info.FilePath(), ProgramFileName());
  EXPECT_FALSE(info.FilePath().empty());
}

TEST(VersionInfo, PathChangesWhileLoadingWaitForLoaded) {
  ProgramCopy program("ferrovane");
  TVnVersionInfo info(nullptr);
  info.BeginLoading();
  info.SetFilePath(program.Path());
  // SetFilePath only stored the path; this state still comes from the read in the constructor.
  EXPECT_FALSE(info.Available());
  info.Loaded();
  EXPECT_TRUE(info.Available());
  EXPECT_EQ(info.VersionString(2), "1.0.0.0");
}

}  // namespace
}  // namespace ui
