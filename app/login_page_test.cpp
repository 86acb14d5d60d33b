// The login page against the demo Larkspan database.
#include <gtest/gtest.h>

#include "app/connection_settings.h"
#include "app/wizard_test_support.h"
#include "ui/edit.h"

namespace app {
namespace {

using test_support::WriteFile;

// Each test gets its own window and demo database folder from the fixture and adds what the login
// tests share.
class LoginPage : public test_support::WizardFixture {
 protected:
  // Goes through the real Next handler, so the page's show step runs with its settings check. A
  // failed ASSERT here leaves only this helper; the calling test goes on.
  void ToLoginPage() {
    OpenWizard();
    form->btnNextClick();
    ASSERT_EQ(form->nbWizard->ActivePage(), form->tabLogin);
  }
  // An empty label has no lines, so "" stands for no message shown.
  std::string Status() const {
    rtl::TStringList* lines = form->lblLoginStatus->HTMLText();
    return lines->Count() > 0 ? lines->Get(0) : std::string();
  }
};

// Both refusals start with this; the tests append the reason directly, so the two closing spaces
// belong to it.
constexpr const char* kFailed = "Login has <FONT color=\"#FF0000\">failed</FONT>.  ";

TEST_F(LoginPage, WithoutTheSettingsFileLoginStaysOff) {
  // Removed before the page is entered, because the show step makes the check.
  std::filesystem::remove(folder() + "LARKSPAN.INI");
  ToLoginPage();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "Unable to locate LARKSPAN.INI in the current folder!\nThis wizard must be located in "
                            "the same folder as\nLarkspan!\n\nFolder searched: " + folder()});
  EXPECT_EQ(boxes[0].Type, gui::mtError);
  EXPECT_FALSE(form->btnLogin->Enabled());
  EXPECT_FALSE(form->btnNext->Enabled());
  // A file that appears later changes nothing in this run.
  WriteFile(folder() + "LARKSPAN.INI", "[Settings]\r\nDataDirectory=Data\r\n");
  // Runs the show step a second time; neither of its branches switches the login button back on.
  form->btnPreviousClick();
  form->btnNextClick();
  EXPECT_FALSE(form->btnLogin->Enabled());
}

TEST_F(LoginPage, SuccessFailureAndTheUserCheck) {
  // C9 is the capital accented E in Latin-1 and the login below types E9, the small one, so
  // matching a name must ignore case beyond ASCII.
  LarkspanQuery("INSERT INTO Users (UserName, Password, Receptionist) VALUES ('JOS\xC9', 'pw1', FALSE)", false);
  // The doubled quote is SQL's escape: the stored name has one apostrophe. The insert order
  // matters, as the cases below expect the ids 2 and 3.
  LarkspanQuery("INSERT INTO Users (UserName, Password, Receptionist) VALUES ('O''Neil', 'pw2', TRUE)", false);
  ToLoginPage();
  EXPECT_TRUE(form->btnLogin->Enabled());
  EXPECT_EQ(Status(), "");

  Login("nobody", "x");
  EXPECT_EQ(Status(), std::string(kFailed) + "Invalid username.  Please try again.");
  EXPECT_FALSE(form->btnNext->Enabled());
  EXPECT_FALSE(Wizard().LoggedIn);

  struct Case {
    const char* user;
    const char* password;
    int id;
  } cases[] = {{"admin", kDemoPassword, 1}, {"jos\xE9", "pw1", 2}, {"o'neil", "pw2", 3}, {"ADMIN", kDemoPassword, 1}};
  // All cases run in one window, so each login must replace the id of the one before: 1, 2, 3,
  // then 1 again.
  for (const Case& c : cases) {
    Login(c.user, c.password);
    EXPECT_EQ(Status(), "Login successful.  Click <b>Next</b> to continue") << c.user;
    EXPECT_TRUE(form->btnNext->Enabled());
    EXPECT_TRUE(Wizard().LoggedIn);
    EXPECT_EQ(Wizard().LoggedInUserID, c.id) << c.user;
  }
  // A password in another case fails, and a failure after a success takes
  // the login back.
  Login("admin", "LARKSPAN");
  EXPECT_EQ(Status(), std::string(kFailed) + "Invalid password.  Please try again.");
  EXPECT_FALSE(form->btnNext->Enabled());
  EXPECT_FALSE(Wizard().LoggedIn);
  // The id is cleared along with the flag; it was 1 after the last case.
  EXPECT_EQ(Wizard().LoggedInUserID, 0);
  // Refusals appear in the status label alone, never in a message box.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(LoginPage, AConnectionFailureShowsItsErrorAndTakesTheLoginBack) {
  ToLoginPage();
  Login();
  // Fatal, because without a first success the later checks would not show a login being taken
  // back.
  ASSERT_TRUE(Wizard().LoggedIn);
  // The settings now name a server that does not answer: the next attempt
  // cannot connect.
  WriteFile(folder() + "LARKSPAN.INI",
            "[Settings]\r\nConnectionMode=1\r\n[Server]\r\nServerIP=127.0.0.1\r\nMainPort=1\r\n");
  // Entering the page again is what reads the rewritten file into the connection settings.
  form->btnPreviousClick();
  form->btnNextClick();
  Login();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Type, gui::mtError);
  EXPECT_NE(boxes[0].Text.find("Tarn Engine Error #"), std::string::npos) << boxes[0].Text;
  // Neither the earlier success text nor a refusal remains; the box alone carries the error.
  EXPECT_EQ(Status(), "");
  EXPECT_FALSE(Wizard().LoggedIn);
  EXPECT_FALSE(form->btnNext->Enabled());
}

