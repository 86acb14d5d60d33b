// The wizard in remote mode (ConnectionMode 1) against the tarn-server
// program on loopback: the demo Larkspan database published as
// "LarkspanRemote" for LarkspanUser, the wizard logs in, downloads and
// imports through the server, and AddressBook ends exactly as the same run
// in local mode leaves it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/wizard_test_support.h"
#include "platform/os/tcp_socket.h"
#include "ui/check_box.h"
#include "ui/edit.h"

namespace app {
namespace {

int32_t FreePort() {
  os::TTcpListener l;
  EXPECT_TRUE(l.Listen("127.0.0.1", 0));
  return l.Port();
}

// Runs a program to its end; answers its exit status and output.
std::pair<int, std::string> Run(const std::string& program, const std::vector<std::string>& args) {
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

// A tarn-server in a folder of its own, stopped (SIGTERM, bounded wait) when
// the object goes.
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
    const auto [status, output] = Run(TARN_ADMIN_PROGRAM, all);
    EXPECT_EQ(status, 0) << output;
    return status;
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

 private:
  std::string folder_;
  int32_t main_port_ = 0, admin_port_ = 0;
  pid_t pid_ = 0;
};

class WizardRemoteMode : public test_support::WizardFixture {
 protected:
  // Login, download, select all and import, as a user clicks through.
  void RunImport() {
    SCOPED_TRACE(test_support::ReadFile(folder() + "LARKSPAN.INI"));
    OpenWizard();
    GoTo(form->tabLogin);
    Login();
    ASSERT_TRUE(Wizard().LoggedIn) << form->lblLoginStatus->HTMLText()->Text();
    GoTo(form->tabFerrovane);
    form->btnDownloadFromOutlookClick();
    GoTo(form->tabAddressBookImport);
    form->btnImportDataClick();
    EXPECT_EQ(form->nbWizard->ActivePage(), form->tabFinish) << ::testing::PrintToString(MemoLines(form->mmoImport));
    CloseWizard();
  }
  // Every AddressBook row of the Larkspan database in folder, every column,
  // in key order, read through a local session of its own.
  std::vector<std::string> AddressBook(const std::string& data_folder) {
    tarn::TTarnSession session(nullptr);
    session.SetAutoSessionName(true);
    session.SetPrivateDir(os::GetTempDirectory());
    session.Open();
    session.AddPassword(kLarkspanTablePassword);
    tarn::TTarnDatabase database(nullptr);
    database.SetSessionName(session.SessionName());
    database.SetDatabaseName("Check" + std::to_string(++checks_));
    database.SetDirectory(data_folder);
    database.Open();
    tarn::TTarnQuery q(nullptr);
    q.SetSessionName(session.SessionName());
    q.SetDatabaseName(database.DatabaseName());
    q.SetSQL("SELECT * FROM AddressBook ORDER BY AddressID");
    q.Open();
    std::vector<std::string> rows;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) row += q.Fields(i)->AsString() + "|";
      rows.push_back(row);
    }
    q.Close();
    return rows;
  }
  int checks_ = 0;
  void FreshWizardState() {
    Wizard() = TWizardState();
    Wizard().ProgramFolder = folder();
  }
};

TEST_F(WizardRemoteMode, ImportsThroughTheServerAsLocally) {
  // Remote: the server publishes the demo database.
  rtl::test_support::ScratchFolder server_folder;
  std::vector<std::string> remote;
  {
    TServerProcess server(server_folder.Path());
    ASSERT_TRUE(server.Listening());
    ASSERT_EQ(server.Admin({"user-add", kRemoteUser, kRemotePassword}), 0);
    ASSERT_EQ(server.Admin({"db-add", kRemoteDatabase, folder() + "Data"}), 0);
    ASSERT_EQ(server.Admin({"rights", kRemoteDatabase, kRemoteUser, "2047"}), 0);
    test_support::WriteFile(folder() + "LARKSPAN.INI",
                            "[Settings]\r\nConnectionMode=1\r\n[Server]\r\nServerIP=127.0.0.1\r\nMainPort=" +
                                std::to_string(server.MainPort()) + "\r\n");
    FreshWizardState();
    try {
      RunImport();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = test_support::ReadFile(server_folder.Path() + "tarn-server.log");
    EXPECT_NE(log.find(std::string("\t") + kRemoteUser + "\tREQUEST_LOGIN\tLogin"), std::string::npos)
        << "the wizard logged in on the server";
    if (HasFailure()) ADD_FAILURE() << "The server's log:\n" << log;
  }
  remote = AddressBook(folder() + "Data");
  ASSERT_FALSE(remote.empty());

  // Local: the same run on a fresh demo database of its own.
  std::filesystem::create_directories(folder() + "Local");
  MakeDemoLarkspanDatabase(folder() + "Local");
  test_support::WriteFile(folder() + "LARKSPAN.INI", "[Settings]\r\nDataDirectory=Local\r\nConnectionMode=0\r\n");
  FreshWizardState();
  RunImport();
  EXPECT_EQ(remote, AddressBook(folder() + "Local"));
}

}  // namespace
}  // namespace app
