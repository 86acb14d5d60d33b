// The wizard in remote mode (ConnectionMode 1) against the tarn-server
// program on loopback: the demo Larkspan database published as
// "LarkspanRemote" for LarkspanUser, the wizard logs in, downloads and
// imports through the server, and AddressBook ends exactly as the same run
// in local mode leaves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/wizard_server_test_support.h"
#include "app/wizard_test_support.h"
#include "ui/check_box.h"
#include "ui/edit.h"

namespace app {
namespace {

using test_support::TServerProcess;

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
    ASSERT_TRUE(server.PublishLarkspan(folder() + "Data", kRemoteDatabase, kRemoteUser, kRemotePassword));
    test_support::WriteFile(folder() + "LARKSPAN.INI", server.LarkspanIni());
    FreshWizardState();
    try {
      RunImport();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = server.Log();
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
