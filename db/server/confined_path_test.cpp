#include "db/server/confined_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

// A folder "db" with a file, a subfolder, and links: one to a file inside,
// one to the folder beside it, one to a file that does not exist.
TEST(PathInsideFolder, AcceptsOnlyNamesWhoseRealPathIsInside) {
  rtl::test_support::ScratchFolder scratch;
  const fs::path root = fs::canonical(scratch.Path()) / "db";
  fs::create_directories(root / "sub");
  fs::create_directories(root.parent_path() / "beside");
  std::ofstream(root / "Data.txt") << "x";
  fs::create_symlink(root / "Data.txt", root / "inner_link.txt");
  fs::create_directory_symlink(root.parent_path() / "beside", root / "beside_link");
  fs::create_symlink(root / "nothing.txt", root / "dangling.txt");
  const struct {
    const char* Name;
    const char* Inside;  // the path answered, relative to the folder; nullptr: refused
  } cases[] = {
      {"new.txt", "new.txt"},
      {"sub/new.txt", "sub/new.txt"},
      {"sub\\new.txt", "sub/new.txt"},
      {"data.TXT", "Data.txt"},
      {"inner_link.txt", "Data.txt"},
      {"missing/new.txt", "missing/new.txt"},
      {"", nullptr},
      {".", nullptr},
      {"/etc/passwd", nullptr},
      {"c:new.txt", nullptr},
      {"../new.txt", nullptr},
      {"sub/../new.txt", nullptr},
      {"..\\new.txt", nullptr},
      {"beside_link/new.txt", nullptr},
      {"BESIDE_LINK/new.txt", nullptr},
      {"dangling.txt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<std::string> path = PathInsideFolder(root.string() + "/", c.Name);
    if (c.Inside == nullptr) {
      EXPECT_FALSE(path.has_value()) << *path;
    } else {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(*path, (root / c.Inside).string());
    }
  }
  EXPECT_FALSE(PathInsideFolder((root / "absent/").string(), "new.txt").has_value()) << "no folder, no file";
}

}  // namespace
}  // namespace tarn
