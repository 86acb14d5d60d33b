// Test support for tests that run the project's programs as child processes:
// two distinct free loopback ports, a bounded wait for a child (killed past
// its deadline), and a bounded run of a program that answers its exit status
// and output.  Every wait is bounded, so a program that never ends fails the
// test instead of hanging it.  Used only by *_test.cpp programs.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/tcp_socket.h"

namespace os::test_support {

// How long a program may take to start listening, to run or to stop: long
// enough for a loaded two-core machine running a sanitizer build.
inline constexpr auto kProgramWait = std::chrono::seconds(90);

// Two distinct free loopback ports (both held while the second is taken).
inline std::pair<int32_t, int32_t> FreePorts() {
  TTcpListener a, b;
  EXPECT_TRUE(a.Listen("127.0.0.1", 0));
  EXPECT_TRUE(b.Listen("127.0.0.1", 0));
  return {a.Port(), b.Port()};
}

// Waits for a child until the deadline; SIGKILL then.  Answers its exit
// status, -1 when it did not exit on its own.
inline int ReapChild(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    ADD_FAILURE() << "process " << pid << " did not end in time; killed";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program to its end (bounded); answers its exit status and output.
inline std::pair<int, std::string> RunProgram(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::fflush(nullptr);  // the child must not repeat buffered output
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + kProgramWait;
  std::string output;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  return {ReapChild(pid, deadline), output};
}

enum class TListenWait { Listening, Ended, TimedOut };

// Waits (bounded) until something listens on a loopback port, or the child
// that should listen there has ended (it is reaped then).
inline TListenWait WaitListening(pid_t pid, int32_t port) {
  const auto deadline = std::chrono::steady_clock::now() + kProgramWait;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return TListenWait::Ended;
    TTcpSocket s;
    TTcpEndpoint endpoint;
    endpoint.Port = port;
    if (s.Connect(endpoint, 100)) return TListenWait::Listening;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return TListenWait::TimedOut;
}

// Waits (bounded) until the server child pid listens on port.  A server that
// ended instead could not take its ports (another program took one after
// they were picked): relaunch starts it again on fresh ones (setting pid and
// port), a few times.  True when it listens.
inline bool WaitListeningOrRelaunch(const pid_t& pid, const int32_t& port, const std::function<void()>& relaunch) {
  for (int launch = 0; launch < 3; ++launch) {
    switch (WaitListening(pid, port)) {
      case TListenWait::Listening:
        return true;
      case TListenWait::TimedOut:
        return false;
      case TListenWait::Ended:
        relaunch();
    }
  }
  return false;
}

}  // namespace os::test_support
