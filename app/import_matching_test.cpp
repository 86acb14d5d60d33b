// Which AddressBook entry an imported contact updates: only one the user may
// change, never one written earlier in the same run, never by a name whose
// conversion replaced characters.  Each case downloads a fixture export
// through the stand-in Outlook and imports it into the demo database, then
// checks the AddressBook rows column by column.
#include <gtest/gtest.h>

#include <map>

#include "app/wizard_test_support.h"
#include "db/components/tarn_table.h"
#include "ui/check_box.h"
#include "ui/check_list.h"
#include "ui/edit.h"

namespace app::import_matching_test {
namespace {

using TRow = std::map<std::string, std::string>;  // column -> value as text

class ImportMatching : public test_support::WizardFixture {
 protected:
  void Entry(const std::string& values) {
    LarkspanQuery("INSERT INTO AddressBook " + values, false);
  }
  // Every AddressBook row, in AddressID order.
  std::vector<TRow> Rows() {
    std::vector<TRow> rows;
    auto q = LarkspanQuery("SELECT * FROM AddressBook ORDER BY AddressID");
    for (q->First(); !q->Eof(); q->Next()) {
      TRow row;
      for (int i = 0; i < q->FieldCount(); ++i) row[q->Fields(i)->FieldName()] = q->Fields(i)->AsString();
      rows.push_back(row);
    }
    return rows;
  }
  // A row with every column empty but the ones given.
  TRow Row(std::initializer_list<std::pair<const std::string, std::string>> set) {
    if (columns_.empty()) {
      auto q = LarkspanQuery("SELECT * FROM AddressBook");
      for (int i = 0; i < q->FieldCount(); ++i) columns_.push_back(q->Fields(i)->FieldName());
    }
    TRow row;
    for (const std::string& c : columns_) row[c] = "";
    for (const auto& [column, value] : set) {
      EXPECT_TRUE(row.count(column)) << column;
      row[column] = value;
    }
    return row;
  }
  // Downloads the fixture, ticks every contact and imports them.
  std::vector<std::string> Import(const char* fixture, bool private_entries = false, bool add_only = false) {
    UseContacts(fixture);
    if (form == nullptr) OpenWizard();
    GoTo(form->tabFerrovane);
    form->btnDownloadFromOutlookClick();
    GoTo(form->tabAddressBookImport);
    form->chkPrivate->SetChecked(private_entries);
    form->chkAddOnly->SetChecked(add_only);
    boxes.clear();
    form->btnImportDataClick();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Import of Outlook contacts has been completed"});
    auto lines = MemoLines(form->mmoImport);
    return std::vector<std::string>(lines.begin() + std::min<std::size_t>(2, lines.size()), lines.end());
  }
  // Back to the download page for another run in the same window.
  void Again() {
    while (form->nbWizard->ActivePage() != form->tabFerrovane) form->btnPreviousClick();
  }

