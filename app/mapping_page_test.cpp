// The field mapping page and OutlookSettings.ini.
#include <gtest/gtest.h>

#include "app/wizard_test_support.h"
#include "ui/check_box.h"
#include "ui/combo_box.h"

namespace app {
namespace {

using test_support::ReadFile;
using test_support::WriteFile;

// Adds the path of the mapping file to the wizard fixture, so tests can write it before a run and
// read it after one.
class MappingPage : public test_support::WizardFixture {
 protected:
  std::string Mapping() { return folder() + "OutlookSettings.ini"; }
};

// Showing the page loads the mapping, so a missing key yields KeyDefault, not Initial. AltPhone
// starts at 3 but ends at 0, the empty item; Mobile has no key and keeps its initial 0.
TEST_F(MappingPage, WithoutAFileEveryBoxHasItsDefault) {
  OpenWizard();
  GoTo(form->tabDataMapping);
  struct Case {
    ui::TVnComboBox* combo;
    const char* shown;
  } cases[] = {
      {form->comAddress1, "BusinessAddressStreet"}, {form->comAltPhone, ""},
      {form->comPostalAddress1, "MailingAddressStreet"}, {form->comHomeEmail, "Email2Address"},
      {form->comWebSite, "PersonalHomePage"}, {form->comHomeWeb, "PersonalHomePage"},
      {form->comPosition, "JobTitle"}, {form->comHomePostcode, "HomeAddressPostalCode"},
      {form->comMobile, "MobileTelephoneNumber"}, {form->comAddress2, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TfrmMain::MappedColumn(c.combo), c.shown) << c.combo->Name();
  EXPECT_FALSE(form->comTitle->Enabled());
  EXPECT_TRUE(form->comAddress1->Enabled());
  EXPECT_FALSE(form->chkPrivate->Checked());
}

TEST_F(MappingPage, KeysOutOfRangeOrNotNumbersAndTheOptions) {
  // Address1 has 9 items, so 99 becomes no selection. "abc" is no number and gives City its
  // default of 1, while 0x4 is read as 4. For the options, 7 counts as true just as 1 does.
  WriteFile(Mapping(), "[OutlookSettings]\r\nAddress1=99\r\nCity=abc\r\nHomeAltTelephone=0x4\r\n"
                       "[ImportOptions]\r\nPrivate=1\r\nUpdateable=7\r\nAddOnly=0\r\n");
  OpenWizard();
  GoTo(form->tabDataMapping);
  EXPECT_EQ(form->comAddress1->ItemIndex(), -1);
  EXPECT_EQ(TfrmMain::MappedColumn(form->comAddress1), "");
  EXPECT_EQ(TfrmMain::MappedColumn(form->comCity), "BusinessAddressCity");
  EXPECT_EQ(TfrmMain::MappedColumn(form->comHomeAltPhone), "HomeTelephoneNumber");
  EXPECT_TRUE(form->chkPrivate->Checked());
  EXPECT_TRUE(form->chkUpdateable->Checked());
  EXPECT_FALSE(form->chkAddOnly->Checked());
}

TEST_F(MappingPage, ChoicesPersistAcrossRunsAndLastTheRun) {
  OpenWizard();
  GoTo(form->tabDataMapping);
  form->comHomeAltPhone->SetItemIndex(4);  // HomeTelephoneNumber
  // This box takes no typed text, so without a selection it maps to nothing and is saved as -1.
  form->comAltPhone->SetItemIndex(-1);
  form->chkAddOnly->SetChecked(true);
  // Previous from the import page keeps the choices of this run.
  form->btnNextClick();
  // Returning shows the page a second time. The load runs once per run, so it does not overwrite
  // the unsaved choices.
  form->btnPreviousClick();
  EXPECT_EQ(TfrmMain::MappedColumn(form->comHomeAltPhone), "HomeTelephoneNumber");
  // Closing the window writes the file, so it has to come before the file is read.
  form->Close();
  CloseWizard();
  const std::string saved = ReadFile(Mapping());
  EXPECT_NE(saved.find("HomeAltTelephone=4"), std::string::npos);
  EXPECT_NE(saved.find("AltPhone=-1"), std::string::npos);
  EXPECT_NE(saved.find("AddOnly=1"), std::string::npos);

  OpenWizard();
  GoTo(form->tabDataMapping);
  EXPECT_EQ(TfrmMain::MappedColumn(form->comHomeAltPhone), "HomeTelephoneNumber");
  // The stored -1 is outside the item range and so comes back as no selection, not as the default.
  EXPECT_EQ(form->comAltPhone->ItemIndex(), -1);
  EXPECT_TRUE(form->chkAddOnly->Checked());
}

TEST_F(MappingPage, ARunThatNeverShowsThePageLeavesTheFileAlone) {
  // The leading comment and the line ends would reveal a rewrite even if the values stayed the
  // same.
  const std::string text = "; kept\r\n[OutlookSettings]\r\nAddress1=5\r\n";
  WriteFile(Mapping(), text);
  OpenWizard();
  GoTo(form->tabSelectContacts);
  form->Close();
  CloseWizard();
  EXPECT_EQ(ReadFile(Mapping()), text);
}

TEST_F(MappingPage, TypedTextEqualToAnItemSelectsIt) {
  OpenWizard();
  GoTo(form->tabDataMapping);
  // Typed text is looked at only when no item is selected, so the selection is cleared first.
  form->comWebSite->SetItemIndex(-1);
  form->comWebSite->SetText("webpage");
  EXPECT_EQ(TfrmMain::MappedColumn(form->comWebSite), "WebPage");
  form->comHomeWeb->SetItemIndex(-1);
  form->comHomeWeb->SetText("www.example.com");
  EXPECT_EQ(TfrmMain::MappedColumn(form->comHomeWeb), "");
  form->Close();
  CloseWizard();
  const std::string saved = ReadFile(Mapping());
  // "webpage" matches "WebPage", item 2 of the list, and is saved as that index. The address
  // matches no item and is saved as -1.
  EXPECT_NE(saved.find("Website=2"), std::string::npos);
  EXPECT_NE(saved.find("HomeWebsite=-1"), std::string::npos);
}

}  // namespace
}  // namespace app
