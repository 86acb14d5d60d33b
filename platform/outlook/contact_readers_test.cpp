// The vCard and CSV readers against the fixture files and small cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/com/wide_text.h"
#include "platform/outlook/contact_file_error.h"
#include "platform/outlook/contact_source.h"
#include "platform/outlook/csv_reader.h"
#include "platform/outlook/testdata/expected_contacts.h"
#include "platform/outlook/vcard_reader.h"

namespace outlook_app {
namespace {

// Without the environment variable the path is relative, so the tests must then run from the
// folder that holds "platform".
std::string Fixture(const char* name) {
  const char* dir = std::getenv("FERROVANE_TEST_DATA");
  return std::string(dir ? dir : "platform/outlook/testdata") + "/" + name;
}

// Binary mode keeps line ends and non-ASCII bytes as the file has them. A file that cannot be
// opened gives an empty string, so a missing fixture shows up as a wrong count of contacts.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Compares in the ANSI form, as the expected values are byte strings. The loop stops before the
// job title, which the callers check on their own.
void ExpectContact(const ContactData& contact, const testing::ExpectedValues& expected) {
  ContactValues values = ComposeContact(contact);
  for (int p = 0; p < kContactPropertyCount; ++p)
    EXPECT_EQ(com::WideToAnsi(values[p]), expected[p]) << ContactPropertyName(p);
}

// The body must end with a line break, because END:VCARD is appended straight after it.
ContactData OneCard(const std::string& body, const char* version = "3.0") {
  auto cards = ReadVCards("BEGIN:VCARD\r\nVERSION:" + std::string(version) + "\r\n" + body +
                          "END:VCARD\r\n");
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void. The
  // empty contact returned on failure keeps the caller from indexing an empty vector.
  EXPECT_EQ(cards.size(), 1u);
  return cards.empty() ? ContactData() : cards[0];
}

TEST(VCardReader, FixtureHasThreeContactsAndAList) {
  auto cards = ReadVCards(ReadFile(Fixture("contacts.vcf")));
  // Must stop the test on a wrong count, because the lines below index the vector.
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_FALSE(cards[0].distribution_list);
  EXPECT_TRUE(cards[1].distribution_list);
  EXPECT_EQ(cards[1].full_name, u"\u00C9quipe Projet");
  auto expected = testing::FixtureContacts();
  // The distribution list sits at index 1, so the three expected contacts are compared with cards
  // 0, 2 and 3.
  const int contact_at[] = {0, 2, 3};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectContact(cards[contact_at[i]], expected[i]);
  }
  EXPECT_EQ(cards[0].job_title, u"Director");
  EXPECT_EQ(ComposeContact(cards[0])[kJobTitle], u"Director");
}

// Uses the same expected values as the vCard fixture, so both readers must agree on all 49
// properties. The CSV file has no list record, hence equal indexes on both sides.
TEST(CsvReader, FixtureMatchesTheVCardValues) {
  auto contacts = ReadOutlookCsv(ReadFile(Fixture("contacts.csv")));
  ASSERT_EQ(contacts.size(), 3u);
  auto expected = testing::FixtureContacts();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectContact(contacts[i], expected[i]);
  }
  EXPECT_EQ(ComposeContact(contacts[0])[kJobTitle], u"Director");
}

