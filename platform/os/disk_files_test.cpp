/*
 * Runs the disk file calls on real files in a scratch folder and checks both the answer and the
 * error it leaves. Each test makes its own folder, so none depends on another. MapLastOSError is
 * read straight after the call that failed, as the error is kept per thread and a later failure
 * may replace it. The held-file tests open the file first, in this process or a child, and run
 * once with a shared and once with an exclusive lock.
 */
#include "platform/os/disk_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/os/os_error.h"
#include "platform/os/os_file.h"
#include "platform/os/test_forked_peer.h"
#include "platform/os/test_support.h"

namespace os {
namespace {

using test_support::ReadText;
using test_support::RunInChild;
using test_support::ScratchFolder;
using test_support::TForkedPeer;
using test_support::WriteText;

TEST(DiskFilesTest, ReadOnlyAttribute) {
  ScratchFolder folder;
  const std::string name = folder / "a.dat";
  WriteText(name, "x");
  EXPECT_EQ(GetReadOnlyAttribute(name), 0);
  // The mode is changed by chmod and not by SetReadOnlyAttribute, so the reader is checked on its
  // own before the two are used together.
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  EXPECT_EQ(GetReadOnlyAttribute(name), 1);
  // The file on disk is a.dat; the upper-case name must find the same file.
  EXPECT_EQ(GetReadOnlyAttribute(folder.Path() + "A.DAT"), 1);
  ASSERT_TRUE(SetReadOnlyAttribute(name, false));
  EXPECT_EQ(GetReadOnlyAttribute(name), 0);
  ASSERT_TRUE(SetReadOnlyAttribute(name, true));
  EXPECT_EQ(GetReadOnlyAttribute(name), 1);
  EXPECT_FALSE(SetReadOnlyAttribute(folder / "missing.dat", true));
  // Clears the error of the failed SetReadOnlyAttribute above, so that the ENOENT checked below
  // can only come from GetReadOnlyAttribute.
  SetLastOSError(0);
  EXPECT_EQ(GetReadOnlyAttribute(folder / "missing.dat"), 255);
  EXPECT_EQ(GetLastOSError(), ENOENT);
}

TEST(DiskFilesTest, ExistsIsFalseForFoldersAndMissingNames) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "sub");
  WriteText(folder / "File.Dat", "x");
  EXPECT_TRUE(FileExistsOnDisk(folder / "File.Dat"));
  EXPECT_TRUE(FileExistsOnDisk(folder / "FILE.DAT"));
  EXPECT_FALSE(FileExistsOnDisk(folder / "sub"));
  EXPECT_FALSE(FileExistsOnDisk(folder / "none.dat"));
  // A folder answers -1 just like a missing name, so -1 alone does not tell that nothing is there.
  EXPECT_EQ(GetFileDosTime(folder / "sub"), -1);
  EXPECT_EQ(GetFileDosTime(folder / "none.dat"), -1);
}

TEST(DiskFilesTest, DosTimeOfAKnownModificationTime) {
  ScratchFolder folder;
  const std::string name = folder / "t.dat";
  WriteText(name, "x");
  // 2021-03-04 05:06:08 local time.
  struct tm local {};
  // tm_year counts from 1900 and tm_mon from 0, so 121 and 2 stand for March 2021.
  local.tm_year = 121;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 5;
  local.tm_min = 6;
  local.tm_sec = 8;
  // With -1, mktime works out itself whether daylight saving time holds on that date, so the local
  // hour stays 5 in the zone of the machine.
  local.tm_isdst = -1;
  const time_t when = ::mktime(&local);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  // The date holds the years since 1980 from bit 9, the month from bit 5 and the day: 2021 gives
  // 41. The time holds the hour from bit 11, the minute from bit 5 and the seconds halved, so 8
  // seconds become 4.
  const uint32_t expected = ((41u << 9 | 3u << 5 | 4u) << 16) | (5u << 11 | 6u << 5 | 4u);
  EXPECT_EQ(static_cast<uint32_t>(GetFileDosTime(name)), expected);
  // A time before 1980 cannot be a DOS time, but the file still exists.
  struct timespec old[2] = {{86400 * 365, 0}, {86400 * 365, 0}};
  // 365 days after the start of 1970 is 1 January 1971 UTC, before 1980 in every time zone.
  ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), old, 0), 0);
  EXPECT_EQ(GetFileDosTime(name), -1);
  EXPECT_TRUE(FileExistsOnDisk(name));
}

