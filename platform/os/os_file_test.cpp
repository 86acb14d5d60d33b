#include "platform/os/os_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/os/os_error.h"
#include "platform/os/test_support.h"

namespace os {
namespace {

using test_support::ImmutableFile;
using test_support::ReadText;
using test_support::RunInChild;
using test_support::ScratchFolder;
using test_support::WriteText;

constexpr int64_t kTop = std::numeric_limits<int64_t>::max();

TEST(OSFileTest, CreateWriteSeekReadTruncate) {
  ScratchFolder folder;
  TOSFileHandle file = CreateOSFile(folder / "a.dat", false, false);
  ASSERT_TRUE(file);
  EXPECT_EQ(WriteOSFile(file.get(), "hello world", 11), 11);
  EXPECT_EQ(GetOSFileSize(file.get()), 11);
  EXPECT_EQ(SeekOSFile(file.get(), 0, 6), 6);
  char buffer[16] = {};
  EXPECT_EQ(ReadOSFile(file.get(), buffer, 16), 5);  // short at the end
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(ReadOSFile(file.get(), buffer, 16), 0);
  EXPECT_EQ(SeekOSFile(file.get(), 2, 0), 11);
  EXPECT_EQ(SeekOSFile(file.get(), 1, -6), 5);
  EXPECT_TRUE(TruncateOSFile(file.get()));
  EXPECT_EQ(GetOSFileSize(file.get()), 5);
  EXPECT_EQ(SeekOSFile(file.get(), 1, -6), -1);  // before the start: refused
  EXPECT_EQ(GetLastOSError(), EINVAL);
  EXPECT_EQ(file->Position(), 5);
  EXPECT_TRUE(FlushOSFile(file.get()));
  EXPECT_TRUE(CloseOSFile(file));
  EXPECT_FALSE(file);
  EXPECT_EQ(ReadText(folder / "a.dat"), "hello");
}

// An anonymous file reads and writes like any other but leaves no entry in its
// folder, open or closed; a folder that does not exist fails with its error.
TEST(OSFileTest, AnonymousFileLeavesNoNameInItsFolder) {
  ScratchFolder folder;
  TOSFileHandle file = CreateAnonymousOSFile(folder.Path());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->WriteAt("spilled", 7, 4096), 7);
  char buffer[8] = {};
  EXPECT_EQ(file->ReadAt(buffer, 7, 4096), 7);
  EXPECT_STREQ(buffer, "spilled");
  EXPECT_EQ(GetOSFileSize(file.get()), 4096 + 7);
  auto entries = [&] {
    return std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator());
  };
  EXPECT_EQ(entries(), 0);
  EXPECT_TRUE(CloseOSFile(file));
  EXPECT_EQ(entries(), 0);
  EXPECT_FALSE(CreateAnonymousOSFile(folder / "missing"));
  EXPECT_EQ(GetLastOSError(), ENOENT);
}

// An exclusive file is cut again after every write since its last cut,
// whichever way the write came.
TEST(OSFileTest, AnExclusiveFileCutTwiceIsCutAgainAfterWrites) {
  ScratchFolder folder;
  TOSFileHandle file = CreateOSFile(folder / "cut.dat", false, false);
  ASSERT_TRUE(file);
  ASSERT_EQ(WriteOSFile(file.get(), "hello world", 11), 11);
  ASSERT_TRUE(file->SetSize(5));
  ASSERT_TRUE(file->SetSize(5));
  EXPECT_EQ(GetOSFileSize(file.get()), 5);
  ASSERT_EQ(file->WriteAt("xy", 2, 8), 2);
  EXPECT_EQ(GetOSFileSize(file.get()), 10);
  ASSERT_TRUE(file->SetSize(5));
  EXPECT_EQ(GetOSFileSize(file.get()), 5);
  ASSERT_EQ(SeekOSFile(file.get(), 0, 5), 5);
  ASSERT_EQ(WriteOSFile(file.get(), "!", 1), 1);
  ASSERT_TRUE(file->SetSize(5));
  EXPECT_EQ(GetOSFileSize(file.get()), 5);
  ASSERT_TRUE(file->SetSize(12));
  EXPECT_EQ(GetOSFileSize(file.get()), 12);
  EXPECT_TRUE(CloseOSFile(file));
  EXPECT_EQ(ReadText(folder / "cut.dat"), std::string("hello\0\0\0\0\0\0\0", 12));
}

