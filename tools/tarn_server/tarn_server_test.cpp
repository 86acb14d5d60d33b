#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "db/server/server_log.h"
#include "platform/os/tcp_socket.h"
#include "platform/rtl/scratch_folder.h"
#include "tools/tarn_server/server_host.h"

namespace tarn {
namespace {

std::string ReadText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ServerHost, TheLogKeepsTheLastRecordsAndWritesLines) {
  rtl::test_support::ScratchFolder folder;
  TServerLogFile log(folder / "server.log");
  ASSERT_TRUE(log.Open());
  for (int i = 1; i <= 10005; ++i) {
    TLogDetails details;
    details.RemoteAddress = "127.0.0.1";
    details.UserName = "bob";
    log.Add(MakeLogRecord(46000.5, TLogRecordKind::Warning, TLogSeverity::InvalidLogin,
                          "entry " + std::to_string(i), details, "REQUEST_LOGIN"));
  }
  EXPECT_EQ(log.Count(), 10000);
  EXPECT_EQ(LogText(log.Get(1).Message), "entry 6");
  EXPECT_EQ(LogText(log.Get(10000).Message), "entry 10005");
  EXPECT_EQ(log.Get(0).Message[0], 0);
  const std::string text = ReadText(folder / "server.log");
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "2025-12-09 12:00:00.000\tWarning\tInvalid login\t127.0.0.1\tbob\tREQUEST_LOGIN\tentry 1");
}

TEST(ServerHost, TheIniGivesTheSettings) {
  rtl::test_support::ScratchFolder folder;
  std::ofstream(folder / "tarn-server.ini") << "[Server]\r\nName=Depot\r\nMainPort=13005\r\nEncryptedOnly=1\r\n";
  const TServerSettings s = ReadServerIni(folder / "tarn-server.ini");
  EXPECT_EQ(s.ServerName, "Depot");
  EXPECT_EQ(s.MainPort, 13005);
  EXPECT_EQ(s.AdminPort, 12006);
  EXPECT_TRUE(s.EncryptedOnly);
  EXPECT_EQ(s.ConfigPassword, "quarrystone");
  EXPECT_EQ(s.ConfigFileName, "dbsrvr");
}

TEST(ServerHost, OneServerPerFolder) {
  rtl::test_support::ScratchFolder folder;
  TPidFileLock first, second;
  ASSERT_TRUE(first.Acquire(folder / "tarn-server.pid"));
  EXPECT_FALSE(second.Acquire(folder / "tarn-server.pid"));
  EXPECT_EQ(ReadText(folder / "tarn-server.pid"), std::to_string(::getpid()) + "\n");
}

// ---- The programs -------------------------------------------------------------------

os::TTcpEndpoint Loopback(int32_t port) {
  os::TTcpEndpoint endpoint;
  endpoint.Port = port;
  return endpoint;
}

int32_t FreePort() {
  os::TTcpListener l;
  EXPECT_TRUE(l.Listen("127.0.0.1", 0));
  return l.Port();
}

// Runs a program to its end (bounded); answers its exit status and output.
struct TRun {
  int Status = -1;
  std::string Output;
};
TRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  TRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) run.Output.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class TarnServerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    main_port_ = FreePort();
    admin_port_ = FreePort();
    std::ofstream(folder_ / "tarn-server.ini")
        << "[Server]\nName=Depot\nMainAddress=127.0.0.1\nAdminAddress=127.0.0.1\nMainPort=" << main_port_
        << "\nAdminPort=" << admin_port_ << "\n";
  }
  void TearDown() override {
    if (pid_ > 0) Stop();
  }
  void Launch() {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string dir = folder_.Path();
      ::execl(TARN_SERVER_PROGRAM, TARN_SERVER_PROGRAM, "--data-dir", dir.c_str(), nullptr);
      ::_exit(127);
    }
  }
  bool Listening() {
    for (int i = 0; i < 500; ++i) {
      os::TTcpSocket s;
      if (s.Connect(Loopback(admin_port_), 100)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Ends the server with SIGTERM; answers its exit status.
  int Stop() {
    ::kill(pid_, SIGTERM);
    return Wait();
  }
  int Wait() {
    int status = 0;
    for (int i = 0; i < 3000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TRun Admin(std::vector<std::string> args) {
    std::vector<std::string> all = {"--port", std::to_string(admin_port_), "--user", "Admin",
                                    "--password", "Marlock"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(TARN_ADMIN_PROGRAM, all);
  }

  rtl::test_support::ScratchFolder folder_;
  int32_t main_port_ = 0, admin_port_ = 0;
  pid_t pid_ = 0;
};

// Start, administer, stop cleanly, start again: the configuration survives.
TEST_F(TarnServerProgram, ServesAdministersStopsAndRestarts) {
  Launch();
  ASSERT_TRUE(Listening());
  TRun run = Admin({"user-add", "bob", "pw"});
  EXPECT_EQ(run.Status, 0) << run.Output;
  run = Admin({"user-add", "bob", "pw"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Output.find("already exists"), std::string::npos) << run.Output;
  EXPECT_EQ(Stop(), 0);
  const std::string config = ReadText(folder_ / "dbsrvr.scf");
  ASSERT_GE(config.size(), 8u);
  EXPECT_EQ(config.substr(0, 8), std::string("\x04\xa6\0\0\0\0\0\0", 8));
  const std::string log = ReadText(folder_ / "tarn-server.log");
  EXPECT_NE(log.find("still has its default password"), std::string::npos);

  Launch();
  ASSERT_TRUE(Listening());
  run = Admin({"users"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Output, "Admin\nbob\n");
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TarnServerProgram, APortInUseEndsTheStart) {
  os::TTcpListener taken;
  ASSERT_TRUE(taken.Listen("127.0.0.1", main_port_));
  Launch();
  EXPECT_EQ(Wait(), 1);
  EXPECT_NE(ReadText(folder_ / "tarn-server.log").find("Internal error starting server ["), std::string::npos);
}

TEST_F(TarnServerProgram, AWrongPasswordIsTheEnginesMessage) {
  Launch();
  ASSERT_TRUE(Listening());
  const TRun run = RunProgram(TARN_ADMIN_PROGRAM, {"--port", std::to_string(admin_port_), "--user", "Admin",
                                                   "--password", "nope", "users"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Output.find("11287"), std::string::npos) << run.Output;
}

}  // namespace
}  // namespace tarn
