// Helpers for the tests of this folder: a scratch folder that is removed with
// everything in it, a file that nobody may write, and running a check in a
// child process.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/rtl/scratch_folder.h"

namespace os::test_support {

using rtl::test_support::ScratchFolder;

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes a file unwritable for every user, root included (the immutable flag),
// for the object's lifetime.  Made() is false where the file system or the
// process's rights do not allow it; the caller then skips its test.
class ImmutableFile {
 public:
  explicit ImmutableFile(std::string path) : path_(std::move(path)), made_(SetFlag(true)) {}
  ~ImmutableFile() {
    if (made_) SetFlag(false);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  bool Made() const { return made_; }

 private:
  bool SetFlag(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::string path_;
  bool made_;
};

// Runs check in a forked child process and returns its result (the child's exit
// status, 0..255), or -1 when the child did not end normally.
inline int RunInChild(const std::function<int()>& check) {
  std::fflush(nullptr);  // the child must not repeat buffered output
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(check() & 0xFF);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace os::test_support
