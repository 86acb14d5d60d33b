// Files named by their exact path: a program's own working files (a rollback
// journal beside its table), whose names it made itself and which it creates
// and removes often.  Unlike os_file.h and disk_files.h nothing here searches
// for another case of the name (no folder scan, no stat of each component):
// the path is used as it stands.
//
// CreateExactOSFile makes a file that must not exist yet (EEXIST otherwise),
// open for reading and writing with an exclusive share lock (os_file.h).
// OpenExactOSFile opens the file at the path for reading and writing with a
// shared share lock (every process may hold it open at once); with create it
// makes the file when it is missing and tells so in created.  A file that can
// only be read is opened read-only when create is not asked.
// DeleteExactFile unlinks the path; the test-only write fault (write_fault.h)
// counts it as a delete.  Failures store errno as the thread's last OS error.
//
// A file's identity (device and inode number) is the same through every name
// and descriptor of it and differs for a file made anew at the same path: a
// holder of an open file compares it with the path's to learn whether the path
// still names that file.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os/os_file.h"

namespace os {

struct TFileId {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TFileId&) const = default;
};

TOSFileHandle CreateExactOSFile(std::string_view path);
TOSFileHandle OpenExactOSFile(std::string_view path, bool create, bool& created);
bool DeleteExactFile(std::string_view path);
// False (last OS error set, ENOENT when nothing is there) on failure.
bool ExactFileId(std::string_view path, TFileId& id);
bool OSFileId(const TOSFile& file, TFileId& id);

}  // namespace os
