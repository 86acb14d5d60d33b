// The wizard in remote mode when the server misbehaves: a port that takes the
// connection and never answers (the login gives up by its handshake deadline,
// naming host and port, while the window stays alive), refusals of the
// login (they say what the wizard tried and what to do), and a server that
// was restarted or stopped between the login and the import.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/wizard_server_test_support.h"
#include "app/wizard_test_support.h"
#include "platform/gui/messages.h"
#include "platform/gui/screen.h"
#include "platform/gui/window_manager.h"
#include "ui/check_list.h"
#include "ui/edit.h"

namespace app {
namespace {

using test_support::TServerProcess;

// A loopback port whose connections the kernel completes and nobody ever
// answers (it is listened on and never accepted from).
class TSilentPort {
 public:
  TSilentPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~TSilentPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  TSilentPort(const TSilentPort&) = delete;
  TSilentPort& operator=(const TSilentPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

class SilentServer : public test_support::WizardFixture {
 protected:
  void SetUp() override {
    WizardFixture::SetUp();
    ASSERT_NE(silent.Port(), 0);
    test_support::WriteFile(folder() + "LARKSPAN.INI",
                            "[Settings]\r\nConnectionMode=1\r\n[Server]\r\nServerIP=127.0.0.1\r\nMainPort=" +
                                std::to_string(silent.Port()) + "\r\n");
    OpenWizard();
    form->btnNextClick();
    ASSERT_EQ(form->nbWizard->ActivePage(), form->tabLogin);
    // The deadline the test can wait for.
    dmLarkspan->DBLarkspanSession->SetRemoteHandshakeTimeout(1);
    // What the window looks like whenever it paints during the login.
    form->OnPaint = [this](gui::TObject*) {
      ++paints;
      if (form->Busy() && gui::Screen()->Cursor() == gui::crHourGlass) ++busy_paints;
    };
  }
  TSilentPort silent;
  int paints = 0, busy_paints = 0;
};

TEST_F(SilentServer, TheLoginGivesUpNamingHostAndPortWhileTheWindowRepaints) {
  form->Invalidate();
  Login();
  EXPECT_GT(busy_paints, 0) << "the window repainted with the hourglass while it waited (" << paints << " paints)";
  EXPECT_FALSE(Wizard().LoggedIn);
  EXPECT_FALSE(form->Busy());
  EXPECT_EQ(gui::Screen()->Cursor(), gui::crDefault);
  EXPECT_TRUE(form->btnLogin->Enabled());
  EXPECT_FALSE(form->btnNext->Enabled());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Tarn Engine Error # 11280 A connection to the database server at '127.0.0.1:" +
                               std::to_string(silent.Port()) + "' cannot be established");
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabLogin);
}

TEST_F(SilentServer, ClosingTheWindowWhileItWaitsAsksThenClosesWhenTheLoginEnds) {
  gui::PostMessage(form, gui::WM_CLOSE, 0, 0);
  Login();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{TfrmMain::kCancelQuestion});
  EXPECT_TRUE(app().Terminated());
  EXPECT_FALSE(Wizard().LoggedIn);
}

TEST_F(SilentServer, ClosingAnsweredNoLetsTheLoginReportAsUsual) {
  answer = gui::mrNo;
  gui::PostMessage(form, gui::WM_CLOSE, 0, 0);
  Login();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text, TfrmMain::kCancelQuestion);
  EXPECT_NE(boxes[1].Text.find("cannot be established"), std::string::npos) << boxes[1].Text;
  EXPECT_FALSE(app().Terminated());
}

// A login the server refuses says what the wizard tried and what to do.
using WizardServerLogin = test_support::WizardFixture;