TEST(DiskFilesTest, DeleteAndRenameOfFreeFiles) {
  ScratchFolder folder;
  WriteText(folder / "a.dat", "a");
  WriteText(folder / "b.dat", "b");
  // The source is named in another case than on disk, while the new name is taken over as written.
  EXPECT_TRUE(RenameDiskFile(folder / "A.DAT", folder / "c.dat"));
  EXPECT_EQ(ReadText(folder / "c.dat"), "a");
  EXPECT_FALSE(FileExistsOnDisk(folder / "a.dat"));
  // Never replaces an existing target, whatever its case.
  EXPECT_FALSE(RenameDiskFile(folder / "c.dat", folder / "B.DAT"));
  // An existing target gives the same engine code, 11013, as a held or read-only file.
  EXPECT_EQ(MapLastOSError(), 11013);
  EXPECT_EQ(ReadText(folder / "b.dat"), "b");
  // A change of case of the same file is allowed.
  EXPECT_TRUE(RenameDiskFile(folder / "c.dat", folder / "C.dat"));
  EXPECT_EQ(ReadText(folder / "C.dat"), "a");
  EXPECT_TRUE(DeleteDiskFile(folder.Path() + "c.DAT"));
  EXPECT_FALSE(FileExistsOnDisk(folder / "C.dat"));
  // The second delete finds nothing and gives 11010, the code for a missing name.
  EXPECT_FALSE(DeleteDiskFile(folder / "c.dat"));
  EXPECT_EQ(MapLastOSError(), 11010);
  EXPECT_FALSE(RenameDiskFile(folder / "nothing.dat", folder / "x.dat"));
  EXPECT_EQ(MapLastOSError(), 11010);
}

TEST(DiskFilesTest, DeleteRefusesReadOnlyFilesAndFolders) {
  ScratchFolder folder;
  const std::string name = folder / "ro.dat";
  WriteText(name, "keep");
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  // unlink goes by the permissions of the folder, not by the mode of the file, so the refusal has
  // to come from a check in DeleteDiskFile.
  EXPECT_FALSE(DeleteDiskFile(name));
  EXPECT_EQ(MapLastOSError(), 11013);
  EXPECT_EQ(ReadText(name), "keep");
  std::filesystem::create_directory(folder / "sub");
  EXPECT_FALSE(DeleteDiskFile(folder / "sub"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "sub"));
}

// Handing the release of a deleted file's space to a thread of its own
// changes nothing the caller sees: the name is gone on return (a new file
// can take it at once) and the same files are refused.
TEST(DiskFilesTest, ASpaceReleaseInBackgroundDeletesAndRefusesAsADeleteAtOnce) {
  // The folder is made inside the loop, so both modes start from the same empty state.
  for (const TSpaceRelease release : {TSpaceRelease::AtOnce, TSpaceRelease::InBackground}) {
    SCOPED_TRACE(release == TSpaceRelease::AtOnce ? "at once" : "in background");
    ScratchFolder folder;
    const std::string plain = folder / "plain.dat";
    WriteText(plain, std::string(1 << 20, 'x'));
    EXPECT_TRUE(DeleteDiskFile(plain, release));
    EXPECT_FALSE(FileExistsOnDisk(plain));
    // The name is reused at once, when the old file's space may not have been released yet; the
    // new file must keep its own contents.
    WriteText(plain, "new");
    EXPECT_EQ(ReadText(plain), "new");
    const std::string held = folder / "held.dat";
    WriteText(held, "precious");
    {
      // The third argument asks for an exclusive lock; false shows that a shared one is enough to
      // block the delete. The handle closes at the end of the inner block.
      TOSFileHandle holder = OpenOSFile(held, false, false, false, false);
      ASSERT_TRUE(holder);
      EXPECT_FALSE(DeleteDiskFile(held, release));
      EXPECT_EQ(MapLastOSError(), 11013);
    }
    EXPECT_EQ(ReadText(held), "precious");
    const std::string read_only = folder / "ro.dat";
    WriteText(read_only, "keep");
    ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
    EXPECT_FALSE(DeleteDiskFile(read_only, release));
    EXPECT_EQ(MapLastOSError(), 11013);
    EXPECT_EQ(ReadText(read_only), "keep");
    EXPECT_FALSE(DeleteDiskFile(folder / "missing.dat", release));
    EXPECT_EQ(MapLastOSError(), 11010);
  }
}

TEST(DiskFilesTest, SyncFolderSyncsFoldersOnly) {
  ScratchFolder folder;
  WriteText(folder / "f.dat", "x");
  EXPECT_TRUE(SyncFolder(folder.Path()));
  EXPECT_FALSE(SyncFolder(folder / "f.dat"));  // a file is no folder
  // A file given as a folder is reported as not found, the same code as for a missing folder.
  EXPECT_EQ(MapLastOSError(), 11010);
  EXPECT_FALSE(SyncFolder(folder / "missing"));
  EXPECT_EQ(MapLastOSError(), 11010);
}

