/*
 * Checks the errno translation table and the separation of error state between threads. The thread
 * tests store values in the main thread, let a second thread read and overwrite its own copies,
 * then confirm that the main thread's values survived.
 */
#include "platform/os/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace os {
namespace {

TEST(OSErrorTest, MapsErrnoToEngineCodes) {
  struct Case {
    int error;
    int code;
  };
  const Case cases[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012},  {EACCES, 11013},
      {EPERM, 11013},  {EEXIST, 11013},  {EBUSY, 11013},  {ETXTBSY, 11013}, {EROFS, 11013},
      {EBADF, 11014},  {ENOMEM, 11016},  {ENODEV, 11023}, {ENXIO, 11023},   {EXDEV, 11025},
      {EIO, 11047},    {ENOSPC, 11047},  {EAGAIN, 11047}, {0, 11047},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(MapOSError(c.error), c.code);
    // Sends the same value through the stored error, so both mapping routes must agree.
    SetLastOSError(c.error);
    EXPECT_EQ(MapLastOSError(), c.code);
  }
}

TEST(OSErrorTest, LastErrorBelongsToTheThread) {
  SetLastOSError(ENOENT);
  // Starts at -1 so that the 0 expected below can only come from the other thread's read.
  int seen_in_other = -1;
  std::thread other([&] {
    seen_in_other = GetLastOSError();
    SetLastOSError(EXDEV);
  });
  // The join orders the other thread's writes before the checks, so plain variables suffice.
  other.join();
  EXPECT_EQ(seen_in_other, 0);
  EXPECT_EQ(GetLastOSError(), ENOENT);
  errno = EBADF;
  EXPECT_EQ(RecordErrno(), EBADF);
  EXPECT_EQ(GetLastOSError(), EBADF);
}

TEST(OSErrorTest, SocketAndReportedErrorsBelongToTheThread) {
  SetLastSocketError(ECONNRESET);
  ReportedErrors() = {.OSError = 11013, .SocketError = ECONNRESET};
  int socket_in_other = -1;
  TReportedErrors reported_in_other{-1, -1};
  std::thread other([&] {
    socket_in_other = GetLastSocketError();
    reported_in_other = ReportedErrors();
    SetLastSocketError(ETIMEDOUT);
    ReportedErrors() = {.OSError = 11010, .SocketError = ETIMEDOUT};
  });
  other.join();
  EXPECT_EQ(socket_in_other, 0);
  EXPECT_EQ(reported_in_other.OSError, 0);
  EXPECT_EQ(reported_in_other.SocketError, 0);
  EXPECT_EQ(GetLastSocketError(), ECONNRESET);
  EXPECT_EQ(ReportedErrors().OSError, 11013);
  EXPECT_EQ(ReportedErrors().SocketError, ECONNRESET);
  // Tests run in one thread share its thread_local state, so these values would otherwise remain
  // for later ones.
  ReportedErrors() = {};
  SetLastSocketError(0);
}

}  // namespace
}  // namespace os
