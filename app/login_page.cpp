// The login page: the connection to Larkspan's database and the user check
// against its Users table.
//
// A login first connects (TdmLarkspan::ConnectAddressBook); a failure shows the
// connection's error and empties the status.  Then the user is looked up by
// UPPER(UserName) against the typed name folded by the engine's own case
// routine, and the password compared exactly.  Success sets LoggedIn, the
// user's id and enables Next; any failed attempt clears LoggedIn and the id
// and disables Next, so a later import never runs as a user who failed.
// Connection and check run aside (run_aside.h) as busy work: the window
// repaints, shows the hourglass and answers About and Cancel while a server
// keeps the login waiting; a close asked for meanwhile closes when it ends.
#include <memory>

#include "app/busy_work.h"
#include "app/larkspan_data_module.h"
#include "app/main_form.h"
#include "app/run_aside.h"
#include "app/wizard_state.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_query.h"
#include "db/components/tarn_session.h"
#include "platform/data/field.h"
#include "platform/gui/message_box.h"
#include "platform/rtl/ansi_case.h"

#include "ui/edit.h"
#include "ui/status_pane.h"

namespace app {

namespace {

constexpr const char* kLoginIntro = "Enter your Larkspan login details and click <B>Login</B>.";
constexpr const char* kLoginSucceeded = "Login successful.  Click <b>Next</b> to continue";

std::string Quoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

void ForgetLogin(TfrmMain& form) {
  Wizard().LoggedIn = false;
  Wizard().LoggedInUserID = 0;
  form.btnNext->SetEnabled(false);
}

}  // namespace

void TfrmMain::BuildLoginPage() {
  lblLoginIntro = AddPageText(tabLogin, "lblLoginIntro", kLoginIntro, 24);
  lblUsername = new ui::TVnLabel(this);
  lblUsername->SetName("lblUsername");
  lblUsername->SetParent(tabLogin);
  lblUsername->SetCaption("Username:");
  lblUsername->SetBounds(16, 52, 70, 16);
  edtUsername = new ui::TVnEdit(this);
  edtUsername->SetName("edtUsername");
  edtUsername->SetParent(tabLogin);
  edtUsername->SetBounds(96, 48, 180, 21);
  lblPassword = new ui::TVnLabel(this);
  lblPassword->SetName("lblPassword");
  lblPassword->SetParent(tabLogin);
  lblPassword->SetCaption("Password:");
  lblPassword->SetBounds(16, 82, 70, 16);
  edtPassword = new ui::TVnEdit(this);
  edtPassword->SetName("edtPassword");
  edtPassword->SetParent(tabLogin);
  edtPassword->SetPasswordChar('*');
  edtPassword->SetBounds(96, 78, 180, 21);
  stsCapsLock = new ui::TVnKeyStatus(this);
  stsCapsLock->SetName("stsCapsLock");
  stsCapsLock->SetParent(tabLogin);
  stsCapsLock->SetKey(ui::tkCapsLock);
  stsCapsLock->KeyStrings().SetCapsLock("WARNING: CAPS LOCK IS ON!");
  stsCapsLock->Font()->SetColor(gui::clRed);
  // A warning on the page, not a box to type in: no frame, the page's white.
  stsCapsLock->SetFrameStyle(ui::fsNone);
  stsCapsLock->SetFillColor(gui::clWhite);
  stsCapsLock->SetBounds(286, 80, 200, 17);
  btnLogin = AddPageButton(tabLogin, "btnLogin", "Login", 96, 110, 75);
  btnLogin->SetDefault(true);
  btnLogin->OnClick = [this](gui::TObject*) { btnLoginClick(); };
  lblLoginStatus = AddPageText(tabLogin, "lblLoginStatus", "", 40);
  lblLoginStatus->SetTop(150);
}

void TfrmMain::btnLoginClick() {
  if (busy_) return;
  const std::string user_name = edtUsername->Text();
  const std::string password = edtPassword->Text();
  std::string error;
  std::string message;
  bool connected = false;
  bool ok = false;
  try {
    // A server may keep the login waiting (up to its handshake deadline):
    // the window stays alive meanwhile, with the hourglass.
    TBusyWork busy(*this, {btnLogin});
    RunAside([&] {
      connected = dmLarkspan->ConnectAddressBook(error);
      if (connected) ok = CheckUserLogin(user_name, password, message);
    });
  } catch (...) {
    ForgetLogin(*this);
    if (!close_when_idle_) throw;
  }
  if (close_when_idle_) {
    // Closed while waiting: nothing more to say.
    ForgetLogin(*this);
    CloseIfAsked();
    return;
  }
  if (!connected) {
    ForgetLogin(*this);
    lblLoginStatus->SetHTMLText("");
    gui::MessageDlg(error, gui::mtError, gui::mbOK, 0);
    return;
  }
  if (ok) {
    lblLoginStatus->SetHTMLText(kLoginSucceeded);
    btnNext->SetEnabled(true);
    Wizard().LoggedIn = true;
  } else {
    lblLoginStatus->SetHTMLText("Login has <FONT color=\"#FF0000\">failed</FONT>.  " + message + "  Please try again.");
    ForgetLogin(*this);
  }
}

bool TfrmMain::CheckUserLogin(const std::string& user_name, const std::string& password, std::string& message) {
  auto query = std::make_unique<tarn::TTarnQuery>(nullptr);
  query->SetDatabaseName(dmLarkspan->DBLarkspanDatabase->DatabaseName());
  query->SetSessionName(dmLarkspan->DBLarkspanSession->SessionName());
  query->SetSQL("SELECT UserID, UserName, Password, Receptionist\nFROM Users\nWHERE UPPER(UserName) = '" +
                Quoted(rtl::AnsiUpperCase(user_name)) + "'");
  query->Open();
  if (query->IsEmpty()) {
    message = "Invalid username.";
    Wizard().LoggedInUserID = 0;
    return false;
  }
  if (query->FieldByName("Password")->AsString() != password) {
    message = "Invalid password.";
    Wizard().LoggedInUserID = 0;
    return false;
  }
  Wizard().LoggedInUserID = query->FieldByName("UserID")->AsInteger();
  return true;
}

}  // namespace app
