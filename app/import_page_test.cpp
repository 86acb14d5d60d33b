// The import page: adding, updating and reporting into AddressBook.
#include <gtest/gtest.h>

#include "app/wizard_test_support.h"
#include "db/components/tarn_table.h"
#include "platform/os/test_forked_peer.h"
#include "ui/check_box.h"
#include "ui/check_list.h"
#include "ui/combo_box.h"
#include "ui/edit.h"

namespace app::import_page_test {
namespace {

using os::test_support::TForkedPeer;

// Ann Lee is new; Émile Zola and Bo Chen are in the address book in other
// letter case.
constexpr const char* kContacts =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTITLE:Buyer\r\nTEL;TYPE=work:+1 555 0101\r\n"
    "ADR;TYPE=work:;;1 Elm St;Oslo;;0150;Norway\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zola;\xC3\x89mile;;M.;\r\nFN:\xC3\x89mile Zola\r\nTITLE:Writer\r\n"
    "TEL;TYPE=work:+33 1 555 0102\r\nEMAIL:emile@example.fr\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Chen;Bo;;;\r\nFN:Bo Chen\r\nEND:VCARD\r\n";

// The fixture behind the import tests. Entries and settings a test needs go in before
// ToImportPage, which opens the wizard and downloads; the test then starts the import and reads
// the outcome from the memo, the captured message boxes and, through Book, the table itself.
class ImportPage : public test_support::WizardFixture {
 protected:
  void SetUp() override {
    WizardFixture::SetUp();
    test_support::WriteFile(folder() + "import.vcf", kContacts);
    outlook_app::StandInOptions o;
    o.contacts_path = folder() + "import.vcf";
    ASSERT_TRUE(outlook_app::RegisterStandIn(o));
  }
  // Two entries with different rights. The first belongs to user 9 and may be updated by others,
  // so the import changes it but keeps its owner and flags; the second has no owner, so the
  // importing user takes it over. \xC9 is É in Windows-1252, while kContacts spells the same
  // letter in UTF-8 as \xC3\x89.
  void AddEntries() {
    LarkspanQuery("INSERT INTO AddressBook (Name, Address2, Telephone, CreatedBy, CanUpdate) "
                  "VALUES ('\xC9MILE ZOLA', 'keep me', 'old', 9, TRUE)", false);
    LarkspanQuery("INSERT INTO AddressBook (Name, \"Position\") VALUES ('bo chen', 'Chief')", false);
  }
  void ToImportPage() {
    OpenWizard();
    GoTo(form->tabFerrovane);
    form->btnDownloadFromOutlookClick();
    GoTo(form->tabAddressBookImport);
    // Boxes shown on the way here are dropped, so a test that counts boxes sees just those of the
    // import.
    boxes.clear();
  }
  // name -> column value, for every AddressBook entry.
  std::map<std::string, std::string> Book(const char* column) {
    // The names are keys in their exact letter case, so a lookup also shows which spelling is
    // stored: "bo chen" before an update, "Bo Chen" after it. Entries of the same name would
    // collapse into one, the last read. Looking up a name that is not there gives "", the same as
    // an empty column.
    std::map<std::string, std::string> values;
    auto q = LarkspanQuery("SELECT * FROM AddressBook");
    for (q->First(); !q->Eof(); q->Next()) values[q->FieldByName("Name")->AsString()] = q->FieldByName(column)->AsString();
    return values;
  }
};

TEST_F(ImportPage, AddsNewNamesAndUpdatesOthersInAnyCase) {
  AddEntries();
  ToImportPage();
  // Only this option is ticked, so entries that become the user's end with Private True and
  // CanUpdate False. Émile's entry skips that step and keeps its Private, which was never set and
  // reads as "".
  form->chkPrivate->SetChecked(true);
  form->btnImportDataClick();
  EXPECT_EQ(MemoLines(form->mmoImport),
            (std::vector<std::string>{"Importing selected Outlook contacts into Larkspan Address Book...", "",
                                      "Adding Ann Lee", "Updating \xC9mile Zola", "Updating Bo Chen", "",
                                      "3 contacts have been imported."}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Import of Outlook contacts has been completed"});
  EXPECT_EQ(boxes[0].Type, gui::mtInformation);
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabFinish);
  EXPECT_TRUE(form->btnFinish->Enabled());
  EXPECT_EQ(Book("Name").size(), 3u);  // the names take the contacts' spelling
  EXPECT_EQ(Book("Address2")["\xC9mile Zola"], "keep me");  // not mapped: left alone
  EXPECT_EQ(Book("Telephone")["\xC9mile Zola"], "+33 1 555 0102");
  EXPECT_EQ(Book("Email")["\xC9mile Zola"], "emile@example.fr");
  // The prefix in the card's N line, "M.", lands in Title, while the card's TITLE, "Writer", is
  // the job title and lands in Position.
  EXPECT_EQ(Book("Title")["\xC9mile Zola"], "M.");
  EXPECT_EQ(Book("Position")["\xC9mile Zola"], "Writer");
  EXPECT_EQ(Book("Position")["Bo Chen"], "");  // the contact's empty job title overwrites
  EXPECT_EQ(Book("Address1")["Ann Lee"], "1 Elm St");
  EXPECT_EQ(Book("City")["Ann Lee"], "Oslo");
  // New entries and the one of nobody become the user's with the options;
  // user 9's entry, which others may update, stays user 9's.
  EXPECT_EQ(Book("CreatedBy"), (std::map<std::string, std::string>{
                                   {"Ann Lee", "1"}, {"Bo Chen", "1"}, {"\xC9mile Zola", "9"}}));
  EXPECT_EQ(Book("Private"), (std::map<std::string, std::string>{
                                 {"Ann Lee", "True"}, {"Bo Chen", "True"}, {"\xC9mile Zola", ""}}));
  EXPECT_EQ(Book("CanUpdate"), (std::map<std::string, std::string>{
                                   {"Ann Lee", "False"}, {"Bo Chen", "False"}, {"\xC9mile Zola", "True"}}));
}

// A contact that is only checked never puts the table into edit state, so it is neither posted nor
// counted: of three ticked contacts just Ann Lee makes up the "1". The old entry also keeps its
// capitals, which is why the last lookup uses them.
TEST_F(ImportPage, AddOnlyReportsExistingNames) {
  AddEntries();
  ToImportPage();
  form->chkAddOnly->SetChecked(true);
  form->btnImportDataClick();
  auto lines = MemoLines(form->mmoImport);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"Adding Ann Lee", "Checked \xC9mile Zola. No need to add.",
                                      "Checked Bo Chen. No need to add.", "", "1 contacts have been imported."}));
  EXPECT_EQ(Book("Telephone")["\xC9MILE ZOLA"], "old");
}

