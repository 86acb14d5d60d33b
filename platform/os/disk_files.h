// Files by name: attributes, existence, delete and rename.
//
// Names are engine names: "\" is taken as "/" and the name is found without
// regard to case (path_names.h).  Failures store errno as the thread's last OS
// error (os_error.h).
//
// A file that another opener holds (any share lock on it, in this process or
// another, see os_file.h) is neither deleted nor renamed: EBUSY (engine 11013),
// and the file stays as it is.  Like the Windows calls they stand for, delete
// refuses a file with the read-only attribute and a directory (EACCES), and
// rename never replaces an existing target (EEXIST).  A rename across file
// systems copies the file (data and permission bits) to a new target, flushes
// it, then removes the source; a copy that fails removes what it wrote.
#pragma once

#include <cstdint>
#include <string_view>

namespace os {

// 1 when the file (or folder) has the read-only attribute ((st_mode & 0222) == 0),
// 0 when not; 255 when it cannot be read, with ENOENT as the last OS error.
uint8_t GetReadOnlyAttribute(std::string_view name);
// Sets (clears every write bit) or clears (gives the owner write permission) the
// read-only attribute; false on failure.
bool SetReadOnlyAttribute(std::string_view name, bool read_only);

// The last-write time of a file as a local DOS date and time (date in the high 16
// bits, time in the low 16 bits, seconds in 2-second steps); -1 when the name is
// not found, is a folder, or the time lies outside 1980..2107.
int32_t GetFileDosTime(std::string_view name);

// True when a file (not a folder) of that name exists.
bool FileExistsOnDisk(std::string_view name);

// When a file is deleted, its space goes back to the file system at its
// last close, which for a file of some hundred megabytes takes the kernel a
// tenth of a second: InBackground leaves that close to a thread of its own
// (the name is gone on return either way).
enum class TSpaceRelease { AtOnce, InBackground };
bool DeleteDiskFile(std::string_view name, TSpaceRelease release = TSpaceRelease::AtOnce);
// Makes the folder's entries durable (fsync of the folder itself), so that a
// file created, deleted or renamed in it stays so after a power loss; false on
// failure.  "" is the current folder.
bool SyncFolder(std::string_view folder);
// Moves a file or folder; never replaces new_name.
bool RenameDiskFile(std::string_view old_name, std::string_view new_name);

}  // namespace os