TEST(OSFileTest, WritesBeyondFourGigabytesLeaveAHole) {
  ScratchFolder folder;
  TOSFileHandle file = CreateOSFile(folder / "big.dat", false, false);
  ASSERT_TRUE(file);
  const int64_t far = 5'000'000'000LL;
  ASSERT_EQ(SeekOSFile(file.get(), 0, far), far);
  ASSERT_EQ(WriteOSFile(file.get(), "xy", 2), 2);
  EXPECT_EQ(GetOSFileSize(file.get()), far + 2);
  char buffer[4] = {};
  EXPECT_EQ(file->ReadAt(buffer, 4, far - 2), 4);
  EXPECT_EQ(std::memcmp(buffer, "\0\0xy", 4), 0);
}

// A write is cut at every multiple of the piece size of the file, and only
// there: each piece reaches the next multiple or the write's end.
TEST(OSFileTest, WritesAreCutIntoPiecesAtMultiplesOfThePieceSize) {
  constexpr int64_t k = kWritePieceBytes;
  struct TCase {
    int64_t offset, end, piece;
  };
  const TCase cases[] = {
      {0, 96, 96},                  // a record inside the first piece
      {0, k, k},                    // exactly one piece
      {0, 3 * k, k},                // aligned: a whole piece first
      {512, 512 + 4096, 4096},      // an index page inside a piece
      {k - 512, k + 3584, 512},     // a page across a multiple: up to it
      {k, k + 1, 1},                // one byte just past a multiple
      {5 * k + 7, 9 * k, k - 7},    // a flush from inside a piece
      {kTop - 10, kTop - 1, 9},     // the top of the offsets does not overflow
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(WritePieceLength(c.offset, c.end), c.piece);
  }
}

// A write of several pieces puts every byte where it belongs, also when it
// starts and ends between multiples of the piece size.
TEST(OSFileTest, AWriteOfManyPiecesArrivesWhole) {
  ScratchFolder folder;
  TOSFileHandle file = CreateOSFile(folder / "pieces.dat", false, false);
  ASSERT_TRUE(file);
  const int64_t offset = kWritePieceBytes - 300;
  std::vector<char> out(static_cast<std::size_t>(3 * kWritePieceBytes + 1000));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i * 7 + i / 251);
  const auto count = static_cast<int64_t>(out.size());
  ASSERT_EQ(file->WriteAt(out.data(), count, offset), count);
  EXPECT_EQ(GetOSFileSize(file.get()), offset + count);
  std::vector<char> in(out.size() + 2);
  EXPECT_EQ(file->ReadAt(in.data(), count + 2, offset - 1), count + 1);
  EXPECT_EQ(in[0], 0);  // the hole before the write
  EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin() + 1));
}

TEST(OSFileTest, CreateReplacesAnUnheldFile) {
  ScratchFolder folder;
  WriteText(folder / "r.dat", "old contents");
  TOSFileHandle file = CreateOSFile(folder / "r.dat", false, false);
  ASSERT_TRUE(file);
  EXPECT_EQ(GetOSFileSize(file.get()), 0);
}

