/*
 * Drives the wizard's main window without a display, by clicking its buttons or calling their
 * handlers, and checks the page, captions and button states that result. WizardTest opens the
 * wizard before each of its tests; the tests then move with Next and Previous, and Expect compares
 * the whole visible state in one call. Message boxes are answered by a responder function, which a
 * test installs before the click that raises the box. The last two tests build their own backend
 * and application, so they control what exists when the form is created.
 */
#include "app/main_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/about_form.h"
#include "app/wizard_test_support.h"
#include "ui/check_list.h"
#include "db/components/tarn_table.h"
#include "app/wizard_state.h"
#include "app/wizard_log.h"
#include "logging/recording_connection_test.h"
#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/message_box.h"
#include "platform/gui/window_manager.h"
#include "platform/rtl/scratch_folder.h"

namespace app {
namespace {

class WizardTest : public test_support::WizardFixture {
 protected:
  // The base fixture is set up first, then the wizard is opened, so a test body starts with a live
  // form on its first page. Clearing the responder last leaves each test to install its own
  // answers.
  void SetUp() override {
    WizardFixture::SetUp();
    OpenWizard();
    gui::SetMessageBoxResponder(nullptr);
  }
  // The expected look of one page. The heading also serves as the failure message, so a mismatch
  // inside a loop names the page it happened on.
  struct PageState {
    ui::TPnTabSheet* sheet;
    const char* heading;
    const char* sub_heading;
    bool previous, next, finish;
  };
  // Cancel and About have no field in PageState because they are expected to be enabled on every
  // page.
  void Expect(const PageState& s) {
    EXPECT_EQ(form->nbWizard->ActivePage(), s.sheet) << s.heading;
    EXPECT_EQ(form->lblHeading->Caption(), s.heading);
    EXPECT_EQ(form->lblSubHeading->Caption(), s.sub_heading);
    EXPECT_EQ(form->btnPrevious->Enabled(), s.previous) << s.heading;
    EXPECT_EQ(form->btnNext->Enabled(), s.next) << s.heading;
    EXPECT_EQ(form->btnFinish->Enabled(), s.finish) << s.heading;
    EXPECT_TRUE(form->btnCancel->Enabled());
    EXPECT_TRUE(form->btnAbout->Enabled());
  }
};

TEST_F(WizardTest, StartsOnTheIntroduction) {
  EXPECT_TRUE(form->FirstActivationDone());
  EXPECT_TRUE(dmWizard->tblImportData->Active());
  EXPECT_FALSE(Wizard().LoggedIn);
  Expect({form->tabIntro, "Introduction", "Welcome to the Ferrovane wizard.", false, true, false});
  EXPECT_TRUE(form->btnNext->Focused());
  EXPECT_EQ(form->Caption(), "Ferrovane for Larkspan");
  EXPECT_EQ(form->ClientWidth(), 682);
  EXPECT_EQ(form->ClientHeight(), 407);
}

// Three of the five buttons share the same green, so colour alone cannot tell the glyphs apart.
// The test therefore checks the colour on screen and also compares the glyph pixels with each
// other.
TEST_F(WizardTest, TheFiveButtonsShowTheirOwnGlyphs) {
  ui::TVnBitBtn* buttons[] = {form->btnAbout, form->btnPrevious, form->btnNext, form->btnCancel, form->btnFinish};
  const gui::TColor colours[] = {gui::clNavy, gui::clGreen, gui::clGreen, gui::clRed, gui::clGreen};
  gui::TBitmap shown = gui::RenderWindow(form);
  std::vector<std::vector<gui::COLORREF>> cells;
  for (int i = 0; i < 5; ++i) {
    ui::TVnBitBtn* b = buttons[i];
    // The bitmap is expected to hold two cells. The loops below read only the 16 by 16 pixels at
    // its left edge, which is the normal cell.
    ASSERT_EQ(b->NumGlyphs(), 2) << b->Name();
    std::vector<gui::COLORREF> cell;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) cell.push_back(b->Glyph()->Pixels().Get(x, y));
    cells.push_back(cell);
    // The normal cell's colour shows on the button (disabled ones show the
    // embossed cell instead).
    if (!b->Enabled()) continue;
    // The button's top left corner in the form's client coordinates, used as an offset into the
    // rendered picture of the form.
    gui::TPoint o = form->ScreenToClient(b->ClientToScreen({0, 0}));
    int seen = 0;
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) seen += shown.Pixels().Get(o.X + x, o.Y + y) == gui::ColorToRGB(colours[i]);
    // A threshold rather than an exact count, so the drawing may change in detail as long as more
    // than 10 pixels keep the pure colour.
    EXPECT_GT(seen, 10) << b->Name();
  }
  // Starting j at i + 1 compares each pair once: 5 buttons give 10 comparisons.
  for (size_t i = 0; i < cells.size(); ++i)
    for (size_t j = i + 1; j < cells.size(); ++j) EXPECT_NE(cells[i], cells[j]) << i << " " << j;
}