TEST_F(WizardServerLogin, RefusalsSayWhatToDo) {
  enum class TPort { Main, Admin, Closed };
  struct TCase {
    const char* what;
    TPort port;
    const char* rights;
    std::vector<std::string> said;
  };
  const TCase cases[] = {
      {"the admin port as MainPort", TPort::Admin, "read,insert,update",
       {"requires an encrypted connection", "is the server's main port, not its administration port"}},
      {"no read right", TPort::Main, "insert,update",
       {"The database 'LarkspanRemote' does not exist", "may not read the database"}},
      {"a closed port", TPort::Closed, "read", {"cannot be established"}},
  };
  rtl::test_support::ScratchFolder server_folder;
  TServerProcess server(server_folder.Path());
  ASSERT_TRUE(server.Listening());
  ASSERT_EQ(server.Admin({"user-add", kRemoteUser, kRemotePassword}), 0);
  ASSERT_EQ(server.Admin({"db-add", kRemoteDatabase, folder() + "Data"}), 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(server.Admin({"rights", kRemoteDatabase, kRemoteUser, c.rights}), 0);
    const int32_t port = c.port == TPort::Main    ? server.MainPort()
                         : c.port == TPort::Admin ? server.AdminPort()
                                                  : test_support::FreePorts().first;
    test_support::WriteFile(folder() + "LARKSPAN.INI", TServerProcess::LarkspanIniFor(port));
    Wizard().LoggedIn = false;
    boxes.clear();
    OpenWizard();
    GoTo(form->tabLogin);
    Login();
    EXPECT_FALSE(Wizard().LoggedIn);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& text = boxes[0].Text;
    for (const std::string& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
    if (c.port != TPort::Main) {
      EXPECT_NE(text.find(std::to_string(port)), std::string::npos) << text;
    }
    CloseWizard();
  }
}

// The server goes away between the login and the import.
class ServerRestart : public test_support::WizardFixture {
 protected:
  void SetUp() override {
    WizardFixture::SetUp();
    server = std::make_unique<TServerProcess>(server_folder.Path());
    ASSERT_TRUE(server->Listening());
    ASSERT_TRUE(server->PublishLarkspan(folder() + "Data", kRemoteDatabase, kRemoteUser, kRemotePassword));
    test_support::WriteFile(folder() + "LARKSPAN.INI", server->LarkspanIni());
    OpenWizard();
    GoTo(form->tabFerrovane);
    ASSERT_TRUE(Wizard().LoggedIn) << form->lblLoginStatus->HTMLText()->Text();
    form->btnDownloadFromOutlookClick();
    GoTo(form->tabAddressBookImport);
    boxes.clear();
  }
  void TearDown() override {
    if (HasFailure() && server) ADD_FAILURE() << "The server's log:\n" << server->Log();
    CloseWizard();
    server.reset();
    WizardFixture::TearDown();
  }
  int AddressBookRows() { return LarkspanQuery("SELECT * FROM AddressBook")->RecordCount(); }
  rtl::test_support::ScratchFolder server_folder;
  std::unique_ptr<TServerProcess> server;
};

TEST_F(ServerRestart, AfterARestartTheImportLogsInAgainByItselfAndGoesOn) {
  const int before = AddressBookRows();
  ASSERT_TRUE(server->Restart());
  form->btnImportDataClick();
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabFinish) << ::testing::PrintToString(MemoLines(form->mmoImport));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Import of Outlook contacts has been completed"});
  EXPECT_GT(AddressBookRows(), before);
  // The restarted server refused to resume the old session, then took a new login.
  const std::string log = server->Log();
  const std::size_t refused = log.find("Re-connection rejected, session not found");
  ASSERT_NE(refused, std::string::npos) << log;
  EXPECT_NE(log.find(std::string("\t") + kRemoteUser + "\tREQUEST_LOGIN\tLogin", refused), std::string::npos) << log;
}

TEST_F(ServerRestart, WithTheServerDownTheImportSaysWhatToDo) {
  const int before = AddressBookRows();
  ASSERT_EQ(server->Stop(), 0);
  std::string error;
  try {
    form->btnImportDataClick();  // the application's error box shows what it raises
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("Check that the server runs, then import again."), std::string::npos) << error;
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(server->MainPort())), std::string::npos) << error;
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabAddressBookImport);
  EXPECT_TRUE(form->btnImportData->Enabled());
  EXPECT_EQ(AddressBookRows(), before);
}

}  // namespace
}  // namespace app
