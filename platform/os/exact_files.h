// Files named by their exact path: a program's own working files (a rollback
// journal beside its table), whose names it made itself and which it creates
// and removes often.  Unlike os_file.h and disk_files.h nothing here searches
// for another case of the name (no folder scan, no stat of each component):
// the path is used as it stands.
//
// CreateExactOSFile makes a file that must not exist yet (EEXIST otherwise),
// open for reading and writing with an exclusive share lock (os_file.h).
// DeleteExactFile unlinks the path; the test-only write fault (write_fault.h)
// counts it as a delete.  Failures store errno as the thread's last OS error.
#pragma once

#include <string_view>

#include "platform/os/os_file.h"

namespace os {

TOSFileHandle CreateExactOSFile(std::string_view path);
bool DeleteExactFile(std::string_view path);

}  // namespace os
