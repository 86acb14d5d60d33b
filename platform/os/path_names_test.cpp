#include "platform/os/path_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/test_support.h"

namespace os {
namespace {

using test_support::ScratchFolder;
using test_support::WriteText;

TEST(PathNamesTest, SlashesAndParts) {
  EXPECT_EQ(OSPathName("C:\\data\\t.dat"), "C:/data/t.dat");
  EXPECT_EQ(ExtractFolder("/a/b/c.dat"), "/a/b/");
  EXPECT_EQ(ExtractName("/a/b/c.dat"), "c.dat");
  EXPECT_EQ(ExtractFolder("c.dat"), "");
  EXPECT_EQ(ExtractName("c.dat"), "c.dat");
}

TEST(PathNamesTest, ResolvesEachComponentWithoutRegardToCase) {
  ScratchFolder folder;
  std::filesystem::create_directories(folder / "Larkspan/Data");
  WriteText(folder / "Larkspan/Data/AddressBook.dat", "");
  const std::string base = folder.Path();
  EXPECT_EQ(ResolveFileName(base + "LARKSPAN\\data\\addressbook.DAT"),
            base + "Larkspan/Data/AddressBook.dat");
  // A missing file keeps its spelling in the resolved folder.
  EXPECT_EQ(ResolveFileName(base + "larkspan/DATA/New.dat"), base + "Larkspan/Data/New.dat");
  // A missing folder keeps the rest as given.
  EXPECT_EQ(ResolveFileName(base + "none/Sub/x.dat"), base + "none/Sub/x.dat");
  // The exact spelling wins over case variants.
  WriteText(folder / "Larkspan/Data/addressbook.dat", "");
  EXPECT_EQ(ResolveFileName(base + "Larkspan/Data/addressbook.dat"),
            base + "Larkspan/Data/addressbook.dat");
  EXPECT_EQ(ResolveFileName(base + "Larkspan/Data/ADDRESSBOOK.dat"),
            base + "Larkspan/Data/AddressBook.dat");  // the smaller in byte order
  EXPECT_EQ(ResolveFileName(""), "");
}

}  // namespace
}  // namespace os
