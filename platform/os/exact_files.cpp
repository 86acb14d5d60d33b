#include "platform/os/exact_files.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/os_error.h"
#include "platform/os/write_fault.h"

namespace os {

bool DeleteExactFile(std::string_view path) {
  if (const int fault = CheckNameOrFlushFault(); fault != 0) {
    SetLastOSError(fault);
    return false;
  }
  if (::unlink(std::string(path).c_str()) != 0) {
    SetLastOSError(errno);
    return false;
  }
  return true;
}

}  // namespace os