TEST_F(LoginPage, AFolderWithoutUsersShowsTheEnginesError) {
  std::filesystem::create_directories(folder() + "Empty");
  WriteFile(folder() + "larkspan.ini", "[Settings]\r\nDataDirectory=.\\Empty\r\n");
  // Where file names are case-sensitive these are two files, and only the lower-case one is left
  // to be found.
  std::filesystem::remove(folder() + "LARKSPAN.INI");
  ToLoginPage();
  EXPECT_TRUE(form->btnLogin->Enabled());  // the file is found whatever its case
  Click(form->btnLogin);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].Text.find("Tarn Engine Error #"), std::string::npos) << boxes[0].Text;
  // The message names the table, so the folder was reached and the table was what failed.
  EXPECT_NE(boxes[0].Text.find("Users"), std::string::npos) << boxes[0].Text;
  EXPECT_FALSE(Wizard().LoggedIn);
}

TEST_F(LoginPage, SettingsReadWithDefaultsForJunk) {
  WriteFile(folder() + "LARKSPAN.INI",
            "[Settings]\r\nDataDirectory=C:\\Larkspan\\Data\r\nConnectionMode=abc\r\n"
            "[Server]\r\nServerIP=10.0.0.7\r\nMainPort=12005x\r\nUseServerIP=junk\r\nUseServerHost=1\r\n");
  // On the stack and without an owner, so no other component frees it.
  ui::TVnRegIniFile store(nullptr);
  TConnectionSettings s;
  ReadConnectionSettings(store, s);
  EXPECT_EQ(s.DataDirectory, "C:\\Larkspan\\Data");
  EXPECT_EQ(s.ConnectionMode, 0);
  EXPECT_EQ(s.ServerIP, "10.0.0.7");
  EXPECT_TRUE(s.UseServerIP);
  EXPECT_TRUE(s.UseServerHost);
  // 12005 is the fallback for empty text, letters, 0 and 99999, which is above the highest port,
  // 65535. Only 13000 gives another result.
  struct Port {
    const char* text;
    int port;
  } ports[] = {{"", 12005}, {"12005x", 12005}, {"abc", 12005}, {"13000", 13000}, {"99999", 12005}, {"0", 12005}};
  for (const Port& p : ports) EXPECT_EQ(MainPortNumber(p.text), p.port) << p.text;
}

TEST_F(LoginPage, AnyModeButZeroIsRemote) {
  WriteFile(folder() + "LARKSPAN.INI",
            "[Settings]\r\nConnectionMode=2\r\n[Server]\r\nServerIP=127.0.0.1\r\nMainPort=1\r\n"
            "ServerHost=127.0.0.1\r\nUseServerIP=0\r\n");
  ToLoginPage();
  std::string error;
  EXPECT_FALSE(dmLarkspan->ConnectAddressBook(error));  // no server listens there
  EXPECT_FALSE(error.empty());
  // Read after the failed attempt: the session still holds what it was given for connecting.
  const tarn::TTarnSessionSettings& s = dmLarkspan->DBLarkspanSession->Settings();
  EXPECT_EQ(s.SessionType, tarn::TSessionType::stRemote);
  EXPECT_EQ(s.RemotePort, 1);
  EXPECT_EQ(s.RemoteUser, "LarkspanUser");
  EXPECT_EQ(s.RemotePassword, "tinderbox");
  EXPECT_EQ(s.RemoteHost, "127.0.0.1");
  EXPECT_EQ(dmLarkspan->DBLarkspanDatabase->RemoteDatabase(), "LarkspanRemote");
}

}  // namespace
}  // namespace app