  std::vector<std::string> columns_;
};

// ADMIN imports names that user 2 also has in the address book.
TEST_F(ImportMatching, AnotherUsersEntryIsChangedOnlyWhereLarkspanLetsTheUser) {
  LarkspanQuery("INSERT INTO Users (UserName, Password, Receptionist) VALUES ('MARA', 'fern', FALSE)", false);
  Entry("(Name, Telephone, Email, Address2, CreatedBy, \"Private\", CanUpdate) VALUES "
        "('Dana Whitfield', '+1 503 555 0900', 'dana@home.example', 'Flat 2', 2, TRUE, FALSE)");
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('Omar Haddad', '+1 503 555 0901', 2, FALSE, FALSE)");
  Entry("(Name, Telephone, Address2, \"Position\", CreatedBy, \"Private\", CanUpdate) VALUES "
        "('Lena Park', 'old', 'Suite 9', 'Head Nurse', 2, FALSE, TRUE)");
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('RUTH AMES', 'old', 1, FALSE, TRUE)");
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('Hugo Brandt', '+1 503 555 0905', 2, TRUE, TRUE)");
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('hugo brandt', 'old', 1, FALSE, FALSE)");
  const std::vector<TRow> before = Rows();
  ASSERT_EQ(before.size(), 6u);

  EXPECT_EQ(Import("shared_book.vcf", true),
            (std::vector<std::string>{"Adding Dana Whitfield", "Adding Omar Haddad", "Updating Lena Park",
                                      "Updating Ruth Ames", "Updating Hugo Brandt", "",
                                      "5 contacts have been imported."}));
  const std::vector<TRow> after = Rows();
  ASSERT_EQ(after.size(), 8u);
  EXPECT_EQ(after[0], before[0]);  // private to user 2
  EXPECT_EQ(after[1], before[1]);  // user 2 did not let others update it
  EXPECT_EQ(after[4], before[4]);  // private to user 2, though updatable
  // User 2's updatable entry: new values, its owner and flags kept.
  EXPECT_EQ(after[2], Row({{"AddressID", "3"}, {"Name", "Lena Park"}, {"From", "Northgate Clinic"},
                           {"Telephone", "+1 503 555 0143"}, {"Email", "lena.park@northgate.example"},
                           {"Address2", "Suite 9"}, {"CreatedBy", "2"}, {"Private", "False"}, {"CanUpdate", "True"}}));
  // ADMIN's own entries take the options.
  EXPECT_EQ(after[3], Row({{"AddressID", "4"}, {"Name", "Ruth Ames"}, {"From", "Ames & Daughters"},
                           {"Telephone", "+1 503 555 0144"}, {"Email", "ruth@ames.example"}, {"CreatedBy", "1"},
                           {"Private", "True"}, {"CanUpdate", "False"}}));
  EXPECT_EQ(after[5], Row({{"AddressID", "6"}, {"Name", "Hugo Brandt"}, {"From", "Brandt Joinery"},
                           {"Telephone", "+1 503 555 0145"}, {"Email", "hugo@brandt.example"}, {"CreatedBy", "1"},
                           {"Private", "True"}, {"CanUpdate", "False"}}));
  // The names ADMIN may not change there became ADMIN's own entries.
  EXPECT_EQ(after[6], Row({{"AddressID", "7"}, {"Name", "Dana Whitfield"}, {"From", "Harbour Freight Co."},
                           {"Telephone", "+1 503 555 0141"}, {"Email", "dana.whitfield@harbour.example"},
                           {"CreatedBy", "1"}, {"Private", "True"}, {"CanUpdate", "False"}}));
  EXPECT_EQ(after[7], Row({{"AddressID", "8"}, {"Name", "Omar Haddad"}, {"From", "Cedar Mills"},
                           {"Telephone", "+1 503 555 0142"}, {"Email", "omar@cedarmills.example"},
                           {"CreatedBy", "1"}, {"Private", "True"}, {"CanUpdate", "False"}}));
}

// The second user imports the same export: the own private entry is updated,
// ADMIN's open entry keeps its owner, ADMIN's private one is left alone.
TEST_F(ImportMatching, TheSecondUserSeesTheSameRulesFromTheOtherSide) {
  LarkspanQuery("INSERT INTO Users (UserName, Password, Receptionist) VALUES ('MARA', 'fern', FALSE)", false);
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('Dana Whitfield', 'mine', 2, TRUE, FALSE)");
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('Omar Haddad', 'admin', 1, TRUE, TRUE)");
  Entry("(Name, Telephone, Address2, CreatedBy, \"Private\", CanUpdate) VALUES "
        "('Ruth Ames', 'old', 'Door 3', 1, FALSE, TRUE)");
  const std::vector<TRow> before = Rows();
  OpenWizard();
  GoTo(form->tabLogin);
  Login("MARA", "fern");
  ASSERT_EQ(Wizard().LoggedInUserID, 2);
  EXPECT_EQ(Import("shared_book.vcf"),
            (std::vector<std::string>{"Updating Dana Whitfield", "Adding Omar Haddad", "Adding Lena Park",
                                      "Updating Ruth Ames", "Adding Hugo Brandt", "",
                                      "5 contacts have been imported."}));
  const std::vector<TRow> after = Rows();
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[0], Row({{"AddressID", "1"}, {"Name", "Dana Whitfield"}, {"From", "Harbour Freight Co."},
                           {"Telephone", "+1 503 555 0141"}, {"Email", "dana.whitfield@harbour.example"},
                           {"CreatedBy", "2"}, {"Private", "False"}, {"CanUpdate", "False"}}));
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], Row({{"AddressID", "3"}, {"Name", "Ruth Ames"}, {"From", "Ames & Daughters"},
                           {"Telephone", "+1 503 555 0144"}, {"Email", "ruth@ames.example"}, {"Address2", "Door 3"},
                           {"CreatedBy", "1"}, {"Private", "False"}, {"CanUpdate", "True"}}));
  EXPECT_EQ(after[3].at("Name"), "Omar Haddad");
  EXPECT_EQ(after[3].at("CreatedBy"), "2");
}

