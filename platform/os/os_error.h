// The last operating-system error of the calling thread and its engine code.
//
// Every routine of this layer that fails stores errno here (thread-local, so one
// thread's failure never shows in another's message); a success leaves it alone.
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

}  // namespace os