// Covers the ways to write a type: bare words in 2.1, TYPE= in 3.0, a quoted list in 4.0, a group
// name, and a label on a separate line of the same group.
TEST(VCardReader, TelephoneRules) {
  struct Case {
    const char* lines;
    const char* version;
    // A pointer to member lets one table check a different field in each row.
    std::u16string ContactData::*slot;
    std::u16string number;
  } cases[] = {
      {"TEL;CELL:1\r\n", "2.1", &ContactData::mobile_phone, u"1"},
      {"TEL;TYPE=cell:1\r\n", "3.0", &ContactData::mobile_phone, u"1"},
      {"TEL;TYPE=\"voice,cell\";VALUE=uri:tel:+1\r\n", "4.0", &ContactData::mobile_phone, u"+1"},
      {"TEL;CAR;VOICE:2\r\n", "2.1", &ContactData::car_phone, u"2"},
      {"TEL;FAX:3\r\n", "2.1", &ContactData::business_fax, u"3"},
      {"TEL;HOME;FAX:4\r\n", "2.1", &ContactData::home_fax, u"4"},
      {"TEL;TYPE=main:5\r\n", "3.0", &ContactData::company_main_phone, u"5"},
      {"TEL;TYPE=work:6\r\nTEL;TYPE=work:7\r\n", "3.0", &ContactData::business_phone2, u"7"},
      {"TEL;TYPE=home:8\r\nTEL;TYPE=home:9\r\nTEL;TYPE=home:10\r\n", "3.0",
       &ContactData::home_phone2, u"9"},
      {"TEL;PREF:11\r\n", "2.1", &ContactData::primary_phone, u"11"},
      {"TEL;TYPE=work;PREF=1:12\r\n", "4.0", &ContactData::primary_phone, u"12"},
      {"TEL;TYPE=work;PREF=1:12\r\n", "4.0", &ContactData::business_phone, u"12"},
      {"TEL:13\r\n", "3.0", &ContactData::primary_phone, u"13"},
      {"item2.TEL;type=CELL:14\r\n", "3.0", &ContactData::mobile_phone, u"14"},
      {"item1.TEL:15\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n", "3.0", &ContactData::mobile_phone, u"15"},
      {"work.TEL:16\r\n", "4.0", &ContactData::business_phone, u"16"},
      {"TEL;TYPE=iphone:17\r\n", "3.0", &ContactData::mobile_phone, u"17"},
      {"TEL;TYPE=pager:18\r\n", "3.0", &ContactData::other_phone, u"18"},
      {"TEL;VALUE=uri;TYPE=work:tel:+1-418-656-9254;ext=102\r\n", "4.0", &ContactData::business_phone,
       u"+1-418-656-9254 x102"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    ContactData d = OneCard(c.lines, c.version);
    // One field is checked per row, so the PREF=1 line stands twice, once for the primary and once
    // for the business number. In the row with three home numbers the second field must keep "9"
    // when "10" arrives.
    EXPECT_EQ(d.*c.slot, c.number);
  }
}

// Supplies one value more than fits: the second untyped URL must not replace the first, and the
// fourth e-mail has no slot.
TEST(VCardReader, UrlAndEmailRules) {
  ContactData d = OneCard(
      "URL;TYPE=work:http://w\r\nURL;TYPE=home:http://h\r\nURL:http://x\r\nURL:http://y\r\n"
      "EMAIL:a@x\r\nEMAIL:b@x\r\nEMAIL:c@x\r\nEMAIL:d@x\r\n");
  EXPECT_EQ(d.business_home_page, u"http://w");
  EXPECT_EQ(d.personal_home_page, u"http://h");
  EXPECT_EQ(d.web_page, u"http://x");
  // Grouped and labelled web addresses (Apple, Google).
  ContactData grouped = OneCard("item1.URL:http://g\r\nitem1.X-ABLabel:_$!<HomePage>!$_\r\nitem2.URL:http://p\r\n"
                                "item2.X-ABLabel:home\r\n");
  // The label HomePage gives no type word, so this URL lands in the general web page; the plain
  // label "home" on the other group makes that one personal.
  EXPECT_EQ(grouped.web_page, u"http://g");
  EXPECT_EQ(grouped.personal_home_page, u"http://p");
  EXPECT_EQ(d.emails[0], u"a@x");
  EXPECT_EQ(d.emails[2], u"c@x");
}

// In 3.0 and 4.0 an escaped n, in either case, becomes CR LF. In 2.1 only the escaped semicolon is
// undone, so that a path such as C:\new keeps its backslash and its n.
TEST(VCardReader, EscapesDependOnTheVersion) {
  struct Case {
    const char* version;
    const char* fn;
    std::u16string expected;
  } cases[] = {
      {"3.0", "A\\, B\\; C\\\\D\\nE", u"A, B; C\\D\r\nE"},
      {"4.0", "x\\Ny", u"x\r\ny"},
      {"2.1", "C:\\new\\; ok", u"C:\\new; ok"},
  };
  for (const auto& c : cases) {
    ContactData d = OneCard(std::string("FN:") + c.fn + "\r\n", c.version);
    EXPECT_EQ(d.full_name, c.expected) << c.version;
  }
}

TEST(VCardReader, UnfoldingAndStructure) {
  ContactData d = OneCard(
      "FN:Ann\r\n  Cole\r\nN:Cole;Ann;;;\r\nORG:Acme;Sales;Europe\r\n"
      "ADR;TYPE=home:;;1 Elm;Oslo;;0150;Norway\r\nADR;TYPE=home:;;2 Oak;;;;\r\n"
      "ADR;TYPE=dom:;;3 Ash;;;;\r\n",
      "3.0");
  // The continuation line starts with two blanks: the first marks the fold and goes, the second
  // belongs to the text and parts the names.
  EXPECT_EQ(d.full_name, u"Ann Cole");
  EXPECT_EQ(d.company, u"Acme");
  // Only the second part of ORG is the department; the third, Europe, does not appear in it.
  EXPECT_EQ(d.department, u"Sales");
  EXPECT_EQ(d.addresses[kHomeAddressKind].street, u"1 Elm");  // the first one wins
  // The type "dom" is neither work nor home, so the address counts as other.
  EXPECT_EQ(d.addresses[kOtherAddressKind].street, u"3 Ash");
  // None of the three addresses carries PREF, so the preference stays unset.
  EXPECT_EQ(d.preferred_address, -1);
}

TEST(VCardReader, QuotedPrintableSoftBreaksJoinLongValues) {
  // Soft breaks join the physical lines of a quoted-printable value, also when
  // a quoted parameter holds a colon and across thousands of lines.
  std::string folded;
  // Each line "Ab=3D=" adds "Ab=": the code 3D is 3 * 16 + 13 = 61, an equals sign, and the last
  // "=" only joins the next line.
  std::u16string want;
  for (int i = 0; i < 5000; ++i) {
    folded += "Ab=3D=\r\n";
    want += u"Ab=";
  }
  ContactData d = OneCard("TITLE;X-NOTE=\"a:b\";ENCODING=QUOTED-PRINTABLE:" + folded + "Z\r\nFN:Ann\r\n", "2.1");
  EXPECT_EQ(d.job_title, want + u"Z");
  // Shows that joining ends at the "Z" line, which has no soft break, and that the next property
  // is read normally.
  EXPECT_EQ(d.full_name, u"Ann");
  // Without the encoding a trailing "=" is text and the next line is a new property.
  ContactData plain = OneCard("TITLE:Boss=\r\nFN:Bob\r\n", "2.1");
  EXPECT_EQ(plain.job_title, u"Boss=");
  EXPECT_EQ(plain.full_name, u"Bob");
}

// The inner card's name must not replace "Boss", and the TEL after the inner END still belongs to
// the outer card. The input also has bare LF line ends, a calendar object between the cards and a
// card in lower case.
TEST(VCardReader, NestedCardsAndOtherObjectsAreSkipped) {
  auto cards = ReadVCards(
      "BEGIN:VCARD\nVERSION:2.1\nFN:Boss\nAGENT:\nBEGIN:VCARD\nVERSION:2.1\nFN:Agent\nEND:VCARD\n"
      "TEL;WORK:1\nEND:VCARD\nBEGIN:VCALENDAR\nEND:VCALENDAR\n"
      "begin:vcard\nversion:3.0\nfn:Lower\nend:vcard\n");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].full_name, u"Boss");
  EXPECT_EQ(cards[0].business_phone, u"1");
  EXPECT_EQ(cards[1].full_name, u"Lower");
}

