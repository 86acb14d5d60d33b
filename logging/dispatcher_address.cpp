/*
 * Derives the per-user folder and socket path from the environment, and creates or vets that
 * folder before use. Nothing is cached, so a changed XDG_RUNTIME_DIR takes effect on the next
 * call.
 */
#include "logging/dispatcher_address.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace beacon {

std::string DispatcherFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/beacon";
  return "/tmp/beacon-" + std::to_string(::getuid());
}

std::string DispatcherSocketPath() { return DispatcherFolder() + "/dispatcher"; }

bool EnsureDispatcherFolder(std::string* error) {
  const std::string folder = DispatcherFolder();
  auto fail = [&](const char* reason) {
    if (error != nullptr) *error = folder + ": " + reason;
    return false;
  };
  // An existing folder goes on to the checks below, since anyone may have made it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot be created");
  struct stat info;
  // lstat does not follow a symbolic link, so a link in place of the folder fails the directory
  // test.
  if (::lstat(folder.c_str(), &info) != 0) return fail("cannot be read");
  if (!S_ISDIR(info.st_mode)) return fail("is not a directory");
  if (info.st_uid != ::getuid()) return fail("belongs to another user");
  if ((info.st_mode & 077) != 0) return fail("is open to other users");
  return true;
}

}  // namespace beacon