// A column whose mapping yields no source is left out of the list of columns to write. An update
// then keeps the old number and a new entry has none. Finding the old number under the contact's
// spelling shows that the entry itself was still updated.
TEST_F(ImportPage, AKeyOutOfRangeLeavesItsColumnAlone) {
  AddEntries();
  // The settings have to be on disk before ToImportPage opens the wizard.
  test_support::WriteFile(folder() + "OutlookSettings.ini", "[OutlookSettings]\r\nTelephone=99\r\n");
  ToImportPage();
  form->btnImportDataClick();
  EXPECT_EQ(Book("Telephone")["\xC9mile Zola"], "old");
  EXPECT_EQ(Book("Telephone")["Ann Lee"], "");
}

TEST_F(ImportPage, AChoiceWithoutAColumnStopsBeforeAnyWrite) {
  ToImportPage();
  form->btnPreviousClick();
  form->comAddress2->SetItemIndex(8);  // OtherAddressStreet
  form->btnNextClick();
  // The mapping check throws out of the import, so this goes through Click, where the exception
  // ends as a message box; the direct call used by the other tests would let it reach the test.
  Click(form->btnImportData);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].Text.find("OtherAddressStreet"), std::string::npos) << boxes[0].Text;
  // The check runs through all mapped columns before the loop starts, so not even the first
  // contact, whose own data is fine, has been added.
  EXPECT_TRUE(Book("Name").empty());
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabAddressBookImport);
  EXPECT_TRUE(form->btnImportData->Enabled());
}

