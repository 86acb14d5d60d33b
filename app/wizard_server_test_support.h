// Test support of the wizard's remote-mode tests: the tarn-server program
// started in a folder of its own on free loopback ports, administered through
// tarn-admin, and stopped (SIGTERM, bounded wait) when the object goes.
// Used only by the *_test.cpp programs of this folder.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/tcp_socket.h"

namespace app::test_support {

inline int32_t FreePort() {
  os::TTcpListener l;
  EXPECT_TRUE(l.Listen("127.0.0.1", 0));
  return l.Port();
}

// Runs a program to its end; answers its exit status and output.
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
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class TServerProcess {
 public:
  explicit TServerProcess(const std::string& folder) : folder_(folder) {
    main_port_ = FreePort();
    admin_port_ = FreePort();
    std::ofstream(folder_ + "/tarn-server.ini")
        << "[Server]\nMainAddress=127.0.0.1\nAdminAddress=127.0.0.1\nMainPort=" << main_port_
        << "\nAdminPort=" << admin_port_ << "\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(TARN_SERVER_PROGRAM, TARN_SERVER_PROGRAM, "--data-dir", folder_.c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~TServerProcess() { Stop(); }
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  bool Listening() const {
    for (int i = 0; i < 1000; ++i) {
      os::TTcpSocket s;
      os::TTcpEndpoint endpoint;
      endpoint.Port = admin_port_;
      if (s.Connect(endpoint, 100)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    int status = 0;
    for (int i = 0; i < 6000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  std::string folder_;
  int32_t main_port_ = 0, admin_port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace app::test_support
