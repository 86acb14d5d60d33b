// Contacts read through the wrapper, the way the download page walks the
// default contacts folder.
#include "outlook/ox_contact_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "outlook/ox_outlook.h"
#include "outlook/ox_test_support.h"
#include "platform/com/ole_error.h"
#include "platform/outlook/testdata/expected_contacts.h"

namespace ox {
namespace {

using outlook_app::ContactPropertyName;
using outlook_app::kContactPropertyCount;
using testing::OxTest;

using Row = std::array<std::string, kContactPropertyCount>;

// The outcome of one walk over the folder: items is the folder's own count, rows the contacts read
// in full, skipped the items that raised, and errors one message per skipped item in folder order.
// A contact with an empty full name counts in items but in neither rows nor skipped.
struct Download {
  int items = 0;
  int skipped = 0;
  std::vector<Row> rows;
  std::vector<std::string> errors;
};

// Items 1..Count: not a contact or an unreadable property skips the item.
Download DownloadContacts(TOxOutlook& outlook) {
  Download d;
  com::ComPtr<outlook_app::MAPIFolder> folder;
  com::OleCheck(outlook.NameSpace()->GetDefaultFolder(outlook_app::olFolderContacts, folder.Put()));
  com::ComPtr<outlook_app::_Items> items;
  com::OleCheck(folder->get_Items(items.Put()));
  std::int32_t count = 0;
  com::OleCheck(items->get_Count(&count));
  d.items = count;
  for (std::int32_t i = 1; i <= count; ++i) {
    // The try is inside the loop, so an error ends only the current item; one raised earlier,
    // while getting the folder or its count, leaves the function and fails the test.
    try {
      com::ComPtr<outlook_app::_Items> again;
      // Each pass asks the folder for its collection again instead of using items, so index i has
      // to mean the same item in every collection fetched.
      com::OleCheck(folder->get_Items(again.Put()));
      com::ComPtr<com::IDispatch> item;
      com::OleVariant index = com::OleVariant::Int(i);
      com::OleCheck(again->Item(index.Ref(), item.Put()));
      com::ComPtr<outlook_app::_ContactItem> contact;
      com::OleCheck(item->QueryInterface(outlook_app::_ContactItem::kIID, contact.PutVoid()));
      auto wrapper = std::make_unique<TOxContactItem>(contact.Get());
      if (wrapper->FullName().empty()) continue;
      Row row;
      for (int p = 0; p < kContactPropertyCount; ++p) row[p] = wrapper->Property(p);
      // Reached only after every property was read, so a getter that raises midway leaves no
      // partial row behind.
      d.rows.push_back(row);
    } catch (const com::EOleSysError& e) {
      ++d.skipped;
      d.errors.push_back(e.Message());
    }
  }
  return d;
}

// The fixture's values as the wrapper gives them: the Cyrillic of the second
// contact in Latin letters rather than as question marks.
std::vector<outlook_app::testing::ExpectedValues> WrapperValues() {
  auto values = outlook_app::testing::FixtureContacts();
  // The index counts contacts, not folder items: this contact is values[1] here but item 3 where
  // the tests below read it by position.
  auto& irina = values[1];
  irina[outlook_app::kFirstName] = "Irina";
  irina[outlook_app::kMiddleName] = "Sergeevna";
  irina[outlook_app::kLastName] = "Petrova";
  irina[outlook_app::kFullName] = "Irina Sergeevna Petrova";
  irina[outlook_app::kLastNameAndFirstName] = "Petrova, Irina Sergeevna";
  // In Windows-1252 \x80 is the euro sign and the \x8C below is the OE ligature; the code page
  // holds both, so they stay while the Cyrillic around them becomes Latin letters.
  irina[outlook_app::kDepartment] = "Otdel \x80";
  irina[outlook_app::kCompanyAndFullName] = "\x8C" "uvre, Fils & Co (Irina Sergeevna Petrova)";
  irina[outlook_app::kFullNameAndCompany] = "Irina Sergeevna Petrova (\x8C" "uvre, Fils & Co)";
  return values;
}

void ExpectRows(const Download& d) {
  auto expected = WrapperValues();
  // A wrong row count ends this function at once, which keeps d.rows[i] below within range; the
  // calling test itself goes on.
  ASSERT_EQ(d.rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    for (int p = 0; p < kContactPropertyCount; ++p)
      EXPECT_EQ(d.rows[i][p], expected[i][p]) << "contact " << i << " " << ContactPropertyName(p);
}

// Four items less the one skipped leave three rows, and the single error text is the system's
// message for a refused interface.
TEST_F(OxTest, VCardContactsThroughTheWrapper) {
  RegisterOutlook({}, "contacts.vcf");
  TOxOutlook outlook(nullptr);
  outlook.SetConnected(true);
  Download d = DownloadContacts(outlook);
  EXPECT_EQ(d.items, 4);
  EXPECT_EQ(d.skipped, 1);  // the distribution list refuses the contact interface
  EXPECT_EQ(d.errors, std::vector<std::string>{"No such interface supported"});
  ExpectRows(d);
}

// This source yields no distribution list, so all three items become rows, and they must match the
// same expected values as the vCard file.
TEST_F(OxTest, CsvContactsGiveTheSameValues) {
  RegisterOutlook({}, "contacts.csv");
  TOxOutlook outlook(nullptr);
  outlook.SetConnected(true);
  Download d = DownloadContacts(outlook);
  EXPECT_EQ(d.items, 3);
  EXPECT_EQ(d.skipped, 0);
  ExpectRows(d);
}

// Item index (1-based) of the default contacts folder as a contact.
com::ComPtr<outlook_app::_ContactItem> ContactAt(TOxOutlook& outlook, int index) {
  com::ComPtr<outlook_app::MAPIFolder> folder;
  // 10 is the value of olFolderContacts. The index is a folder position, so items that are not
  // contacts count too; the tests use 1, 3 and 4.
  outlook.NameSpace()->GetDefaultFolder(10, folder.Put());
  com::ComPtr<outlook_app::_Items> items;
  folder->get_Items(items.Put());
  com::ComPtr<com::IDispatch> item;
  items->Item(com::OleVariant::Int(index).Ref(), item.Put());
  return item.Query<outlook_app::_ContactItem>();
}

TEST_F(OxTest, NamedGettersMatchTheirProperties) {
  RegisterOutlook();
  TOxOutlook outlook(nullptr);
  outlook.SetConnected(true);
  // The pointer ContactAt returns is a temporary that dies at the end of this statement; the
  // wrapper holds its own reference by then.
  TOxContactItem zoe(ContactAt(outlook, 4).Get());
  EXPECT_EQ(zoe.FullName(), "Ms. Zo\xEB O'Brien");
  EXPECT_EQ(zoe.MiddleName(), "");
  EXPECT_EQ(zoe.Title(), "Ms.");
  EXPECT_EQ(zoe.CompanyMainTelephoneNumber(), "+1-555-0000");
  EXPECT_EQ(zoe.HomeFaxNumber(), "+1-555-0199");
  EXPECT_EQ(zoe.Profession(), "Architect");
  EXPECT_EQ(zoe.JobTitle(), "");
  // -1 and kContactPropertyCount lie just outside the valid numbers, 0 to kContactPropertyCount -
  // 1, and both end in the default case of Text.
  EXPECT_EQ(zoe.Property(-1), "");
  EXPECT_EQ(zoe.Property(kContactPropertyCount), "");
}

// Text tells the values whose conversion replaced characters; wrappers may
// share one converter.
TEST_F(OxTest, TextTellsWhichValuesWereReplaced) {
  RegisterOutlook();
  TOxOutlook outlook(nullptr);
  outlook.SetConnected(true);
  // Declared before the wrappers so that it is destroyed after them: each keeps only a pointer to
  // it.
  outlook_app::ReadableAnsi ansi;
  TOxContactItem jose(ContactAt(outlook, 1).Get(), &ansi);
  TOxContactItem irina(ContactAt(outlook, 3).Get(), &ansi);
  EXPECT_EQ(jose.Text(outlook_app::kFullName).text, "Dr. Jos\xE9 Luis M\xFCller");
  EXPECT_FALSE(jose.Text(outlook_app::kFullName).replaced);
  EXPECT_EQ(irina.Text(outlook_app::kFullName).text, "Irina Sergeevna Petrova");
  // Replaced is true although no question mark appears: writing Cyrillic in Latin letters counts
  // as a replacement too.
  EXPECT_TRUE(irina.Text(outlook_app::kFullName).replaced);
  EXPECT_EQ(irina.FullName(), "Irina Sergeevna Petrova");
  // The flag belongs to one conversion, so it is false again for a value that fits, even though
  // the shared converter has just replaced characters.
  EXPECT_FALSE(irina.Text(outlook_app::kHomeAddressCity).replaced);
  EXPECT_FALSE(irina.Text(-1).replaced);
}

TEST_F(OxTest, JobTitleComesFromTheExportsJobTitle) {
  // Each pass registers the server with the other file and uses its own connection, which is
  // destroyed before the next registration.
  for (const char* file : {"contacts.vcf", "contacts.csv"}) {
    RegisterOutlook({}, file);
    TOxOutlook outlook(nullptr);
    outlook.SetConnected(true);
    com::ComPtr<outlook_app::MAPIFolder> folder;
    outlook.NameSpace()->GetDefaultFolder(10, folder.Put());
    com::ComPtr<outlook_app::_Items> items;
    folder->get_Items(items.Put());
    com::ComPtr<com::IDispatch> item;
    items->Item(com::OleVariant::Int(1).Ref(), item.Put());
    TOxContactItem jose(item.Query<outlook_app::_ContactItem>().Get());
    EXPECT_EQ(jose.JobTitle(), "Director") << file;
  }
  // A failing read raises like any other getter.
  outlook_app::StandInOptions o;
  o.failing_property = "JobTitle";
  RegisterOutlook(o, "contacts.csv");
  TOxOutlook outlook(nullptr);
  outlook.SetConnected(true);
  com::ComPtr<outlook_app::MAPIFolder> folder;
  outlook.NameSpace()->GetDefaultFolder(10, folder.Put());
  com::ComPtr<outlook_app::_Items> items;
  folder->get_Items(items.Put());
  com::ComPtr<com::IDispatch> item;
  items->Item(com::OleVariant::Int(1).Ref(), item.Put());
  TOxContactItem jose(item.Query<outlook_app::_ContactItem>().Get());
  EXPECT_THROW(jose.JobTitle(), com::EOleSysError);
  // Only JobTitle was set to fail, so the same wrapper still reads its other properties after the
  // exception.
  EXPECT_EQ(jose.FullName(), "Dr. Jos\xE9 Luis M\xFCller");
}

TEST_F(OxTest, WrapperHoldsOneReference) {
  RegisterOutlook();
  TOxOutlook outlook(nullptr);
  outlook.SetConnected(true);
  com::ComPtr<outlook_app::MAPIFolder> folder;
  outlook.NameSpace()->GetDefaultFolder(10, folder.Put());
  com::ComPtr<outlook_app::_Items> items;
  folder->get_Items(items.Put());
  com::ComPtr<com::IDispatch> item;
  items->Item(com::OleVariant::Int(1).Ref(), item.Put());
  auto contact = item.Query<outlook_app::_ContactItem>();
  // AddRef returns the count after its own addition, so subtracting 1 gives the count before the
  // call, and the Release that follows restores it. The base includes the references already held
  // by the pointers above, which leaves only the wrapper's to be measured.
  std::uint32_t base = contact->AddRef() - 1;
  contact->Release();
  {
    TOxContactItem wrapper(contact.Get());
    EXPECT_EQ(contact->AddRef() - 1, base + 1);
    contact->Release();
  }
  // The inner scope has ended, so the wrapper's destructor must have given its reference back.
  EXPECT_EQ(contact->AddRef() - 1, base);
  contact->Release();
}

// Each case makes one property fail, for the given item or, with item 0, for all contacts, and
// states how many rows remain. FullName fails at the check for an empty name, the other two while
// the row is being filled; either way the whole contact is skipped.
TEST_F(OxTest, AFailingGetterSkipsOnlyThatContact) {
  struct Case {
    const char* property;
    int item;
    com::HRESULT hr;
    std::size_t rows;
    const char* message;
  } cases[] = {
      {"Department", 3, com::E_FAIL, 2, "Unspecified error"},
      {"FullName", 1, com::DISP_E_EXCEPTION, 2, "Exception occurred."},
      {"WebPage", 0, com::E_FAIL, 0, "Unspecified error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    outlook_app::StandInOptions o;
    o.failing_property = c.property;
    o.failing_item = c.item;
    o.failing_result = c.hr;
    RegisterOutlook(o);
    TOxOutlook outlook(nullptr);
    outlook.SetConnected(true);
    Download d = DownloadContacts(outlook);
    EXPECT_EQ(d.rows.size(), c.rows);
    // The 1 is the distribution list, skipped in every case; the rest are the failed ones of three
    // contacts. Department leaves 2 rows, so 1 + 1 = 2 skips; WebPage leaves none, so 1 + 3 = 4,
    // the whole folder.
    EXPECT_EQ(d.skipped, 1 + static_cast<int>(3 - c.rows));
    // Searched for rather than compared as a whole list, because errors also holds the
    // distribution list's message and repeats this one for each failed contact.
    EXPECT_NE(std::find(d.errors.begin(), d.errors.end(), c.message), d.errors.end());
  }
}

TEST_F(OxTest, GetterFailureRaisesTheOleError) {
  outlook_app::StandInOptions o;
  o.failing_property = "Email1Address";
  RegisterOutlook(o);
  TOxOutlook outlook(nullptr);
  outlook.SetConnected(true);
  com::ComPtr<outlook_app::MAPIFolder> folder;
  outlook.NameSpace()->GetDefaultFolder(10, folder.Put());
  com::ComPtr<outlook_app::_Items> items;
  folder->get_Items(items.Put());
  com::ComPtr<com::IDispatch> item;
  items->Item(com::OleVariant::Int(1).Ref(), item.Put());
  TOxContactItem wrapper(item.Query<outlook_app::_ContactItem>().Get());
  // A property that was not set to fail still reads normally, so the exception below comes from
  // the one accessor.
  EXPECT_EQ(wrapper.LastName(), "M\xFCller");
  try {
    wrapper.Email1Address();
    // Reached only if the getter returned without raising; without it the test would pass when no
    // exception comes.
    FAIL();
  } catch (const com::EOleSysError& e) {
    // The options above name no result code, so this is the one a failing property gives by
    // default.
    EXPECT_EQ(e.ErrorCode(), com::E_FAIL);
  }
}

}  // namespace
}  // namespace ox
