// The whole wizard, headless, for the page tests: a scratch program folder
// (LARKSPAN.INI pointing at a demo Larkspan database in its Data folder), the
// stand-in Outlook over a contact file, the units started in the program's
// order, the window and both data modules.  Message boxes are answered by a
// responder that records them (OK, or Yes unless told otherwise).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/larkspan_data_module.h"
#include "app/larkspan_demo_database.h"
#include "app/main_form.h"
#include "app/wizard_state.h"
#include "app/work_data_module.h"
#include "db/components/component_globals.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_query.h"
#include "db/components/tarn_session.h"
#include "outlook/ox_shared.h"
#include "platform/com/ole_init.h"
#include "platform/data/field.h"
#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/message_box.h"
#include "platform/outlook/stand_in_registration.h"
#include "platform/os/system_info.h"
#include "platform/rtl/scratch_folder.h"
#include "ui/edit.h"

namespace app::test_support {

inline std::string ContactFixture(const char* name) {
  return std::string(FERROVANE_CONTACT_FIXTURES) + "/" + name;
}

inline void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts the units as the program does and stops them in reverse order.
class WizardUnits {
 public:
  WizardUnits() {
    ox::OxSharedInitialize();
    tarn::ComponentsStartup();
    com::OleInitialize();
  }
  ~WizardUnits() {
    com::OleUninitialize();
    tarn::ComponentsShutdown();
    ox::OxSharedFinalize();
    outlook_app::UnregisterStandIn();
  }
};

class WizardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_folder_ = Wizard().ProgramFolder;
    Wizard() = TWizardState();
    Wizard().ProgramFolder = folder();
    std::filesystem::create_directories(folder() + "Data");
    MakeDemoLarkspanDatabase(folder() + "Data");
    WriteFile(folder() + "LARKSPAN.INI", "[Settings]\r\nDataDirectory=Data\r\nConnectionMode=0\r\n");
    UseContacts("contacts.vcf");
    gui::ClearMessageBoxLog();
    gui::SetMessageBoxResponder([this](const gui::TMessageBoxRequest& r) {
      boxes.push_back(r);
      for (const auto& [text, result] : r.Buttons)
        if (result == answer) return result;
      return r.Buttons.empty() ? gui::mrOk : r.Buttons.front().second;
    });
  }
  void TearDown() override {
    CloseWizard();
    gui::SetMessageBoxResponder(nullptr);
    Wizard().ProgramFolder = saved_folder_;
  }
  const std::string& folder() const { return scratch_.Path(); }
  void UseContacts(const char* fixture, outlook_app::StandInOptions options = {}) {
    options.contacts_path = ContactFixture(fixture);
    ASSERT_TRUE(outlook_app::RegisterStandIn(options));
  }
  // Creates the window and the data modules as the program does and shows it.
  void OpenWizard() {
    app_ = std::make_unique<gui::TApplication>(&backend);
    form = app_->CreateForm<TfrmMain>();
    new TdmWizard(app_.get());
    new TdmLarkspan(app_.get());
    form->Show();
    app_->ProcessMessages();
  }
  void CloseWizard() { app_.reset(); }
  gui::TApplication& app() { return *app_; }

  void Click(gui::TControl* button) {
    ASSERT_TRUE(button->Enabled()) << button->Name();
    gui::ClickAt(button, 5, 5);
    app_->ProcessMessages();
  }
  void Login(const std::string& user = kDemoUserName, const std::string& password = kDemoPassword) {
    form->edtUsername->SetText(user);
    form->edtPassword->SetText(password);
    form->btnLoginClick();
  }
  // To the given page by Next, logging in on the way.
  void GoTo(ui::TPnTabSheet* page) {
    while (form->nbWizard->ActivePage() != page) {
      if (form->nbWizard->ActivePage() == form->tabLogin && !Wizard().LoggedIn) Login();
      if (form->nbWizard->ActivePage() == form->tabSelectContacts) form->btnCheckAllClick();
      form->btnNextClick();
    }
  }
  static std::vector<std::string> MemoLines(ui::TVnMemo* memo) {
    std::vector<std::string> lines;
    for (int i = 0; i < memo->Lines()->Count(); ++i) lines.push_back(memo->Lines()->Get(i));
    return lines;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : boxes) texts.push_back(b.Text);
    return texts;
  }

  // Runs SQL on the demo Larkspan database through a session of its own.
  std::unique_ptr<tarn::TTarnQuery> LarkspanQuery(const std::string& sql, bool open = true) {
    if (!session_) {
      session_ = std::make_unique<tarn::TTarnSession>(nullptr);
      session_->SetAutoSessionName(true);
      // A forked child ends with _exit, which frees no session: the result tables
      // kept for reuse stay in the scratch folder, not in the system's.
      session_->SetPrivateDir(folder());
      session_->Open();
      session_->AddPassword(kLarkspanTablePassword);
      database_ = std::make_unique<tarn::TTarnDatabase>(nullptr);
      database_->SetSessionName(session_->SessionName());
      database_->SetDatabaseName("DemoCheck");
      database_->SetDirectory(folder() + "Data");
      database_->Open();
    }
    auto q = std::make_unique<tarn::TTarnQuery>(nullptr);
    q->SetSessionName(session_->SessionName());
    q->SetDatabaseName("DemoCheck");
    q->SetSQL(sql);
    if (open) q->Open();
    else q->ExecSQL();
    return q;
  }

  WizardUnits units_;
  rtl::test_support::ScratchFolder scratch_;
  gui::THeadlessBackend backend;
  std::unique_ptr<gui::TApplication> app_;
  std::unique_ptr<tarn::TTarnSession> session_;
  std::unique_ptr<tarn::TTarnDatabase> database_;
  TfrmMain* form = nullptr;
  std::vector<gui::TMessageBoxRequest> boxes;
  int answer = gui::mrYes;
  std::string saved_folder_;
};

}  // namespace app::test_support
