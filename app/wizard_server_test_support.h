// Test support of the wizard's remote-mode tests: the tarn-server program
// started in a folder of its own on free loopback ports, administered through
// tarn-admin, and stopped (SIGTERM, bounded wait, then SIGKILL) when the
// object goes.  Every wait on a program is bounded: one that does not end
// fails the test instead of hanging it.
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
#include <tuple>
#include <utility>
#include <vector>

#include "platform/os/test_programs.h"

namespace app::test_support {

using os::test_support::FreePorts;
using os::test_support::kProgramWait;
using os::test_support::ReapChild;
using os::test_support::RunProgram;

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
    return os::test_support::WaitListeningOrRelaunch(pid_, admin_port_, [this] { Launch(); });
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
  // its remote user, with the rights the wizard needs (as the README says);
  // true when tarn-admin did all of it.
  bool PublishLarkspan(const std::string& data_folder, const char* database, const char* user,
                       const char* password, const char* rights = "read,insert,update") const {
    return Admin({"user-add", user, password}) == 0 && Admin({"db-add", database, data_folder}) == 0 &&
           Admin({"rights", database, user, rights}) == 0;
  }
  // Stops the server and starts it again on the same ports, as an
  // administrator's restart does: its users and databases stay, its client
  // sessions are gone.  True when it listens again.
  bool Restart() {
    EXPECT_EQ(Stop(), 0);
    Start();
    return os::test_support::WaitListening(pid_, admin_port_) == os::test_support::TListenWait::Listening;
  }
  int Stop() {
    if (pid_ <= 0) return 0;
    ::kill(pid_, SIGTERM);
    const int status = ReapChild(pid_, std::chrono::steady_clock::now() + kProgramWait);
    pid_ = 0;
    return status;
  }
  int32_t MainPort() const { return main_port_; }
  int32_t AdminPort() const { return admin_port_; }
  // The LARKSPAN.INI text of a wizard that reaches this server by address.
  std::string LarkspanIni() const { return LarkspanIniFor(main_port_); }
  static std::string LarkspanIniFor(int32_t port) {
    return "[Settings]\r\nConnectionMode=1\r\n[Server]\r\nServerIP=127.0.0.1\r\nMainPort=" + std::to_string(port) +
           "\r\n";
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
    Start();
  }
  void Start() {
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
