/*
 * Tests the server's host code in two ways: the log, the ini reader and the pid-file lock are
 * called in process, then the built server and admin programs run as child processes. For the
 * second part the fixture writes an ini with two free ports into a scratch folder, forks the
 * server on that folder, waits until it listens and runs the admin tool against the admin port.
 * Launch has to come before Listening, and the child is reaped through Stop or Wait before its log
 * and configuration files are read back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "db/server/server_log.h"
#include "platform/os/tcp_socket.h"
#include "platform/os/test_programs.h"
#include "platform/rtl/scratch_folder.h"
#include "tools/tarn_server/server_host.h"

namespace tarn {
namespace {

std::string ReadText(const std::string& name) {
  // Binary mode keeps line ends and zero bytes as they are on disk. A file that cannot be opened
  // reads as an empty string, so a missing file shows up as a failed comparison.
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ServerHost, TheLogKeepsTheLastRecordsAndWritesLines) {
  rtl::test_support::ScratchFolder folder;
  TServerLogFile log(folder / "server.log");
  ASSERT_TRUE(log.Open());
  // Five records more than the log holds in memory: entries 1 to 5 drop out, so record 1 is "entry
  // 6" and record 10000 is "entry 10005".
  for (int i = 1; i <= 10005; ++i) {
    TLogDetails details;
    details.RemoteAddress = "127.0.0.1";
    details.UserName = "bob";
    // The time is a day count with a fraction: the .5 is half a day and appears as 12:00:00.000 in
    // the file line checked below.
    log.Add(MakeLogRecord(46000.5, TLogRecordKind::Warning, TLogSeverity::InvalidLogin,
                          "entry " + std::to_string(i), details, "REQUEST_LOGIN"));
  }
  EXPECT_EQ(log.Count(), 10000);
  EXPECT_EQ(LogText(log.Get(1).Message), "entry 6");
  EXPECT_EQ(LogText(log.Get(10000).Message), "entry 10005");
  // Records are numbered from 1; asking for 0 gives a record with an empty message.
  EXPECT_EQ(log.Get(0).Message[0], 0);
  const std::string text = ReadText(folder / "server.log");
  // The file is not trimmed along with the memory: its first line is still entry 1, which Get can
  // no longer reach.
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "2025-12-09 12:00:00.000\tWarning\tInvalid login\t127.0.0.1\tbob\tREQUEST_LOGIN\tentry 1");
}

TEST(ServerHost, TheIniGivesTheSettings) {
  rtl::test_support::ScratchFolder folder;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // ReadServerIni opens the file.
  std::ofstream(folder / "tarn-server.ini")
      << "[Server]\r\nName=Depot\r\nMainPort=13005\r\nEncryptedOnly=1\r\nDeadSessionGrace=5\r\n";
  const TServerSettings s = ReadServerIni(folder / "tarn-server.ini");
  EXPECT_EQ(s.ServerName, "Depot");
  EXPECT_EQ(s.MainPort, 13005);
  // AdminPort is not in the ini above, nor are ConfigPassword, ConfigFileName and LoginTimeout, so
  // these lines check the defaults.
  EXPECT_EQ(s.AdminPort, 12006);
  EXPECT_TRUE(s.EncryptedOnly);
  EXPECT_EQ(s.ConfigPassword, "quarrystone");
  EXPECT_EQ(s.ConfigFileName, "dbsrvr");
  EXPECT_EQ(s.LoginTimeout, 10);
  EXPECT_EQ(s.DeadSessionGrace, 5);
}

TEST(ServerHost, OneServerPerFolder) {
  rtl::test_support::ScratchFolder folder;
  TPidFileLock first, second;
  ASSERT_TRUE(first.Acquire(folder / "tarn-server.pid"));
  // The lock also excludes a second holder inside the same process, and the refused attempt leaves
  // the first holder's text in the file.
  EXPECT_FALSE(second.Acquire(folder / "tarn-server.pid"));
  EXPECT_EQ(ReadText(folder / "tarn-server.pid"), std::to_string(::getpid()) + "\n");
}

// ---- The programs -------------------------------------------------------------------

using os::test_support::RunProgram;

// tarn-server in a scratch folder on two distinct free loopback ports; every
// wait on it is bounded, and a server still running when the test ends is
// stopped (then killed).
class TarnServerProgram : public ::testing::Test {
 protected:
  void SetUp() override { PickPorts(); }
  // pid_ is 0 once the child has been reaped and -1 after a failed fork; kill would take either as
  // a whole group of processes, so neither may reach Stop.
  void TearDown() override {
    if (pid_ > 0) Stop();
  }
  void PickPorts() {
    std::tie(main_port_, admin_port_) = os::test_support::FreePorts();
    std::ofstream(folder_ / "tarn-server.ini")
        << "[Server]\nName=Depot\nMainAddress=127.0.0.1\nAdminAddress=127.0.0.1\nMainPort=" << main_port_
        << "\nAdminPort=" << admin_port_ << "\n";
  }
  void Launch() {
    // Empties the stdio buffers before the fork, so the child does not inherit a copy of unwritten
    // output.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only the child gets here. If execl returns, it has failed; _exit then ends the copy of the
      // test program without running its exit handlers.
      const std::string dir = folder_.Path();
      ::execl(TARN_SERVER_PROGRAM, TARN_SERVER_PROGRAM, "--data-dir", dir.c_str(), nullptr);
      ::_exit(127);
    }
  }
  // Waits until the server listens (it opens the admin port last).  A server
  // that ended instead could not take a port another program took after it
  // was picked: it is started again on fresh ports, a few times.
  bool Listening() {
    // A relaunch rewrites the ini and replaces both ports and pid_, so tests take the ports from
    // the members after this call.
    return os::test_support::WaitListeningOrRelaunch(pid_, admin_port_, [this] {
      PickPorts();
      Launch();
    });
  }
  // Ends the server with SIGTERM; answers its exit status.
  int Stop() {
    ::kill(pid_, SIGTERM);
    return Wait();
  }
  int Wait() {
    const int status = os::test_support::ReapChild(pid_, std::chrono::steady_clock::now() + os::test_support::kProgramWait);
    // Cleared so that TearDown does not signal a process id the system may have reused.
    pid_ = 0;
    return status;
  }
  // Puts the command after the connection options and returns the exit status with the output. It
  // logs in with the administrator's initial password, so it stops working once a test changes
  // that.
  std::pair<int, std::string> Admin(std::vector<std::string> args) {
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
  auto [status, output] = Admin({"user-add", "bob", "pw"});
  EXPECT_EQ(status, 0) << output;
  std::tie(status, output) = Admin({"user-add", "bob", "pw"});
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("already exists"), std::string::npos) << output;
  EXPECT_EQ(Stop(), 0);
  const std::string config = ReadText(folder_ / "dbsrvr.scf");
  ASSERT_GE(config.size(), 8u);
  // The length is given because the literal holds zero bytes; without it the string would end
  // after two characters.
  EXPECT_EQ(config.substr(0, 8), std::string("\x04\xa6\0\0\0\0\0\0", 8));
  const std::string log = ReadText(folder_ / "tarn-server.log");
  EXPECT_NE(log.find("still has its default password"), std::string::npos);

  Launch();
  ASSERT_TRUE(Listening());
  std::tie(status, output) = Admin({"users"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, "Admin\nbob\n");
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TarnServerProgram, APortInUseEndsTheStart) {
  os::TTcpListener taken;
  ASSERT_TRUE(taken.Listen("127.0.0.1", main_port_));
  Launch();
  // Wait and not Stop: the server has to end by itself, since the listener above holds its main
  // port for the whole test.
  EXPECT_EQ(Wait(), 1);
  EXPECT_NE(ReadText(folder_ / "tarn-server.log").find("Internal error starting server ["), std::string::npos);
}

TEST_F(TarnServerProgram, AWrongPasswordIsTheEnginesMessage) {
  Launch();
  ASSERT_TRUE(Listening());
  // Spelled out because Admin() would send the right password.
  const auto [status, output] = RunProgram(TARN_ADMIN_PROGRAM, {"--port", std::to_string(admin_port_), "--user",
                                                                "Admin", "--password", "nope", "users"});
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("11287"), std::string::npos) << output;
}

TEST_F(TarnServerProgram, TheAdminToolListsEveryCommandAndTakesRightsByName) {
  const auto [help_status, help] = RunProgram(TARN_ADMIN_PROGRAM, {"--help"});
  EXPECT_EQ(help_status, 0);
  // The search text starts with a line break and two spaces, so each command must open a help line
  // of its own; a mention inside other text does not count.
  for (const char* command :
       {"users", "user-add NAME PASSWORD [admin]", "user-set NAME PASSWORD [admin]", "user-delete NAME", "databases",
        "db-add NAME DIRECTORY [DESCRIPTION]", "db-delete NAME", "rights DATABASE USER RIGHTS", "events", "settings",
        "settings-set KEY VALUE", "sessions", "disconnect HANDLE", "remove HANDLE", "log [COUNT]", "start | stop"})
    EXPECT_NE(help.find("\n  " + std::string(command)), std::string::npos) << command;

  Launch();
  ASSERT_TRUE(Listening());
  EXPECT_EQ(Admin({"user-add", "bob", "pw"}).first, 0);
  EXPECT_EQ(Admin({"db-add", "Sales", folder_.Path()}).first, 0);
  auto [status, output] = Admin({"rights", "Sales", "bob", "read,Insert,update"});
  EXPECT_EQ(status, 0) << output;
  std::tie(status, output) = Admin({"rights", "Sales", "bob", "read,sell"});
  // A rights name the tool does not know ends with 2, where a duplicate user or a failed login
  // gives 1.
  EXPECT_EQ(status, 2);
  EXPECT_NE(output.find("read,sell is no rights value"), std::string::npos) << output;
  // The first administrator's password can be changed.
  std::tie(status, output) = Admin({"user-set", "Admin", "Granite", "admin"});
  EXPECT_EQ(status, 0) << output;
  // Admin() still sends the initial password, so its failure shows that the change took effect.
  std::tie(status, output) = Admin({"users"});
  EXPECT_EQ(status, 1) << "the old password no longer works";
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace tarn
