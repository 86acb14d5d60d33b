// The last operating-system error of the calling thread and its engine code.
//
// This file is the one owner of a thread's error state: the last errno of a
// file or system call, the last errno of a socket call, and the codes the next
// engine error report carries. Every routine of this layer that fails stores
// errno here (thread-local, so one thread's failure never shows in another's
// message); a success leaves it alone.
// MapOSError turns an errno value into the engine's error code for file failures:
//   ENOENT, ENOTDIR                                          11010
//   EMFILE, ENFILE                                           11012
//   EACCES, EPERM, EEXIST, EBUSY, ETXTBSY, EROFS             11013
//   EBADF                                                    11014
//   ENOMEM                                                   11016
//   ENODEV, ENXIO                                            11023
//   EXDEV                                                    11025
//   anything else                                            11047
// A share refusal (another opener holds the file) is recorded as EBUSY.
// This layer sits below the engine, so codes are plain ints here.
#pragma once

namespace os {

int GetLastOSError();
void SetLastOSError(int error);
// Stores the current errno as the last error and returns it.
int RecordErrno();

int MapOSError(int error);
// MapOSError(GetLastOSError()).
int MapLastOSError();

// The last socket error (errno value) of the calling thread; 0 when none.
int GetLastSocketError();
void SetLastSocketError(int error);

// What the calling thread's next engine error report carries: the engine code
// of an operating-system failure and a socket errno, recorded by the failing
// operation. The reporter reads them and sets both back to 0.
struct TReportedErrors {
  int OSError = 0;
  int SocketError = 0;
};
TReportedErrors& ReportedErrors();

}  // namespace os