// A ticked contact whose downloaded row went away after the list was loaded is
// named in the memo and skipped; the others are imported.
TEST_F(ImportPage, ATickedContactGoneFromTheDownloadGetsAMemoLine) {
  // The row is deleted only after this, when the list already holds the contact with its RecID.
  // The import then fails to find that RecID in the work table and goes on with the next item.
  ToImportPage();
  tarn::TTarnTable& work = *dmWizard->tblImportData;
  for (work.First(); !work.Eof(); work.Next()) {
    if (work.FieldByName("FullName")->AsString() == "Bo Chen") {
      work.Delete();
      break;
    }
  }
  form->btnImportDataClick();
  auto lines = MemoLines(form->mmoImport);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"Adding Ann Lee", "Adding \xC9mile Zola",
                                      "Skipped Bo Chen: no longer among the downloaded contacts.", "",
                                      "2 contacts have been imported."}));
  EXPECT_EQ(Book("Name").size(), 2u);
  // A skipped contact is not an error: the run counts as whole and reaches the finish page.
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabFinish);
}

// Exports whose website, main number and grouped addresses the default mapping
// lost: a shop's card (main number, work URL), a vCard 4.0 card with grouped
// addresses and an extension, an Apple card with a labelled web address.
constexpr const char* kCommonFields =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:\r\nORG:Pizza Express;\r\nTEL;TYPE=MAIN:+44 20 7555 0199\r\n"
    "ADR;TYPE=WORK:;;10 Market Street;London;;EC1A 1AA;United Kingdom\r\n"
    "URL;TYPE=WORK:https://pizza.example\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Julie Tremblay\r\nN:Tremblay;Julie;;;\r\n"
    "work.ADR:;;2325 rue de l'Universite;Quebec;QC;G1V 0A6;Canada\r\n"
    "home.ADR:;;45 rue Saint-Jean;Quebec;QC;G1R 1N8;Canada\r\n"
    "TEL;VALUE=uri;TYPE=\"voice,work\":tel:+1-418-656-9254;ext=102\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Moreau;Claire;;;\r\nFN:Claire Moreau\r\n"
    "TEL;type=IPHONE;type=CELL;type=VOICE;type=pref:+33 6 55 01 02 03\r\n"
    "item1.URL;type=pref:https://atelier-lune.example\r\nitem1.X-ABLabel:_$!<HomePage>!$_\r\nEND:VCARD\r\n";

// The shop's card has empty N and FN lines, so its ORG serves as the entry's name as well as its
// From. A single work address also fills the postal address, and Claire's one web address fills
// both website columns. In Julie's number ";ext=102" becomes " x102", giving 20 characters, which
// just fit the work table's column.
TEST_F(ImportPage, TheDefaultMappingImportsWebsitesMainNumbersAndGroupedAddresses) {
  test_support::WriteFile(folder() + "common.vcf", kCommonFields);
  outlook_app::StandInOptions o;
  o.contacts_path = folder() + "common.vcf";
  ASSERT_TRUE(outlook_app::RegisterStandIn(o));
  ToImportPage();
  form->btnImportDataClick();
  struct Case {
    const char *name, *column, *value;
  } cases[] = {
      {"Pizza Express", "From", "Pizza Express"},
      {"Pizza Express", "Telephone", "+44 20 7555 0199"},
      {"Pizza Express", "WebSite", "https://pizza.example"},
      {"Pizza Express", "Address1", "10 Market Street"},
      {"Pizza Express", "PostalAddress1", "10 Market Street"},
      {"Julie Tremblay", "Address1", "2325 rue de l'Universite"},
      {"Julie Tremblay", "HomeAddress1", "45 rue Saint-Jean"},
      {"Julie Tremblay", "HomeCity", "Quebec"},
      {"Julie Tremblay", "Telephone", "+1-418-656-9254 x102"},
      {"Claire Moreau", "Mobile", "+33 6 55 01 02 03"},
      {"Claire Moreau", "WebSite", "https://atelier-lune.example"},
      {"Claire Moreau", "HomeWebSite", "https://atelier-lune.example"},
  };
  for (const Case& c : cases) EXPECT_EQ(Book(c.column)[c.name], c.value) << c.name << " " << c.column;
  EXPECT_EQ(MemoLines(form->mmoImport).back(), "3 contacts have been imported.");
}

