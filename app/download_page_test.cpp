// The Outlook download page over the stand-in Outlook.
#include <gtest/gtest.h>

#include "app/wizard_test_support.h"
#include "db/components/tarn_table.h"
#include "ui/edit.h"
#include "ui/progress_bar.h"

namespace app {
namespace {

class DownloadPage : public test_support::WizardFixture {
 protected:
  void Download() {
    GoTo(form->tabFerrovane);
    form->btnDownloadFromOutlookClick();
  }
  // Column values of every ImportData row, in RecID order.
  std::vector<std::string> Column(const char* name) {
    std::vector<std::string> values;
    tarn::TTarnTable& t = *dmWizard->tblImportData;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(name)->AsString());
    return values;
  }
};

TEST_F(DownloadPage, ThreeContactsAndAGroup) {
  OpenWizard();
  Download();
  EXPECT_EQ(Column("FullName"), (std::vector<std::string>{"Dr. Jos\xE9 Luis M\xFCller", "Irina Sergeevna Petrova",
                                                          "Ms. Zo\xEB O'Brien"}));
  auto lines = MemoLines(form->mmoContacts);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "Connecting to Outlook...");
  EXPECT_EQ(lines.back(), "3 Outlook contacts downloaded.");
  EXPECT_EQ(form->barProgress->TotalParts(), 4u);
  EXPECT_EQ(form->barProgress->PartsComplete(), 4u);
  EXPECT_EQ(form->barProgress->Percent(), 100);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Contact download has been completed."});
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabFerrovane);
  EXPECT_TRUE(form->btnNext->Enabled());
  EXPECT_EQ(Column("MobileTelephoneNumber")[0], "+34 600 555 010");
  EXPECT_EQ(Column("CarTelephoneNumber")[1], "+7 921 555 0001");
  EXPECT_EQ(Column("Profession")[2], "Architect");
  EXPECT_EQ(Column("JobTitle")[0], "Director");
  EXPECT_EQ(Column("Title")[0], "Dr.");
  // A second download replaces the rows and appends to the memo.
  form->btnDownloadFromOutlookClick();
  EXPECT_EQ(Column("FullName").size(), 3u);
  EXPECT_EQ(MemoLines(form->mmoContacts).back(), "3 Outlook contacts downloaded.");
  EXPECT_EQ(form->Busy(), false);
}

TEST_F(DownloadPage, WithoutOutlookTheOldRowsStay) {
  OpenWizard();
  Download();
  outlook_app::UnregisterStandIn();
  CloseWizard();
  boxes.clear();
  OpenWizard();
  form->SetOutlookSourceProblem("no contact export found");
  Download();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Failed to create Outlook instance.\nno contact export found");
  EXPECT_EQ(boxes[0].Type, gui::mtError);
  EXPECT_EQ(Column("FullName").size(), 3u);
  EXPECT_TRUE(form->btnDownloadFromOutlook->Enabled());
}

// Outlook starts but its contacts folder cannot be reached: the last download
// is kept, since the table is emptied only once the folder is in hand.
TEST_F(DownloadPage, AnUnreachableFolderKeepsTheOldRows) {
  OpenWizard();
  Download();
  CloseWizard();
  outlook_app::UnregisterStandIn();
  outlook_app::StandInOptions o;
  o.folder_result = com::E_FAIL;
  UseContacts("contacts.vcf", o);
  OpenWizard();
  GoTo(form->tabFerrovane);
  EXPECT_ANY_THROW(form->btnDownloadFromOutlookClick());
  EXPECT_EQ(Column("FullName").size(), 3u);
  EXPECT_FALSE(form->Busy());
  EXPECT_TRUE(form->btnDownloadFromOutlook->Enabled());
}

TEST_F(DownloadPage, AContactThatCannotBeReadLeavesNoRow) {
  outlook_app::StandInOptions o;
  o.failing_property = "HomeAddressCity";  // read half-way through the copy
  o.failing_item = 1;
  UseContacts("contacts.vcf", o);
  OpenWizard();
  Download();
  EXPECT_EQ(Column("FullName"), (std::vector<std::string>{"Irina Sergeevna Petrova", "Ms. Zo\xEB O'Brien"}));
  // Every stored row is whole: nothing of the first contact went into them.
  EXPECT_EQ(Column("CompanyName"), (std::vector<std::string>{"\x8C" "uvre, Fils & Co", "Brightwater Ltd."}));
  EXPECT_EQ(MemoLines(form->mmoContacts).back(), "2 Outlook contacts downloaded.");
  EXPECT_EQ(form->barProgress->PartsComplete(), 4u);
}

TEST_F(DownloadPage, ATitleLongerThanItsColumnIsCut) {
  const std::string vcf = folder() + "long.vcf";
  test_support::WriteFile(vcf, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;Professora;\r\nFN:Ann Lee\r\nEND:VCARD\r\n");
  outlook_app::StandInOptions o;
  o.contacts_path = vcf;
  ASSERT_TRUE(outlook_app::RegisterStandIn(o));
  OpenWizard();
  Download();
  EXPECT_EQ(Column("Title"), std::vector<std::string>{"Professora"});
  test_support::WriteFile(vcf, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;Professorinn;\r\nFN:Ann Lee\r\nEND:VCARD\r\n");
  ASSERT_TRUE(outlook_app::RegisterStandIn(o));
  CloseWizard();
  OpenWizard();
  Download();
  EXPECT_EQ(Column("Title"), std::vector<std::string>{"Professori"});
  // The cut is not silent: the memo says what was kept and what was dropped.
  auto lines = MemoLines(form->mmoContacts);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"Ann Lee", "Cut Title of Ann Lee to 10 characters: \"Professori\" (dropped: \"nn\")",
                                      "", "1 Outlook contacts downloaded."}));
}

}  // namespace
}  // namespace app
