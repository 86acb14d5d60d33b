// The contact selection page.
#include <gtest/gtest.h>

#include "app/wizard_test_support.h"
#include "ui/check_list.h"

namespace app {
namespace {

// The tests reach the page through the form's own handlers and compare the list with what the
// download left in the table. Message boxes are recorded in boxes and get answer as their reply,
// so a test can check both the question and its effect.
class SelectContactsPage : public test_support::WizardFixture {
 protected:
  std::vector<std::string> Entries() {
    std::vector<std::string> texts;
    for (int i = 0; i < form->lstContacts->Items()->Count(); ++i) texts.push_back(form->lstContacts->Items()->Get(i));
    return texts;
  }
  // The download comes before Next, because entering the page fills the list from the rows already
  // in the table.
  void ToSelection() {
    GoTo(form->tabFerrovane);
    form->btnDownloadFromOutlookClick();
    form->btnNextClick();
  }
};

TEST_F(SelectContactsPage, EntriesFollowTheDownloadAndTheNextRule) {
  OpenWizard();
  ToSelection();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Dr. Jos\xE9 Luis M\xFCller", "Irina Sergeevna Petrova",
                                                 "Ms. Zo\xEB O'Brien"}));
  // The object pointer holds the RecID as an integer, not an address: entry 0 carries 1 and entry
  // 2 carries 3.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(form->lstContacts->ItemChecked(i));
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(form->lstContacts->Items()->GetObject(i)), i + 1);
  }
  EXPECT_FALSE(form->btnNext->Enabled());
  form->btnCheckAllClick();
  EXPECT_TRUE(form->btnNext->Enabled());
  form->btnUncheckAllClick();
  EXPECT_FALSE(form->btnNext->Enabled());

  // Back and forth: "No" keeps the ticks, "Yes" reloads them away.
  form->lstContacts->SetItemChecked(1, true);
  form->lstContactsChange();
  form->btnPreviousClick();
  answer = gui::mrNo;
  // Boxes recorded earlier would break the exact comparison below.
  boxes.clear();
  form->btnNextClick();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Reload contact data?"});
  EXPECT_TRUE(form->lstContacts->ItemChecked(1));
  EXPECT_TRUE(form->btnNext->Enabled());
  form->btnPreviousClick();
  answer = gui::mrYes;
  form->btnNextClick();
  // The load turns Next on when the table has rows, so Next ends up off only if the checked-count
  // rule runs after it.
  EXPECT_FALSE(form->lstContacts->ItemChecked(1));
  EXPECT_FALSE(form->btnNext->Enabled());
}

TEST_F(SelectContactsPage, ANewDownloadReloadsTheListUnasked) {
  OpenWizard();
  ToSelection();
  const std::string vcf = folder() + "desk.vcf";
  test_support::WriteFile(vcf, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN://Desk\r\nEND:VCARD\r\n"
                               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEND:VCARD\r\n");
  outlook_app::StandInOptions o;
  o.contacts_path = vcf;
  ASSERT_TRUE(outlook_app::RegisterStandIn(o));
  form->Outlook->SetConnected(false);
  form->btnPreviousClick();
  form->btnDownloadFromOutlookClick();
  boxes.clear();
  form->btnNextClick();
  EXPECT_TRUE(boxes.empty());  // no question: the list is stale
  EXPECT_EQ(Entries(), (std::vector<std::string>{"//Desk", "Ann Lee"}));
  // "//Desk" is an ordinary entry, not a group header.
  form->btnCheckAllClick();
  EXPECT_TRUE(form->lstContacts->ItemChecked(0));
  EXPECT_EQ(form->lstContacts->CheckedCount(), 2);
}

// With no download the list has no entries, so the load skips the question whether or not the list
// is stale, and finding no row leaves Next off.
TEST_F(SelectContactsPage, AnEmptyTableAsksNothingAndKeepsNextOff) {
  OpenWizard();
  GoTo(form->tabSelectContacts);
  EXPECT_TRUE(Entries().empty());
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(form->btnNext->Enabled());
}

}  // namespace
}  // namespace app
