/*
 * Answers questions about the process and the machine from system calls and the environment,
 * caching nothing between calls. The current-folder, program-folder and computer-name queries and
 * the priority change pass a failed call to RecordErrno and answer an empty text or false.
 * GetOSVersion and ProcessorsAvailable instead fall back to 0 and 1 and record nothing.
 */
#include "platform/os/system_info.h"

#include <limits.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os/os_error.h"
#include "platform/rtl/short_string.h"

namespace os {

namespace {

std::string WithTrailingSlash(std::string folder) {
  // The empty test comes first because back() needs at least one character.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return rtl::ShortString(folder);
}

}  // namespace

std::string GetCurrentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    RecordErrno();
    return {};
  }
  return rtl::ShortString(buffer.data());
}

std::string GetTempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') return WithTrailingSlash(tmp);
  return "/tmp/";
}

std::string GetProgramDirectory() {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) {
    RecordErrno();
    return {};
  }
  // readlink writes no terminating zero, so the text is built from the returned length.
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return rtl::ShortString(path.substr(0, slash + 1));
}

std::string GetComputerNameText() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // One byte is held back so that the zeroed buffer still ends in a zero if the name fills the
  // rest.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) {
    RecordErrno();
    return {};
  }
  std::string name(buffer);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return rtl::CutString(name, 15);
}

uint32_t GetProcessId() { return static_cast<uint32_t>(::getpid()); }

uint32_t GetThreadId() { return static_cast<uint32_t>(::gettid()); }

double GetOSVersion() {
  struct utsname info;
  if (::uname(&info) != 0) return 0;
  // "major.minor.patch-extra": the first two numbers.
  const char* p = info.release;
  long major = 0;
  while (*p >= '0' && *p <= '9') major = major * 10 + (*p++ - '0');
  long minor = 0;
  long scale = 1;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9' && scale < 10000) {
      minor = minor * 10 + (*p++ - '0');
      scale *= 10;
    }
  }
  // For "5.15.0-91" the loops leave major 5, minor 15 and scale 100, giving 5 + 15/100 = 5.15. At
  // most four minor digits are read.
  return static_cast<double>(major) + static_cast<double>(minor) / static_cast<double>(scale);
}

int32_t GetOSPlatform() { return 2; }

int ProcessorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

bool LowerCurrentThreadPriority() {
  // On Linux a nice value belongs to the thread named by its id.
  const id_t tid = static_cast<id_t>(::gettid());
  // getpriority can answer -1 as a real nice value, so errno is cleared first and tells that apart
  // from a failure.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  if (nice == -1 && errno != 0) {
    RecordErrno();
    return false;
  }
  if (nice >= 19) return true;  // already the lowest
  if (::setpriority(PRIO_PROCESS, tid, nice + 1) != 0) {
    RecordErrno();
    return false;
  }
  return true;
}

}  // namespace os