TEST(OSFileTest, CreateNewNeverTouchesAnExistingFile) {
  ScratchFolder folder;
  WriteText(folder / "Lock.lck", "list");
  EXPECT_FALSE(CreateNewOSFile(folder / "lock.LCK", false, false, true));
  EXPECT_EQ(GetLastOSError(), EEXIST);
  EXPECT_EQ(ReadText(folder / "Lock.lck"), "list");
  TOSFileHandle made = CreateNewOSFile(folder / "new.lck", false, false, true);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->Hidden());
  EXPECT_FALSE(made->Exclusive());
  EXPECT_TRUE(OpenOSFile(folder / "new.lck", false, false, false, false));  // shared
  EXPECT_FALSE(OpenOSFile(folder / "new.lck", false, true, false, false));
}

TEST(OSFileTest, OpenMissingFileFailsWithNotFound) {
  ScratchFolder folder;
  EXPECT_FALSE(OpenOSFile(folder / "missing.dat", false, false, false, false));
  EXPECT_EQ(GetLastOSError(), ENOENT);
  EXPECT_EQ(MapLastOSError(), 11010);
  EXPECT_FALSE(OpenOSFile(folder / "nofolder/x.dat", true, false, false, false));
  EXPECT_EQ(MapLastOSError(), 11010);
}

TEST(OSFileTest, NamesAreFoundWithoutRegardToCaseAndBackslashes) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "Data");
  WriteText(folder / "Data/Customer.DAT", "abc");
  TOSFileHandle file = OpenOSFile(folder.Path() + "DATA\\customer.dat", true, false, false, false);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->FileName(), folder / "Data/Customer.DAT");
  char buffer[3];
  EXPECT_EQ(ReadOSFile(file.get(), buffer, 3), 3);
}

TEST(OSFileTest, ReadOnlyAttributeRefusesWriteOpenButAllowsReading) {
  ScratchFolder folder;
  const std::string name = folder / "ro.dat";
  WriteText(name, "data");
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  EXPECT_FALSE(OpenOSFile(name, false, false, false, false));
  EXPECT_EQ(MapLastOSError(), 11013);
  EXPECT_FALSE(CreateOSFile(name, false, false));
  EXPECT_EQ(MapLastOSError(), 11013);
  EXPECT_EQ(ReadText(name), "data");
  TOSFileHandle file = OpenOSFile(name, true, false, false, false);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->ReadOnly());
  EXPECT_EQ(WriteOSFile(file.get(), "x", 1), -1);
  EXPECT_FALSE(TruncateOSFile(file.get()));
  EXPECT_EQ(ReadText(name), "data");
}

TEST(OSFileTest, NullHandleFailsWithBadHandle) {
  char c;
  EXPECT_EQ(ReadOSFile(nullptr, &c, 1), -1);
  EXPECT_EQ(MapLastOSError(), 11014);
  EXPECT_FALSE(LockOSRegion(nullptr, 1, 0));
  TOSFileHandle none;
  EXPECT_FALSE(CloseOSFile(none));
}

// Share modes: shared opens coexist; an exclusive open excludes every other open,
// in this process and in another one.
struct ShareCase {
  bool first_exclusive;
  bool second_exclusive;
  bool second_allowed;
};

class ShareModeTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareModeTest, InProcessAndAcrossProcesses) {
  const ShareCase& c = GetParam();
  ScratchFolder folder;
  const std::string name = folder / "s.dat";
  WriteText(name, "x");
  TOSFileHandle first = OpenOSFile(name, false, c.first_exclusive, false, false);
  ASSERT_TRUE(first);
  TOSFileHandle second = OpenOSFile(name, false, c.second_exclusive, false, false);
  EXPECT_EQ(bool(second), c.second_allowed);
  if (!c.second_allowed) {
    EXPECT_EQ(MapLastOSError(), 11013);
  }
  second.reset();
  const int child = RunInChild([&] {
    TOSFileHandle other = OpenOSFile(name, false, c.second_exclusive, false, false);
    if (other) return 1;
    return MapLastOSError() == 11013 ? 2 : 3;
  });
  EXPECT_EQ(child, c.second_allowed ? 1 : 2);
  // Closing the first opener lets everyone in again.
  first.reset();
  EXPECT_TRUE(OpenOSFile(name, false, true, false, false));
}