// Across file systems a rename copies and removes; it still never replaces.
TEST(DiskFilesTest, RenameAcrossFileSystems) {
  ScratchFolder folder;
  struct stat here, shm;
  // Only a differing st_dev forces the copy; on one file system a plain rename would do and the
  // test would prove nothing.
  if (::stat(folder.Path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system to move to";
  }
  // The target lies outside the scratch folder, so the test unlinks it itself at the end. The
  // process id keeps runs at the same time apart.
  const std::string target = "/dev/shm/ferrovane-os-move-" + std::to_string(::getpid()) + ".dat";
  WriteText(folder / "m.dat", "moved bytes");
  ::chmod((folder / "m.dat").c_str(), 0640);
  ASSERT_TRUE(RenameDiskFile(folder / "m.dat", target));
  EXPECT_FALSE(FileExistsOnDisk(folder / "m.dat"));
  EXPECT_EQ(ReadText(target), "moved bytes");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // A new file made with 0666 under the common umask 022 would have 0644, so 0640 shows that the
  // permission bits were copied.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  WriteText(folder / "n.dat", "other");
  // The target is still there from the first move; both files must come out of the refusal
  // unchanged.
  EXPECT_FALSE(RenameDiskFile(folder / "n.dat", target));
  EXPECT_EQ(ReadText(target), "moved bytes");
  EXPECT_EQ(ReadText(folder / "n.dat"), "other");
  ::unlink(target.c_str());
}

TEST(DiskFilesTest, RenameMovesFolders) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "old");
  WriteText(folder / "old/x.dat", "x");
  EXPECT_TRUE(RenameDiskFile(folder / "old", folder / "new"));
  EXPECT_EQ(ReadText(folder / "new/x.dat"), "x");
}

// A file that another opener holds (shared or exclusive, here or in another
// process) is neither deleted nor renamed, and stays intact.
class HeldFileTest : public ::testing::TestWithParam<bool> {};

TEST_P(HeldFileTest, DeleteAndRenameAreRefused) {
  const bool exclusive = GetParam();
  ScratchFolder folder;
  const std::string name = folder / "held.dat";
  WriteText(name, "precious");
  TOSFileHandle holder = OpenOSFile(name, false, exclusive, false, false);
  ASSERT_TRUE(holder);
  EXPECT_FALSE(DeleteDiskFile(name));
  EXPECT_EQ(MapLastOSError(), 11013);
  EXPECT_FALSE(RenameDiskFile(name, folder / "moved.dat"));
  EXPECT_EQ(MapLastOSError(), 11013);
  const int child = RunInChild([&] {
    // The error is checked inside the child, as the parent cannot see it. The exit code tells
    // which call went wrong: 1 for delete, 2 for rename.
    if (DeleteDiskFile(name) || MapLastOSError() != 11013) return 1;
    if (RenameDiskFile(name, folder / "moved.dat") || MapLastOSError() != 11013) return 2;
    return 0;
  });
  EXPECT_EQ(child, 0);
  EXPECT_EQ(ReadText(name), "precious");
  EXPECT_FALSE(FileExistsOnDisk(folder / "moved.dat"));
  // Once the holder is gone the same calls succeed, which shows that the lock alone caused the
  // refusals.
  holder.reset();
  EXPECT_TRUE(RenameDiskFile(name, folder / "moved.dat"));
  EXPECT_TRUE(DeleteDiskFile(folder / "moved.dat"));
}

TEST_P(HeldFileTest, HeldByAChildProcess) {
  const bool exclusive = GetParam();
  ScratchFolder folder;
  const std::string name = folder / "held.dat";
  WriteText(name, "precious");
  TForkedPeer holder([&](TForkedPeer& parent) {
    TOSFileHandle held = OpenOSFile(name, false, exclusive, false, false);
    // The byte is sent only after the open, so the parent does not try its calls before the lock
    // is held.
    parent.Send(held ? 'y' : 'n');
    parent.AwaitSignal();  // until released
    return 0;
  });
  char c = 0;
  ASSERT_TRUE(holder.Receive(c));
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(DeleteDiskFile(name));
  EXPECT_EQ(MapLastOSError(), 11013);
  EXPECT_FALSE(RenameDiskFile(name, folder / "moved.dat"));
  // Creating over the held name must fail as well, and the read below shows that it did not empty
  // the file.
  EXPECT_FALSE(CreateOSFile(name, false, false));
  EXPECT_EQ(ReadText(name), "precious");
  // The child has ended by the time its exit code is known, so its handle is closed and the delete
  // can succeed.
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(DeleteDiskFile(name));
}

// Bool() yields false and true, so each TEST_P runs with a shared and with an exclusive holder.
INSTANTIATE_TEST_SUITE_P(SharedAndExclusive, HeldFileTest, ::testing::Bool());

}  // namespace
}  // namespace os
