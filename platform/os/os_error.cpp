/*
 * Keeps error state in thread_local variables, which start at zero in each thread, and translates
 * errno values into engine codes.
 */
#include "platform/os/os_error.h"

#include <cerrno>

namespace os {

namespace {
thread_local int last_os_error = 0;
thread_local int last_socket_error = 0;
thread_local TReportedErrors reported_errors;
}  // namespace

int GetLastOSError() { return last_os_error; }

void SetLastOSError(int error) { last_os_error = error; }

// Call it directly after the failure, since a library call in between may overwrite errno.
int RecordErrno() {
  last_os_error = errno;
  return last_os_error;
}

int MapOSError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return 11010;
    case EMFILE:
    case ENFILE:
      return 11012;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
    case EROFS:
      return 11013;
    case EBADF:
      return 11014;
    case ENOMEM:
      return 11016;
    case ENODEV:
    case ENXIO:
      return 11023;
    case EXDEV:
      return 11025;
    // Also takes 0, so a thread with no recorded error maps to 11047.
    default:
      return 11047;
  }
}

int MapLastOSError() { return MapOSError(last_os_error); }

int GetLastSocketError() { return last_socket_error; }
void SetLastSocketError(int error) { last_socket_error = error; }

// The reference is to the calling thread's own copy and dangles once that thread ends.
TReportedErrors& ReportedErrors() { return reported_errors; }

}  // namespace os
