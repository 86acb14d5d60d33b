// A second process for two-process tests.  The child runs a function and exits
// with the code it returns (128 when it throws); the two sides pass small
// signals over a pipe each way.  Each side keeps only its own pipe ends, so when
// one side ends early the other reads end-of-file instead of waiting forever.
// A parent that leaves early (a failed assertion returns from the test body)
// kills and reaps the child as the object goes, so no child outlives its test
// holding the test's output open.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <type_traits>

namespace os::test_support {

class TForkedPeer {
 public:
  explicit TForkedPeer(const std::function<int(TForkedPeer&)>& child) {
    int to_child[2], to_parent[2];
    if (::pipe(to_child) != 0) return;
    if (::pipe(to_parent) != 0) {
      CloseAll(to_child);
      return;
    }
    std::fflush(nullptr);  // the child must not repeat buffered output
    pid_ = ::fork();
    const bool in_child = pid_ == 0;
    // Each side reads the other's pipe and writes its own.
    in_ = in_child ? to_child[0] : to_parent[0];
    out_ = in_child ? to_parent[1] : to_child[1];
    ::close(in_child ? to_child[1] : to_parent[1]);
    ::close(in_child ? to_parent[0] : to_child[0]);
    if (in_child) {
      int code = 128;
      try {
        code = child(*this) & 0xFF;
      } catch (...) {
      }
      ::_exit(code);
    }
    if (pid_ < 0) Close();
  }
  ~TForkedPeer() {
    Close();
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  TForkedPeer(const TForkedPeer&) = delete;
  TForkedPeer& operator=(const TForkedPeer&) = delete;

  bool Started() const { return pid_ > 0; }

  // Sends a value to the other side; false when it has gone.
  template <typename T>
  bool Send(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return out_ >= 0 && ::write(out_, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
  }
  bool Signal(char c = 's') { return Send(c); }

  // Waits for the other side's next value; false at end-of-file (it has gone).
  template <typename T>
  bool Receive(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    auto* bytes = reinterpret_cast<char*>(&value);
    for (std::size_t got = 0; got < sizeof value;) {
      const ssize_t n = in_ >= 0 ? ::read(in_, bytes + got, sizeof value - got) : -1;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Waits for the other side's next signal, at most timeout_ms when given;
  // false when it has gone or the time ran out.
  bool AwaitSignal(int timeout_ms = -1) {
    pollfd ready{in_, POLLIN, 0};
    if (timeout_ms >= 0 && ::poll(&ready, 1, timeout_ms) != 1) return false;
    char c;
    return Receive(c);
  }

  // In the parent: tells the child no more signals come (its next receive
  // fails), waits for it to end and answers its exit code, or -1 when it did
  // not end normally.
  int Wait() {
    if (pid_ <= 0 || reaped_) return -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    int status = 0;
    reaped_ = ::waitpid(pid_, &status, 0) == pid_;
    return reaped_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static void CloseAll(int (&fds)[2]) {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void Close() {
    for (int* fd : {&in_, &out_})
      if (*fd >= 0) ::close(*fd), *fd = -1;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int in_ = -1;
  int out_ = -1;
};

}  // namespace os::test_support
