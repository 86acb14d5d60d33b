// The test-only write fault: it fires exactly at the armed write, on positioned
// writes and size changes alike, fails once (or a chosen count of writes in a
// row) and leaves the file untouched, and a kill ends the process before the
// write.
#include "platform/os/write_fault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/disk_files.h"
#include "platform/os/os_error.h"
#include "platform/os/os_file.h"
#include "platform/os/test_support.h"

namespace os {
namespace {

using test_support::ReadText;
using test_support::ScratchFolder;

struct TFaultDisarm {
  ~TFaultDisarm() { SetWriteFault({}); }
};

TEST(WriteFaultTest, FailsOnlyTheArmedWriteAndLeavesTheFileAsItWas) {
  // Writes 1..4: "a" at 0, "b" at 1, size 3, "d" at 3; the file holds every
  // write but the failed one.
  const struct {
    TWriteFaultKind kind;
    uint32_t at;
    int error;
    std::string file;
  } cases[] = {{TWriteFaultKind::FailIO, 1, EIO, std::string("\0b\0d", 4)},
               {TWriteFaultKind::FailNoSpace, 2, ENOSPC, std::string("a\0\0d", 4)},
               {TWriteFaultKind::FailIO, 3, EIO, std::string("ab\0d", 4)},
               {TWriteFaultKind::FailNoSpace, 4, ENOSPC, std::string("ab\0", 3)}};
  for (const auto& c : cases) {
    ScratchFolder folder;
    TOSFileHandle f = CreateOSFile(folder / "f", false, false);
    ASSERT_TRUE(f);
    TFaultDisarm disarm;
    SetWriteFault({c.kind, c.at});
    for (uint32_t n = 1; n <= 4; ++n) {
      bool ok;
      if (n == 3) {
        ok = f->SetSize(3);
      } else {
        const char byte = static_cast<char>('a' + n - 1);
        ok = f->WriteAt(&byte, 1, n == 4 ? 3 : n - 1) == 1;
      }
      EXPECT_EQ(ok, n != c.at) << n;
      if (n == c.at) {
        EXPECT_EQ(GetLastOSError(), c.error);
      }
    }
    EXPECT_EQ(WritesSinceArmed(), c.at);  // disarmed after firing
    EXPECT_EQ(ReadText(folder / "f"), c.file) << "fault at " << c.at;
  }
}

TEST(WriteFaultTest, ACountFailsThatManyWritesInARowAndThenDisarms) {
  // Five one-byte writes; the fault takes the armed one and those after it.
  const struct {
    uint32_t at, count;
    std::string file;
  } cases[] = {{2, 2, std::string("a\0\0de", 5)},
               {4, 3, std::string("abc", 3)},
               {1, 1, std::string("\0bcde", 5)}};
  for (const auto& c : cases) {
    ScratchFolder folder;
    TOSFileHandle f = CreateOSFile(folder / "f", false, false);
    ASSERT_TRUE(f);
    TFaultDisarm disarm;
    SetWriteFault({.Kind = TWriteFaultKind::FailIO, .AtWrite = c.at, .Count = c.count});
    for (uint32_t n = 1; n <= 5; ++n) {
      const char byte = static_cast<char>('a' + n - 1);
      const bool failed = n >= c.at && n < c.at + c.count;
      EXPECT_EQ(f->WriteAt(&byte, 1, n - 1) == 1, !failed) << n;
    }
    EXPECT_EQ(WritesSinceArmed(), std::min<uint32_t>(5, c.at + c.count - 1));
    EXPECT_EQ(ReadText(folder / "f"), c.file) << "fault at " << c.at << " for " << c.count;
  }
}

TEST(WriteFaultTest, KillEndsTheProcessJustBeforeTheArmedWrite) {
  ScratchFolder folder;
  const std::string path = folder / "f";
  const int status = test_support::RunInChild([&] {
    TOSFileHandle f = CreateOSFile(path, false, false);
    if (!f) return 1;
    SetWriteFault({TWriteFaultKind::Kill, 3});
    for (char c : std::string("xyzw")) f->WriteAt(&c, 1, f->GetSize());
    return 0;  // not reached
  });
  EXPECT_EQ(status, -1);  // killed, not exited
  EXPECT_EQ(ReadText(path), "xy");
}

TEST(WriteFaultTest, OffByDefaultAndWhenDisarmed) {
  ScratchFolder folder;
  TOSFileHandle f = CreateOSFile(folder / "f", false, false);
  ASSERT_TRUE(f);
  SetWriteFault({TWriteFaultKind::FailIO, 1});
  SetWriteFault({});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f->WriteAt("q", 1, i), 1);
  EXPECT_EQ(WritesSinceArmed(), 0u);
  EXPECT_EQ(ReadText(folder / "f"), "qqq");
}

TEST(WriteFaultTest, WiderScopeAlsoCountsFlushesRenamesAndDeletes) {
  // Steps 1..4: write, flush, rename f to g, delete g.  The narrow scope sees
  // only the write, so an armed step 2 never fires.
  const struct {
    TWriteFaultScope scope;
    uint32_t at;
    int failed_step;  // 0: none
    uint32_t seen;
  } cases[] = {{TWriteFaultScope::Everything, 2, 2, 2},
               {TWriteFaultScope::Everything, 3, 3, 3},
               {TWriteFaultScope::Everything, 4, 4, 4},
               {TWriteFaultScope::Contents, 2, 0, 1}};
  for (const auto& c : cases) {
    ScratchFolder folder;
    TFaultDisarm disarm;
    TOSFileHandle f = CreateOSFile(folder / "f", false, false);
    ASSERT_TRUE(f);
    SetWriteFault({TWriteFaultKind::FailIO, c.at, c.scope});
    bool ok[4];
    ok[0] = f->WriteAt("x", 1, 0) == 1;
    ok[1] = f->Flush();
    f.reset();
    ok[2] = RenameDiskFile(folder / "f", folder / "g");
    ok[3] = DeleteDiskFile(folder / (ok[2] ? "g" : "f"));
    for (int step = 1; step <= 4; ++step)
      EXPECT_EQ(ok[step - 1], step != c.failed_step) << "step " << step << ", fault at " << c.at;
    if (c.failed_step == 3) {
      EXPECT_FALSE(FileExistsOnDisk(folder / "g"));
    }
    EXPECT_EQ(WritesSinceArmed(), c.seen);
  }
}

}  // namespace
}  // namespace os