// With "Only add new contacts" an entry the user may not change still does
// not count as existing, and one the user may change is only reported.
TEST_F(ImportMatching, AddOnlyCountsOnlyEntriesTheUserMayChange) {
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('Dana Whitfield', 'theirs', 2, TRUE, FALSE)");
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('Lena Park', 'shared', 2, FALSE, TRUE)");
  const std::vector<TRow> before = Rows();
  auto memo = Import("shared_book.vcf", false, true);
  EXPECT_EQ(std::vector<std::string>(memo.begin(), memo.begin() + 3),
            (std::vector<std::string>{"Adding Dana Whitfield", "Adding Omar Haddad", "Checked Lena Park. No need to add."}));
  EXPECT_EQ(memo.back(), "4 contacts have been imported.");
  const std::vector<TRow> after = Rows();
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
}

// Two John Smith cards: both are kept; a second run of the same file updates
// each of them instead of adding more.
TEST_F(ImportMatching, NamesakesOfOneRunNeverOverwriteEachOther) {
  auto smith1 = [&](const char* id) {
    return Row({{"AddressID", id}, {"Name", "John Smith"}, {"From", "Acme Tools"}, {"Telephone", "+44 20 7946 0101"},
                {"Email", "john.smith@acme.example"}, {"CreatedBy", "1"}, {"Private", "False"}, {"CanUpdate", "False"}});
  };
  auto smith2 = [&](const char* id) {
    return Row({{"AddressID", id}, {"Name", "John Smith"}, {"From", "Initech"}, {"Telephone", "+44 161 496 0103"},
                {"Email", "jsmith@initech.example"}, {"CreatedBy", "1"}, {"Private", "False"}, {"CanUpdate", "False"}});
  };
  const TRow jones = Row({{"AddressID", "2"}, {"Name", "Mary Jones"}, {"From", "Globex"},
                          {"Telephone", "+44 20 7946 0102"}, {"Email", "mary.jones@globex.example"},
                          {"CreatedBy", "1"}, {"Private", "False"}, {"CanUpdate", "False"}});
  EXPECT_EQ(Import("namesakes.vcf"),
            (std::vector<std::string>{
                "Adding John Smith", "Adding Mary Jones",
                "Adding John Smith as a new entry: a contact of the same name was already imported in this run.", "",
                "3 contacts have been imported."}));
  EXPECT_EQ(Rows(), (std::vector<TRow>{smith1("1"), jones, smith2("3")}));

  Again();
  EXPECT_EQ(Import("namesakes.vcf"), (std::vector<std::string>{"Updating John Smith", "Updating Mary Jones",
                                                               "Updating John Smith", "",
                                                               "3 contacts have been imported."}));
  EXPECT_EQ(Rows(), (std::vector<TRow>{smith1("1"), jones, smith2("3")}));
}

// An entry that was there before the run is updated by the first namesake
// only.
TEST_F(ImportMatching, AnExistingEntryTakesTheFirstNamesakeOnly) {
  Entry("(Name, Telephone, Address2, CreatedBy, \"Private\", CanUpdate) VALUES ('JOHN SMITH', 'old', 'Unit 4', 1, FALSE, FALSE)");
  auto memo = Import("namesakes.vcf");
  EXPECT_EQ(memo.front(), "Updating John Smith");
  EXPECT_EQ(memo[2], "Adding John Smith as a new entry: a contact of the same name was already imported in this run.");
  const std::vector<TRow> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("Telephone"), "+44 20 7946 0101");
  EXPECT_EQ(rows[0].at("Address2"), "Unit 4");
  EXPECT_EQ(rows[2].at("Telephone"), "+44 161 496 0103");
  EXPECT_EQ(rows[2].at("From"), "Initech");
}