INSTANTIATE_TEST_SUITE_P(Modes, ShareModeTest,
                         ::testing::Values(ShareCase{false, false, true},
                                           ShareCase{false, true, false},
                                           ShareCase{true, false, false},
                                           ShareCase{true, true, false}));

TEST(OSFileTest, CreateOverAHeldFileIsRefusedAndLeavesItIntact) {
  ScratchFolder folder;
  const std::string name = folder / "held.dat";
  WriteText(name, "precious");
  TOSFileHandle holder = OpenOSFile(name, true, false, false, false);
  ASSERT_TRUE(holder);
  EXPECT_FALSE(CreateOSFile(name, false, false));
  EXPECT_EQ(MapLastOSError(), 11013);
  EXPECT_EQ(ReadText(name), "precious");
  const int child = RunInChild([&] {
    return CreateOSFile(name, false, false) ? 1 : (MapLastOSError() == 11013 ? 2 : 3);
  });
  EXPECT_EQ(child, 2);
  EXPECT_EQ(ReadText(name), "precious");
}

// Byte-range locks.
TEST(OSFileTest, HeldByteIsRefusedToASecondLockInTheSameProcess) {
  ScratchFolder folder;
  TOSFileHandle file = CreateOSFile(folder / "l.dat", false, false);
  ASSERT_TRUE(file);
  ASSERT_TRUE(LockOSRegion(file.get(), 10, 100));  // bytes 100..109
  struct Probe {
    int64_t length, offset;
    bool allowed;
  };
  const Probe probes[] = {
      {1, 100, false}, {1, 109, false}, {6, 95, false}, {20, 90, false},
      {1, 99, true},   {1, 110, true},  {5, 94, true},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(::testing::Message() << "offset " << p.offset << " length " << p.length);
    EXPECT_EQ(LockOSRegion(file.get(), p.length, p.offset), p.allowed);
    if (p.allowed) {
      EXPECT_TRUE(UnlockOSRegion(file.get(), p.length, p.offset));
    }
  }
  // Unlock must name the held lock exactly.
  EXPECT_FALSE(UnlockOSRegion(file.get(), 10, 101));
  EXPECT_FALSE(UnlockOSRegion(file.get(), 5, 100));
  EXPECT_TRUE(UnlockOSRegion(file.get(), 10, 100));
  EXPECT_FALSE(UnlockOSRegion(file.get(), 10, 100));
  EXPECT_TRUE(LockOSRegion(file.get(), 1, 105));
}

// A run of one-byte locks goes with one call; a byte outside the run stays
// held, and a range with a byte that is not held is refused whole.
TEST(OSFileTest, ARunOfHeldBytesIsUnlockedAtOnce) {
  ScratchFolder folder;
  const std::string name = folder / "run.dat";
  WriteText(name, "");
  TOSFileHandle file = OpenOSFile(name, false, false, false, false);
  ASSERT_TRUE(file);
  for (int64_t b = 1000; b < 1100; ++b) ASSERT_TRUE(LockOSRegion(file.get(), 1, b));
  EXPECT_FALSE(file->UnlockRegions(101, 1000));  // byte 1100 is not held
  EXPECT_FALSE(file->UnlockRegions(2, 999));
  EXPECT_EQ(file->HeldRegionCount(), 100u);
  ASSERT_TRUE(file->UnlockRegions(99, 1000));  // all but byte 1099
  EXPECT_EQ(file->HeldRegionCount(), 1u);
  auto child_can_lock = [&](int64_t length, int64_t offset) {
    return RunInChild([&] {
      TOSFileHandle mine = OpenOSFile(name, false, false, false, false);
      if (!mine) return 3;
      return LockOSRegion(mine.get(), length, offset) ? 1 : 2;
    });
  };
  EXPECT_EQ(child_can_lock(99, 1000), 1);
  EXPECT_EQ(child_can_lock(1, 1099), 2);
  EXPECT_TRUE(LockOSRegion(file.get(), 1, 1050));
}