// The three property names are equal in effect and the value's case does not matter. An
// organisation is a contact, not a list.
TEST(VCardReader, GroupKinds) {
  const char* kinds[] = {"KIND:group", "KIND:GROUP", "X-ADDRESSBOOKSERVER-KIND:group",
                         "X-KIND:group"};
  for (const char* kind : kinds) EXPECT_TRUE(OneCard(std::string(kind) + "\r\n").distribution_list);
  EXPECT_FALSE(OneCard("KIND:org\r\n").distribution_list);
}

// A line end inside quotes is kept as CR LF, even when written as a bare LF, while LF, CR or CR LF
// outside quotes ends a record. Blank lines give no record, but a line with just an empty quoted
// field gives one record of one empty field.
TEST(CsvReader, SplitTable) {
  struct Case {
    std::u16string text;
    std::vector<std::vector<std::u16string>> records;
  } cases[] = {
      {u"a,b\r\n1,2\r\n", {{u"a", u"b"}, {u"1", u"2"}}},
      {u"a,b\n1,2", {{u"a", u"b"}, {u"1", u"2"}}},
      {u"\"x, y\",\"say \"\"hi\"\"\"\r\n", {{u"x, y", u"say \"hi\""}}},
      {u"\"two\nlines\",z\r\n", {{u"two\r\nlines", u"z"}}},
      {u"a,,\r\n\r\n\r\nb\r", {{u"a", u"", u""}, {u"b"}}},
      {u"\"\"\r\n", {{u""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCsv(c.text), c.records) << com::WideToUtf8(c.text);
}

// The bytes E9 and E7 do not form valid UTF-8 here and must be read as Windows-1252. Columns the
// reader has no field for are passed over without upsetting the ones beside them.
TEST(CsvReader, Windows1252ExportAndExtraColumns) {
  std::string csv =
      "First Name,Last Name,Suffix,Office Location,Business Street,Business Street 2,"
      "Business Street 3,Business Address PO Box,Other Street,Callback,Unknown Column\r\n"
      "Ren\xE9,Fran\xE7ois,III,Bldg 4,\"1 Rue\",2e \xE9tage,Porte B,BP 7,9 Quai,555,x\r\n"
      ",,,,,,,,,,\r\n";
  auto contacts = ReadOutlookCsv(csv);
  ASSERT_EQ(contacts.size(), 1u);  // the blank record is skipped
  const ContactData& c = contacts[0];
  EXPECT_EQ(c.first, u"Ren\u00E9");
  EXPECT_EQ(c.suffix, u"III");
  EXPECT_EQ(c.office_location, u"Bldg 4");
  // The three street columns join in order with CR LF, while the PO box keeps a field of its own.
  EXPECT_EQ(c.addresses[kBusinessAddressKind].street, u"1 Rue\r\n2e \u00E9tage\r\nPorte B");
  EXPECT_EQ(c.addresses[kBusinessAddressKind].po_box, u"BP 7");
  EXPECT_EQ(c.addresses[kOtherAddressKind].street, u"9 Quai");
  ContactValues v = ComposeContact(c);
  // The header has no full name column, so the name is composed from first name, last name and
  // suffix.
  EXPECT_EQ(v[kFullName], u"Ren\u00E9 Fran\u00E7ois III");
  EXPECT_EQ(v[kOfficeLocation], u"Bldg 4");
}

TEST(CsvReader, WebExportNamesCountriesWithoutRegion) {
  auto contacts = ReadOutlookCsv(ReadFile(Fixture("web_export.csv")));
  ASSERT_EQ(contacts.size(), 1u);
  ContactValues v = ComposeContact(contacts[0]);
  EXPECT_EQ(v[kBusinessAddressCountry], u"Portugal");
  EXPECT_EQ(v[kHomeAddressCountry], u"Spain");
  EXPECT_EQ(contacts[0].addresses[kOtherAddressKind].country, u"France");
  // This address has no state, so the postal code follows the city directly after the comma.
  EXPECT_EQ(v[kBusinessAddress], u"Rua Augusta 10\r\nLisboa, 1100-053\r\nPortugal");
  EXPECT_EQ(v[kJobTitle], u"Editor");
}

TEST(CsvReader, AFileWithoutANameColumnIsRefused) {
  // A bank statement: columns, but none that names a contact.
  EXPECT_THROW(ReadOutlookCsv(ReadFile(Fixture("exports/bank_statement.csv"))), EContactFileError);
  // Phone and Notes may be contact data, but neither column gives a name, so the file is refused.
  EXPECT_THROW(ReadOutlookCsv("Phone,Notes\r\n1,x\r\n"), EContactFileError);
  // A German export once passed on its one English column ("Suffix") and gave
  // contacts without data; a name column is what a contact export must have.
  EXPECT_THROW(ReadOutlookCsv("Suffix,Geburtstag\r\nJr.,1.1.1990\r\n"), EContactFileError);
  // One name column is enough, wherever it stands in the header.
  EXPECT_EQ(ReadOutlookCsv("Nickname,Last Name\r\nx,Cole\r\n").size(), 1u);
  // Empty text is no error for the reader itself; LoadContactFile is what turns an empty result
  // into a failure.
  EXPECT_TRUE(ReadOutlookCsv("").empty());
  std::vector<ContactData> contacts;
  std::string error;
  EXPECT_FALSE(LoadContactFile(Fixture("exports/bank_statement.csv"), &contacts, &error));
  // The reader's exception does not leave LoadContactFile: it becomes false plus a message that
  // begins with the path.
  EXPECT_EQ(error, Fixture("exports/bank_statement.csv") + ": " + kNotAnOutlookExport);
  EXPECT_FALSE(LoadContactFile(Fixture("missing.csv"), &contacts, &error));
  EXPECT_EQ(error, Fixture("missing.csv") + ": cannot be read");
}

// The header has two semicolons and no comma, so ";" separates the whole file. The comma inside
// the quoted company is then plain text.
TEST(CsvReader, SemicolonsSeparateWhenTheHeaderHasMoreOfThem) {
  auto contacts = ReadOutlookCsv("Vorname;Nachname;Firma\r\nAnna;Berg;\"Berg, Sohn & Co\"\r\n");
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].last, u"Berg");
  EXPECT_EQ(contacts[0].company, u"Berg, Sohn & Co");
}

// Each numbered value column takes its kind from the label column with the same number. The star
// in "* Home" means preferred, which is why the number also appears as the primary one.
TEST(CsvReader, GoogleNumberedColumnsByTypeOrLabel) {
  auto contacts = ReadOutlookCsv(
      "First Name,Phone 1 - Label,Phone 1 - Value,Address 1 - Label,Address 1 - City,"
      "Website 1 - Label,Website 1 - Value\r\n"
      "Ann,* Home,+1 555 0101,Home,Oslo,Work,https://w.example\r\n");
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].home_phone, u"+1 555 0101");
  EXPECT_EQ(contacts[0].primary_phone, u"+1 555 0101");
  EXPECT_EQ(contacts[0].addresses[kHomeAddressKind].city, u"Oslo");
  EXPECT_EQ(contacts[0].business_home_page, u"https://w.example");
}