// Chinese, Cyrillic, Greek and Arabic names in Latin letters; names with no
// Latin form as "?".  None of them updates an entry of the same text.
TEST_F(ImportMatching, ConvertedNamesAreReadableAndNeverMatched) {
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('Ivan Petrov', 'old', 1, FALSE, FALSE)");
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('?\?', 'old', 1, FALSE, FALSE)");
  const std::vector<TRow> before = Rows();
  const std::vector<std::string> names = {"Wang Xiao Ming", "Li Xiao Hong", "Ivan Petrov", "Giorgos Papadopoulos",
                                          "Mhmd 'ly", "?\?", "?\?"};
  const std::vector<std::string> phones = {"+86 10 5555 0101", "+86 10 5555 0102", "+7 495 555 0103",
                                           "+30 21 0555 0104", "+20 2 5555 0105", "+1 555 0106", "+1 555 0107"};
  std::vector<std::string> expected_memo;
  for (const std::string& name : names)
    expected_memo.push_back("Adding " + name + " (name converted to Windows-1252, so never matched)");
  expected_memo.push_back("");
  expected_memo.push_back("7 contacts have been imported.");
  EXPECT_EQ(Import("non_latin_names.vcf"), expected_memo);

  // The list and the work table show the names the memo shows.
  std::vector<std::string> listed, stored;
  for (int i = 0; i < form->lstContacts->Items()->Count(); ++i) listed.push_back(form->lstContacts->Items()->Get(i));
  tarn::TTarnTable& work = *dmWizard->tblImportData;
  for (work.First(); !work.Eof(); work.Next()) {
    stored.push_back(work.FieldByName("FullName")->AsString());
    EXPECT_TRUE(work.FieldByName(kFullNameReplacedColumn)->AsBoolean()) << stored.back();
  }
  EXPECT_EQ(listed, names);
  EXPECT_EQ(stored, names);

  const std::vector<TRow> after = Rows();
  ASSERT_EQ(after.size(), 9u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(after[i + 2], Row({{"AddressID", std::to_string(i + 3)}, {"Name", names[i]}, {"Telephone", phones[i]},
                                 {"CreatedBy", "1"}, {"Private", "False"}, {"CanUpdate", "False"}}))
        << names[i];
}

// A company's own card in Cyrillic is listed and added under its Latin name,
// never matched; a Latin form longer than its column is cut with a word.
TEST_F(ImportMatching, ACompanysCardInAnotherScriptIsFiledUnderItsLatinName) {
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('Volna', 'old', 1, FALSE, FALSE)");
  const std::vector<TRow> before = Rows();
  EXPECT_EQ(Import("non_latin_company.vcf"),
            (std::vector<std::string>{"Adding Volna (name converted to Windows-1252, so never matched)",
                                      "Adding Ann Lee", "", "2 contacts have been imported."}));
  auto download = MemoLines(form->mmoContacts);
  ASSERT_GE(download.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(download.end() - 5, download.end()),
            (std::vector<std::string>{"Volna", "Ann Lee",
                                      "Cut Title of Ann Lee to 10 characters: \"Professora\" (dropped: \"t\")", "",
                                      "2 Outlook contacts downloaded."}));
  tarn::TTarnTable& work = *dmWizard->tblImportData;
  work.First();
  EXPECT_TRUE(work.FieldByName(kFullNameReplacedColumn)->AsBoolean());
  work.Next();
  EXPECT_FALSE(work.FieldByName(kFullNameReplacedColumn)->AsBoolean());

  const std::vector<TRow> after = Rows();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], Row({{"AddressID", "2"}, {"Name", "Volna"}, {"From", "Volna"},
                           {"Telephone", "+7 495 555 0110"}, {"CreatedBy", "1"}, {"Private", "False"},
                           {"CanUpdate", "False"}}));
  EXPECT_EQ(after[2], Row({{"AddressID", "3"}, {"Name", "Ann Lee"}, {"Title", "Professora"}, {"CreatedBy", "1"},
                           {"Private", "False"}, {"CanUpdate", "False"}}));
}

// A row of a download made before names were marked has no mark: a "?" in
// its name is taken as a replacement.
TEST_F(ImportMatching, AnUnmarkedNameWithAQuestionMarkIsNotMatched) {
  Entry("(Name, Telephone, CreatedBy, \"Private\", CanUpdate) VALUES ('?\?\?\? ?\?\?\?\?\?', 'old', 1, FALSE, FALSE)");
  UseContacts("shared_book.vcf");
  OpenWizard();
  GoTo(form->tabFerrovane);
  form->btnDownloadFromOutlookClick();
  tarn::TTarnTable& work = *dmWizard->tblImportData;
  work.First();
  work.Edit();
  work.FieldByName("FullName")->SetAsString("?\?\?\? ?\?\?\?\?\?");
  work.FieldByName(kFullNameReplacedColumn)->Clear();
  work.Post();
  GoTo(form->tabAddressBookImport);
  form->btnImportDataClick();
  EXPECT_EQ(MemoLines(form->mmoImport)[2], "Adding ?\?\?\? ?\?\?\?\?\? (name converted to Windows-1252, so never matched)");
  EXPECT_EQ(Rows()[0].at("Telephone"), "old");
  EXPECT_EQ(Rows().size(), 6u);
}

}  // namespace
}  // namespace app::import_matching_test