// A range over the opener's own bytes keeps every byte of it from another
// opener and a child; its release leaves exactly the kept bytes held (the
// system merged them into the range), and a byte held by another opener
// refuses the range.
TEST(OSFileTest, ARangeOverOwnBytesIsReleasedKeepingSome) {
  ScratchFolder folder;
  const std::string name = folder / "over.dat";
  WriteText(name, "");
  TOSFileHandle file = OpenOSFile(name, false, false, false, false);
  TOSFileHandle other = OpenOSFile(name, false, false, false, false);
  ASSERT_TRUE(file && other);
  for (int64_t b : {1010, 1020, 1030}) ASSERT_TRUE(LockOSRegion(file.get(), 1, b));
  EXPECT_FALSE(file->LockRegionOver(100, 1000, 2));  // three are held inside
  ASSERT_TRUE(file->LockRegionOver(100, 1000, 3));
  auto child_can_lock = [&](int64_t offset) {
    return RunInChild([&] {
      TOSFileHandle mine = OpenOSFile(name, false, false, false, false);
      if (!mine) return 3;
      return LockOSRegion(mine.get(), 1, offset) ? 1 : 2;
    });
  };
  for (int64_t b : {1000, 1010, 1050, 1099}) {
    SCOPED_TRACE(b);
    EXPECT_EQ(child_can_lock(b), 2);
    EXPECT_FALSE(LockOSRegion(other.get(), 1, b));
  }
  const int64_t unsorted[] = {1030, 1020};
  EXPECT_FALSE(file->UnlockRegionKeeping(100, 1000, unsorted));
  const int64_t keep[] = {1000, 1020, 1050};
  ASSERT_TRUE(file->UnlockRegionKeeping(100, 1000, keep));
  EXPECT_EQ(file->HeldRegionCount(), 3u);
  const struct {
    int64_t offset;
    bool held;
  } after[] = {{1000, true}, {1001, false}, {1010, false}, {1020, true},
               {1030, false}, {1050, true}, {1099, false}};
  for (const auto& a : after) {
    SCOPED_TRACE(a.offset);
    EXPECT_EQ(file->HoldsRegion(1, a.offset), a.held);
    EXPECT_EQ(child_can_lock(a.offset), a.held ? 2 : 1);
  }
  ASSERT_TRUE(LockOSRegion(other.get(), 1, 1060));
  EXPECT_FALSE(file->LockRegionOver(100, 1000, 3));
  EXPECT_EQ(file->HeldRegionCount(), 3u);
}