// End of file must close an open card as END:VCARD would, or the last contact of a cut file would
// be lost.
TEST(VCardReader, AFileCutBeforeItsLastEndKeepsThatCard) {
  auto cards = ReadVCards(ReadFile(Fixture("cut.vcf")));
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].full_name, u"Ann Lee");
  EXPECT_EQ(cards[0].job_title, u"Buyer");
  EXPECT_EQ(cards[1].full_name, u"Ben Ford");
  EXPECT_EQ(cards[1].mobile_phone, u"+44 7700 900123");
  // Cut inside a nested card: the outer card is still read.
  auto nested = ReadVCards("BEGIN:VCARD\nFN:Boss\nAGENT:\nBEGIN:VCARD\nFN:Agent\n");
  ASSERT_EQ(nested.size(), 1u);
  // Neither card was closed, yet only the outer one counts and it keeps its own name.
  EXPECT_EQ(nested[0].full_name, u"Boss");
}

// Walks the order of precedence: explicit path, then the environment variable, then the files
// beside the program. An explicit path that is missing gives nothing and does not fall through to
// the next choice.
TEST(ContactSource, SearchOrder) {
  std::string vcf = Fixture("contacts.vcf");
  EXPECT_EQ(FindContactSource(vcf), vcf);
  EXPECT_EQ(FindContactSource(Fixture("missing.vcf")), "");
  setenv("FERROVANE_CONTACTS", Fixture("contacts.csv").c_str(), 1);
  EXPECT_EQ(FindContactSource(), Fixture("contacts.csv"));
  EXPECT_EQ(FindContactSource(vcf), vcf);  // an explicit path wins
  // Must come before the check below, which expects the search to reach the program's folder; it
  // also keeps the setting from later tests in this process.
  unsetenv("FERROVANE_CONTACTS");
  // Beside the test program there is no contact file.
  EXPECT_EQ(FindContactSource(), "");
  EXPECT_FALSE(ProgramFolder().empty());
  // The closing slash is relied on, since file names are appended to the folder directly.
  EXPECT_EQ(ProgramFolder().back(), '/');
  std::vector<ContactData> contacts;
  EXPECT_TRUE(LoadContactFile(Fixture("contacts.csv"), &contacts));
  EXPECT_EQ(contacts.size(), 3u);
  EXPECT_FALSE(LoadContactFile(Fixture("missing.vcf"), &contacts));
}

}  // namespace
}  // namespace outlook_app
