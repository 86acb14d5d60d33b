// The long loops with 2,000 contacts: while one runs its page's buttons and
// the navigation are off and nothing starts a second one; closing the window
// stops it after the current item and closes cleanly.
#include <gtest/gtest.h>

#include "app/wizard_test_support.h"
#include "db/components/tarn_table.h"
#include "platform/gui/screen.h"
#include "ui/check_list.h"
#include "ui/edit.h"
#include "ui/progress_bar.h"

namespace app {
namespace {

constexpr int kContacts = 2000;

class BusyWork : public test_support::WizardFixture {
 protected:
  void SetUp() override {
    WizardFixture::SetUp();
    std::string vcf;
    for (int i = 1; i <= kContacts; ++i)
      vcf += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person" + std::to_string(i) + ";Ann;;;\r\nFN:Ann Person" +
             std::to_string(i) + "\r\nORG:Firm " + std::to_string(i) + "\r\nEND:VCARD\r\n";
    test_support::WriteFile(folder() + "many.vcf", vcf);
    outlook_app::StandInOptions o;
    o.contacts_path = folder() + "many.vcf";
    ASSERT_TRUE(outlook_app::RegisterStandIn(o));
  }
  // While the loop runs: everything that could start another is off.
  void ExpectBusy(std::initializer_list<gui::TControl*> page_buttons) {
    EXPECT_TRUE(form->Busy());
    for (gui::TControl* c : page_buttons) EXPECT_FALSE(c->Enabled()) << c->Name();
    EXPECT_FALSE(form->btnPrevious->Enabled());
    EXPECT_FALSE(form->btnNext->Enabled());
    EXPECT_FALSE(form->btnFinish->Enabled());
    // Cancel has to stay on, as it is one of the ways to stop the loop.
    EXPECT_TRUE(form->btnCancel->Enabled());
    EXPECT_EQ(gui::Screen()->Cursor(), gui::crHourGlass);
  }
  // Counts the rows by walking the table, which moves its cursor. The contacts were written in
  // number order, so row 7 must hold "Firm 7"; a skipped or half-filled row would break the match.
  int Rows() {
    tarn::TTarnTable& t = *dmWizard->tblImportData;
    int rows = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      ++rows;
      // Every row is whole.
      EXPECT_EQ(t.FieldByName("CompanyName")->AsString(), "Firm " + std::to_string(rows));
    }
    return rows;
  }
};

TEST_F(BusyWork, CancelDuringTheDownloadStopsAfterTheItemAndCloses) {
  OpenWizard();
  GoTo(form->tabFerrovane);
  int seen = 0;
  form->barProgress->OnChange = [&](gui::TObject*, int) {
    // Acts once, at the tenth change, while most of the contacts are still to come.
    if (++seen != 10) return;
    ExpectBusy({form->btnDownloadFromOutlook});
    form->btnDownloadFromOutlookClick();  // a second download does not start
    form->btnCancelClick();               // answered Yes
  };
  // The whole loop runs inside this call, and the handler above is called from within it.
  form->btnDownloadFromOutlookClick();
  EXPECT_TRUE(app().Terminated());
  EXPECT_FALSE(form->Busy());
  EXPECT_EQ(gui::Screen()->Cursor(), gui::crDefault);
  // One question and no completion message: a stopped download does not report itself as
  // completed.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{TfrmMain::kCancelQuestion});
  const int rows = Rows();
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, kContacts);
}

TEST_F(BusyWork, TheListLoadAndTheImportStopTheSameWay) {
  OpenWizard();
  GoTo(form->tabFerrovane);
  form->btnDownloadFromOutlookClick();
  ASSERT_EQ(Rows(), kContacts);
  int scrolled = 0;
  // The list load reads the table, so its scrolling gives a hook inside the loop. The handler is
  // set only after Rows() above, whose own scrolling would otherwise reach 50 while the form is
  // not busy.
  dmWizard->tblImportData->AfterScroll = [&](data::TDataSet*) {
    if (++scrolled == 50) ExpectBusy({form->btnCheckAll, form->btnUncheckAll});
  };
  form->btnNextClick();
  // Taken off so that only the list load is counted.
  dmWizard->tblImportData->AfterScroll = nullptr;
  EXPECT_GE(scrolled, 50);
  EXPECT_EQ(form->lstContacts->Items()->Count(), kContacts);
  EXPECT_FALSE(form->Busy());
  form->btnCheckAllClick();
  form->btnNextClick();
  form->btnNextClick();
  int stepped = 0;
  form->barImport->OnChange = [&](gui::TObject*, int percent) {
    // Because of the short circuit, stepped counts only the calls at 5 percent, and the steps
    // below run at the first of them.
    if (percent != 5 || stepped++ != 0) return;
    ExpectBusy({form->btnImportData});
    form->btnImportDataClick();  // not a second import
    form->Close();               // the close box
  };
  // The download has left its completion message in the list, which would upset the comparison
  // below.
  boxes.clear();
  form->btnImportDataClick();

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{TfrmMain::kCancelQuestion}) << "the close box asks as Cancel does";
  EXPECT_TRUE(app().Terminated());
  EXPECT_FALSE(form->Busy());
  auto q = LarkspanQuery("SELECT * FROM AddressBook");
  // Some entries but not all: the import had begun and stopped part of the way. Those it did store
  // all carry the user as owner.
  EXPECT_GT(q->RecordCount(), 0);
  EXPECT_LT(q->RecordCount(), kContacts);
  for (q->First(); !q->Eof(); q->Next()) EXPECT_EQ(q->FieldByName("CreatedBy")->AsInteger(), 1);
}

TEST_F(BusyWork, TheCloseBoxAnsweredNoLetsTheImportGoOn) {
  OpenWizard();
  GoTo(form->tabFerrovane);
  form->btnDownloadFromOutlookClick();
  form->btnNextClick();
  form->btnCheckAllClick();
  form->btnNextClick();
  form->btnNextClick();
  ASSERT_EQ(form->nbWizard->ActivePage(), form->tabAddressBookImport);
  // From here on the question is answered No, so the close must leave the import running.
  answer = gui::mrNo;
  int stepped = 0;
  form->barImport->OnChange = [&](gui::TObject*, int percent) {
    if (percent == 5 && stepped++ == 0) form->Close();
  };
  boxes.clear();
  form->btnImportDataClick();
  EXPECT_FALSE(app().Terminated());
  // The question comes first, in the middle of the loop, and the completion message follows at its
  // end.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{TfrmMain::kCancelQuestion,
                                                  "Import of Outlook contacts has been completed"}));
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabFinish);
  // No contact was lost to the refused close.
  EXPECT_EQ(LarkspanQuery("SELECT * FROM AddressBook WHERE CreatedBy = 1")->RecordCount(), kContacts);
}

}  // namespace
}  // namespace app