TEST_F(WizardTest, NextAndPreviousWalkTheSevenPages) {
  // Confirmations get No and other boxes get OK, so no question raised on the way can end the run.
  gui::SetMessageBoxResponder([](const gui::TMessageBoxRequest& r) {
    return r.Type == gui::mtConfirmation ? gui::mrNo : gui::mrOk;
  });
  // Logs in and steps back first, so the walk starts on the introduction with the login already
  // done. That is why the login page is expected with Next enabled.
  form->btnNextClick();
  Login();
  form->btnPreviousClick();
  const PageState intro{form->tabIntro, "Introduction", "Welcome to the Ferrovane wizard.", false, true, false};
  const PageState login{form->tabLogin, "Login", "Connect and login to your Larkspan system.", true, true, false};
  const PageState outlook{form->tabFerrovane, "Retrieve Outlook Contacts", "Download contacts from Outlook.",
                          true, true, false};
  const PageState select{form->tabSelectContacts, "Select Outlook Contacts",
                         "Select Outlook contacts to import into Larkspan.", true, true, false};
  const PageState mapping{form->tabDataMapping, "Field Mapping",
                          "Map Outlook contact fields to Larkspan Address Book fields.", true, true, false};
  const PageState import{form->tabAddressBookImport, "Import Selected Outlook Contacts",
                         "Import selected Outlook contacts into the Larkspan Address Book.", true, false, false};
  const PageState finish{form->tabFinish, "Finished", "Outlook contact importing has been completed.",
                         false, false, true};
  for (const PageState& s : {login, outlook, select, mapping, import}) {
    Click(form->btnNext);
    // The download has to happen before the next step, since an empty contact list would keep Next
    // off on the selection page.
    if (s.sheet == form->tabFerrovane) form->btnDownloadFromOutlookClick();
    // Next needs a checked contact here. The change handler is called directly after the check, so
    // the button state is up to date before Expect reads it.
    if (s.sheet == form->tabSelectContacts) {
      form->lstContacts->SetItemChecked(0, true);
      form->lstContactsChange();
    }
    Expect(s);
  }
  // Next is off on the import page; the import's end shows the last page.
  form->btnNextClick();
  Expect(finish);
  // Previous is off on the last page; its dispatch still leads back.
  form->btnPreviousClick();
  // The import page leaves Previous and Finish as the finish page set them.
  Expect({form->tabAddressBookImport, import.heading, import.sub_heading, false, false, false});
  // Previous was just expected to be disabled, so it is enabled by hand for the click that
  // follows.
  form->btnPrevious->SetEnabled(true);
  // The mapping page changes no button: Next stays off as the import page left it.
  Click(form->btnPrevious);
  Expect({form->tabDataMapping, mapping.heading, mapping.sub_heading, true, false, false});
  // Going back, the selection page turns Next on again, because the contact checked on the way
  // forward is still checked.
  for (const PageState& s : {select, outlook, login, intro}) {
    Click(form->btnPrevious);
    Expect(s);
  }
  form->btnPreviousClick();  // nothing before the introduction
  Expect(intro);
}

TEST_F(WizardTest, LoginAndEmptyListKeepNextOff) {
  Click(form->btnNext);
  EXPECT_FALSE(form->btnNext->Enabled());  // not logged in
  Login();
  ASSERT_TRUE(form->btnNext->Enabled());
  // Moves to the Outlook page, which the next click leaves without a download, so the contact list
  // is still empty on the selection page.
  form->btnNextClick();
  Click(form->btnNext);
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabSelectContacts);
  EXPECT_FALSE(form->btnNext->Enabled());  // no contacts downloaded
  // Checking all of an empty list selects nothing, so Next has to stay off.
  form->btnCheckAllClick();
  EXPECT_FALSE(form->btnNext->Enabled());
}