TEST_F(ImportPage, AValueCutByItsColumnGetsAMemoLine) {
  // An address book whose Telephone column holds 12 characters, narrower than
  // the work table's 20: the number with its extension has to be cut.
  LarkspanQuery("ALTER TABLE AddressBook REDEFINE Telephone VARCHAR(12)", false);
  test_support::WriteFile(folder() + "long.vcf",
                          "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                          "TEL;VALUE=uri;TYPE=work:tel:+1-418-656-9254;ext=102\r\nEND:VCARD\r\n");
  outlook_app::StandInOptions o;
  o.contacts_path = folder() + "long.vcf";
  ASSERT_TRUE(outlook_app::RegisterStandIn(o));
  ToImportPage();
  form->btnImportDataClick();
  // The work table holds "+1-418-656-9254 x102", 20 characters. The first 12 are stored and the
  // other 8, "254 x102", are named in the memo, in a line that follows the contact's own because
  // cuts are reported after the post.
  EXPECT_EQ(Book("Telephone")["Ann Lee"], "+1-418-656-9");
  auto lines = MemoLines(form->mmoImport);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"Adding Ann Lee",
                                      "Cut Telephone of Ann Lee to 12 characters: \"+1-418-656-9\" (dropped: \"254 x102\")",
                                      "", "1 contacts have been imported."}));
}

TEST_F(ImportPage, NothingTickedImportsNothing) {
  OpenWizard();
  GoTo(form->tabFerrovane);
  form->btnDownloadFromOutlookClick();
  GoTo(form->tabSelectContacts);
  // Stopping on the selection page and leaving it with the Next button keeps the contacts
  // unticked, whereas going straight to the import page, as ToImportPage does, ends with them
  // ticked. An empty run still counts as complete.
  form->btnNextClick();
  form->btnNextClick();
  form->btnImportDataClick();
  EXPECT_EQ(MemoLines(form->mmoImport).back(), "0 contacts have been imported.");
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabFinish);
}

// A second process holds the entry the import is to update.
TEST_F(ImportPage, ALockedEntryStopsTheImportOnItsPageAndARetryCompletes) {
  AddEntries();
  // Both are closed before the fork so that the child does not share the parent's open session;
  // each process opens its own afterwards.
  database_.reset();
  session_.reset();
  TForkedPeer holder([&](TForkedPeer& parent) {
    // The result is not read. The query is run because it opens the session again, which the table
    // below needs for its name.
    auto q = LarkspanQuery("SELECT * FROM AddressBook");
    tarn::TTarnTable table(nullptr);
    table.SetSessionName(session_->SessionName());
    table.SetDatabaseName("DemoCheck");
    table.SetTableName("AddressBook");
    table.Open();
    table.First();
    table.Edit();  // holds the record lock of ÉMILE ZOLA
    // The codes 3 and 4 tell a failed signal from a failed wait when the parent checks the child's
    // exit code.
    if (!parent.Signal()) return 3;
    if (!parent.AwaitSignal()) return 4;
    table.Cancel();
    return 0;
  });
  // Without this wait the import could reach the entry before the child has locked it.
  ASSERT_TRUE(holder.AwaitSignal());
  ToImportPage();
  form->btnImportDataClick();
  auto lines = MemoLines(form->mmoImport);
  ASSERT_GE(lines.size(), 3u);
  // Ann Lee is posted before the edit of Émile's entry fails, hence the count of 1. The count is
  // written before the error, so it is the last line but one.
  EXPECT_EQ(lines[lines.size() - 2], "1 contacts have been imported.");
  EXPECT_EQ(lines.back().rfind("Tarn Engine Error # 10258 Cannot lock record in the table", 0), 0u) << lines.back();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Type, gui::mtError);
  EXPECT_EQ(boxes[0].Text, lines.back());
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabAddressBookImport);
  EXPECT_TRUE(form->btnImportData->Enabled());
  EXPECT_FALSE(form->btnFinish->Enabled());
  EXPECT_EQ(dmLarkspan->tblAddressBook->State(), data::dsBrowse);

  ASSERT_TRUE(holder.Signal());
  // Waiting for the child to exit makes sure the lock is gone before the retry.
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(Book("Telephone")["\xC9MILE ZOLA"], "old");  // nothing half-written
  boxes.clear();
  form->btnImportDataClick();
  // The retry starts with an empty set of written entries, so Ann Lee, added by the first try, is
  // matched and updated. All three count as imported, yet the book still holds three names.
  EXPECT_EQ(MemoLines(form->mmoImport).back(), "3 contacts have been imported.");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Import of Outlook contacts has been completed"});
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabFinish);
  EXPECT_EQ(Book("Telephone")["\xC9mile Zola"], "+33 1 555 0102");
  EXPECT_EQ(Book("Name").size(), 3u);
}

}  // namespace
}  // namespace app::import_page_test
