// Test support of the wizard's remote-mode tests: the tarn-server program
// started in a folder of its own on free loopback ports, administered through
// tarn-admin, and stopped (SIGTERM, bounded wait, then SIGKILL) when the
// object goes.  Every wait on a program is bounded: one that does not end
// fails the test instead of hanging it.
// Used only by the *_test.cpp programs of this folder.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/os/tcp_socket.h"

namespace app::test_support {

// How long a program may take to start listening, to run or to stop: long
// enough for a loaded two-core machine running a sanitizer build.
inline constexpr auto kProgramWait = std::chrono::seconds(90);

// Two distinct free loopback ports (both held while the second is taken).
inline std::pair<int32_t, int32_t> FreePorts() {
  os::TTcpListener a, b;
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
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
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

class TServerProcess {
 public:
  explicit TServerProcess(const std::string& folder) : folder_(folder) { Launch(); }
  ~TServerProcess() { Stop(); }
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // Waits (bounded) until the server listens on both ports (it opens the
  // admin port last).  A server that ended instead could not take its
  // ports (another program took one after they were picked): it is started
  // again on fresh ones, a few times.
  bool Listening() {
    for (int launch = 0; launch < 3; ++launch) {
      const auto deadline = std::chrono::steady_clock::now() + kProgramWait;
      while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
        os::TTcpSocket s;
        os::TTcpEndpoint endpoint;
        endpoint.Port = admin_port_;
        if (s.Connect(endpoint, 100)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Launch();
    }
    return false;
  }
  // tarn-admin as the administrator; answers its exit status (output on failure).
  int Admin(std::vector<std::string> args) const {
    std::vector<std::string> all = {"--port", std::to_string(admin_port_), "--user", "Admin", "--password", "Marlock"};
    all.insert(all.end(), args.begin(), args.end());
    const auto [status, output] = RunProgram(TARN_ADMIN_PROGRAM, all);
    EXPECT_EQ(status, 0) << output;
    return status;
  }
  // Publishes a Larkspan database folder as the wizard's remote database for
  // its remote user, with every right; true when tarn-admin did all of it.
  bool PublishLarkspan(const std::string& data_folder, const char* database, const char* user,
                       const char* password) const {
    return Admin({"user-add", user, password}) == 0 && Admin({"db-add", database, data_folder}) == 0 &&
           Admin({"rights", database, user, "2047"}) == 0;
  }
  int Stop() {
    if (pid_ <= 0) return 0;
    ::kill(pid_, SIGTERM);
    const int status = ReapChild(pid_, std::chrono::steady_clock::now() + kProgramWait);
    pid_ = 0;
    return status;
  }
  int32_t MainPort() const { return main_port_; }
  // The LARKSPAN.INI text of a wizard that reaches this server by address.
  std::string LarkspanIni() const {
    return "[Settings]\r\nConnectionMode=1\r\n[Server]\r\nServerIP=127.0.0.1\r\nMainPort=" +
           std::to_string(main_port_) + "\r\n";
  }
  // The server's log file.
  std::string Log() const {
    std::ifstream in(folder_ + "/tarn-server.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  // Writes the server's settings with two fresh ports and starts it.
  void Launch() {
    std::tie(main_port_, admin_port_) = FreePorts();
    std::ofstream(folder_ + "/tarn-server.ini")
        << "[Server]\nMainAddress=127.0.0.1\nAdminAddress=127.0.0.1\nMainPort=" << main_port_
        << "\nAdminPort=" << admin_port_ << "\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(TARN_SERVER_PROGRAM, TARN_SERVER_PROGRAM, "--data-dir", folder_.c_str(), nullptr);
      ::_exit(127);
    }
  }

  std::string folder_;
  int32_t main_port_ = 0, admin_port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace app::test_support
