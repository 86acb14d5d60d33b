// Facts about the process and the machine.
//
// Folder texts end with "/" and are cut to 255 characters (short strings).
// GetTempDirectory is $TMPDIR (when set and not empty) or "/tmp/".
// GetProgramDirectory is the folder of /proc/self/exe.  GetComputerNameText is
// the host name's first label, cut to 15 characters.  GetOSVersion is the kernel's
// major.minor as a number (5.15 for "5.15.0-91"); GetOSPlatform is 2, the
// platform identifier of the Windows NT family, so nothing takes the Windows 95
// code paths.
#pragma once

#include <cstdint>
#include <string>

namespace os {

std::string GetCurrentDirectory();
std::string GetTempDirectory();
std::string GetProgramDirectory();
std::string GetComputerNameText();
uint32_t GetProcessId();
uint32_t GetThreadId();
double GetOSVersion();
int32_t GetOSPlatform();

// The processors the calling thread may run on (its affinity), at least 1.
int ProcessorsAvailable();

// Gives the calling thread a lower scheduling priority (its nice value + 1), as
// background threads such as a session's ping thread ask; false when the system
// refuses.
bool LowerCurrentThreadPriority();

}  // namespace os