TEST_F(WizardTest, CancelAsksAndNoChangesNothing) {
  Click(form->btnNext);
  Login();
  std::vector<gui::TMessageBoxRequest> asked;
  // Records each request before answering No, so both the number of questions and their wording
  // can be checked afterwards.
  gui::SetMessageBoxResponder([&](const gui::TMessageBoxRequest& r) {
    asked.push_back(r);
    return gui::mrNo;
  });
  Click(form->btnCancel);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Text, "Importing has not been completed, are you sure you want to cancel?");
  EXPECT_EQ(asked[0].Type, gui::mtConfirmation);
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabLogin);
  EXPECT_TRUE(form->btnNext->Enabled());
  EXPECT_TRUE(Wizard().LoggedIn);
  EXPECT_FALSE(app().Terminated());
  // The same click with the answer Yes ends the application, which shows that the answer alone
  // made the difference.
  gui::SetMessageBoxResponder([](const gui::TMessageBoxRequest&) { return gui::mrYes; });
  Click(form->btnCancel);
  EXPECT_TRUE(app().Terminated());
}

TEST_F(WizardTest, AboutShowsTheShortVersionAndKeepsThePage) {
  rtl::test_support::ScratchFolder scratch;
  const std::string folder = scratch.Path();
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before the form is pointed at it.
  std::ofstream(folder + "ferrovane") << "program";
  TfrmAbout about(nullptr);
  about.VersionInfo->SetFilePath(folder + "ferrovane");
  about.FormActivate();
  EXPECT_EQ(about.lblVersion->Caption(), "Version 1.00");

  // Through the button: the box closes with OK and the wizard stays where it was.
  Click(form->btnNext);
  Login();
  // Registered before the click on About, so it is in place when the box opens. It finds the box
  // by its type among the top-level windows.
  backend.Script([] {
    for (gui::TWinControl* top : gui::TWindowManager::Instance().TopLevels())
      if (auto* box = dynamic_cast<TfrmAbout*>(top)) box->btnOk->Click();
  });
  Click(form->btnAbout);
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabLogin);
  EXPECT_TRUE(Wizard().LoggedIn);
}

// The window's logger is stored disabled: its sends reach nothing until it is
// switched on, and then they go out as the logger's name and value texts.
TEST(WizardWithoutDataModules, FirstActivationShowsTheIntroductionAndOpensNothing) {
  // The backend is declared before the application that holds its address, so it is also destroyed
  // after it. No fixture is used, so the form starts without the data modules.
  gui::THeadlessBackend backend;
  gui::TApplication app{&backend};
  TfrmMain* form = app.CreateForm<TfrmMain>();
  form->Show();
  app.ProcessMessages();
  EXPECT_TRUE(form->FirstActivationDone());
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabIntro);
}

TEST(WizardLogger, StoredDisabledSendsNothing) {
  beacon::TRecordingManager recording;
  // The manager is set before the form is created and reset right after. The checks below show
  // that CS took it at creation and kept it.
  SetWizardLogManager(&recording.manager);
  gui::THeadlessBackend backend;
  gui::TApplication application{&backend};
  auto* form = application.CreateForm<TfrmMain>();
  SetWizardLogManager(nullptr);
  ASSERT_NE(form->CS, nullptr);
  EXPECT_EQ(form->CS->Name(), "CS");
  EXPECT_EQ(form->CS->Owner(), form);
  EXPECT_EQ(form->CS->Manager(), &recording.manager);
  EXPECT_FALSE(form->CS->Enabled());
  // With the manager enabled, silence in the first round can only come from the logger's own
  // switch.
  ASSERT_TRUE(recording.manager.Enabled());

  auto send_all = [&] {
    form->CS->SendInteger("RecID", 17);
    form->CS->SendString("ContactName", "Ann Lee");
    form->CS->SendBoolean("Result", true);
    form->CS->SendBoolean("Found:", false);
  };
  send_all();
  EXPECT_TRUE(recording.connection->sent.empty());

  form->CS->SetEnabled(true);
  send_all();
  std::vector<std::string> texts;
  // Keeps the information messages only, so other kinds of traffic do not disturb the comparison.
  for (const beacon::TBeaconMessage& m : recording.connection->sent)
    if (m.MsgType == beacon::kMsgInfo) texts.push_back(m.Text);
  // Strings are quoted and booleans spelled out. A name that already ends in a colon gets no
  // equals sign, hence "Found: False".
  EXPECT_EQ(texts, (std::vector<std::string>{"RecID = 17", "ContactName = 'Ann Lee'",
                                             "Result = True", "Found: False"}));
}

}  // namespace
}  // namespace app