TEST(OSFileTest, HeldByteIsRefusedToAnotherOpenerAndAChildProcess) {
  ScratchFolder folder;
  const std::string name = folder / "l.dat";
  WriteText(name, "");
  TOSFileHandle file = OpenOSFile(name, false, false, false, false);
  TOSFileHandle other = OpenOSFile(name, false, false, false, false);
  ASSERT_TRUE(file && other);
  ASSERT_TRUE(LockOSRegion(file.get(), 1, 4'294'967'294LL));
  EXPECT_FALSE(LockOSRegion(other.get(), 1, 4'294'967'294LL));
  auto child_can_lock = [&] {
    return RunInChild([&] {
      TOSFileHandle mine = OpenOSFile(name, false, false, false, false);
      if (!mine) return 3;
      return LockOSRegion(mine.get(), 1, 4'294'967'294LL) ? 1 : 2;
    });
  };
  EXPECT_EQ(child_can_lock(), 2);
  ASSERT_TRUE(UnlockOSRegion(file.get(), 1, 4'294'967'294LL));
  EXPECT_EQ(child_can_lock(), 1);
  // Free again after close as well.
  ASSERT_TRUE(LockOSRegion(file.get(), 1, 4'294'967'294LL));
  EXPECT_EQ(file->HeldRegionCount(), 1u);
  file.reset();
  EXPECT_EQ(child_can_lock(), 1);
  EXPECT_TRUE(LockOSRegion(other.get(), 1, 4'294'967'294LL));
}

TEST(OSFileTest, OffsetsUpToTheTopOfTheSignedRangeWork) {
  ScratchFolder folder;
  const std::string name = folder / "top.dat";
  WriteText(name, "");
  TOSFileHandle file = OpenOSFile(name, false, false, false, false);
  ASSERT_TRUE(file);
  // Record 1 and the whole-table range of a large-file table.
  const int64_t record1 = kTop - 1;
  const int64_t table_base = kTop - 1'000'000'000LL;
  ASSERT_TRUE(LockOSRegion(file.get(), 1, record1));
  EXPECT_FALSE(LockOSRegion(file.get(), 1'000'000'000LL, table_base));
  EXPECT_EQ(RunInChild([&] {
              TOSFileHandle mine = OpenOSFile(name, false, false, false, false);
              if (!mine) return 3;
              return LockOSRegion(mine.get(), 1'000'000'000LL, table_base) ? 1 : 2;
            }),
            2);
  ASSERT_TRUE(UnlockOSRegion(file.get(), 1, record1));
  EXPECT_TRUE(LockOSRegion(file.get(), 1'000'000'000LL, table_base));
  // The top byte is the share-mode byte and ranges past it do not exist.
  EXPECT_FALSE(LockOSRegion(file.get(), 1, kTop));
  EXPECT_FALSE(LockOSRegion(file.get(), 3, kTop - 1));
  EXPECT_FALSE(LockOSRegion(file.get(), 0, 10));
  EXPECT_FALSE(LockOSRegion(file.get(), 1, -1));
  EXPECT_FALSE(UnlockOSRegion(file.get(), 1, kTop));
  // The shared open still holds its share byte: an exclusive open is refused.
  EXPECT_FALSE(OpenOSFile(name, false, true, false, false));
}

TEST(OSFileTest, ReadOnlyOpenStillLocksAgainstWriters) {
  ScratchFolder folder;
  const std::string name = folder / "ro.dat";
  WriteText(name, "");
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  TOSFileHandle reader = OpenOSFile(name, true, false, false, false);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(LockOSRegion(reader.get(), 1, 500));
  EXPECT_EQ(RunInChild([&] {
              TOSFileHandle mine = OpenOSFile(name, true, false, false, false);
              if (!mine) return 3;
              return LockOSRegion(mine.get(), 1, 500) ? 1 : 2;
            }),
            2);
}

// A file that cannot be opened for writing (here an immutable one) is opened
// through a read-only descriptor: such a descriptor holds no byte-range lock,
// so no lock is reported held that other processes do not see.
TEST(OSFileTest, ReadOnlyDescriptorHoldsNoLock) {
  ScratchFolder folder;
  const std::string name = folder / "fixed.dat";
  WriteText(name, "x");
  ImmutableFile immutable(name);
  if (!immutable.Made()) GTEST_SKIP() << "the immutable flag cannot be set on " << name;
  EXPECT_FALSE(OpenOSFile(name, false, false, false, false));
  TOSFileHandle reader = OpenOSFile(name, true, false, false, false);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(LockOSRegion(reader.get(), 1, 500));
  EXPECT_EQ(GetLastOSError(), EBADF);
  EXPECT_EQ(reader->HeldRegionCount(), 0u);
  EXPECT_EQ(RunInChild([&] {
              TOSFileHandle mine = OpenOSFile(name, true, false, false, false);
              if (!mine) return 3;
              return LockOSRegion(mine.get(), 1, 500) ? 1 : 2;
            }),
            2);
}

}  // namespace
}  // namespace os
