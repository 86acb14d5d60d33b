// Live results show their select list: statements with the fields, origins
// and values their live cursors show, and edits made through those fields
// landing in the source table's records.
#include <gtest/gtest.h>

#include "db/engine/data_directory.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/table/table_test_support.h"

namespace tarn::testing_support {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class LiveFieldsTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    MakeAddressBook();
  }

  // The table's own rows, read by a cursor of its own.
  Rows TableRows() {
    TDataCursor c(db_);
    c.SetTableName("AddressBook");
    c.OpenCursor();
    Rows rows = ResultRows(c);
    c.CloseCursor();
    return rows;
  }
};

struct TShownField {
  std::string name;
  std::string origin;
  bool computed = false;
  bool operator==(const TShownField&) const = default;
};

std::vector<TShownField> ShownFields(const TCursorBase& c) {
  std::vector<TShownField> fields;
  for (int n = 1; n <= c.GetFieldCount(); ++n) {
    const TFieldDescriptor& f = c.GetFieldDef(n);
    fields.push_back({f.Name(), f.GetText(TFieldDescriptor::kOriginOffset, TFieldDescriptor::kOriginMax),
                      f.GetByte(TFieldDescriptor::kComputedOffset) != 0});
  }
  return fields;
}

std::ostream& operator<<(std::ostream& os, const TShownField& f) {
  return os << f.name << "<" << f.origin << (f.computed ? ",computed" : "") << ">";
}

TEST_F(LiveFieldsTest, LiveResultsShowTheirSelectListInResultOrder) {
  struct TCase {
    std::string select;
    std::vector<TShownField> fields;
    Rows rows;
  };
  const std::string where = " FROM AddressBook WHERE LOWER(Name) = ?";
  const std::vector<TCase> cases = {
      {"SELECT Name, City",
       {{"Name", "AddressBook.Name"}, {"City", "AddressBook.City"}},
       {{"Ann Lee", "Oslo"}, {"ann lee", "Arendal"}}},
      {"SELECT City AS Town, AddressID",
       {{"Town", "AddressBook.City"}, {"AddressID", "AddressBook.AddressID"}},
       {{"Oslo", "1"}, {"Arendal", "3"}}},
      {"SELECT Name, UPPER(City) AS Loud",
       {{"Name", "AddressBook.Name"}, {"Loud", "", true}},
       {{"Ann Lee", "OSLO"}, {"ann lee", "ARENDAL"}}},
      {"SELECT City, City AS Again",
       {{"City", "AddressBook.City"}, {"Again", "AddressBook.City"}},
       {{"Oslo", "Oslo"}, {"Arendal", "Arendal"}}},
      {"SELECT AddressID * 10 AS Tens, Name",
       {{"Tens", "", true}, {"Name", "AddressBook.Name"}},
       {{"10", "Ann Lee"}, {"30", "ann lee"}}},
      {"SELECT *",
       {{"AddressID", "AddressBook.AddressID"}, {"Name", "AddressBook.Name"}, {"City", "AddressBook.City"}},
       {{"1", "Ann Lee", "Oslo"}, {"3", "ann lee", "Arendal"}}},
  };
  for (const TCase& c : cases) {
    TQueryStatement s(db_);
    s.RequestLive = true;
    s.Prepare(c.select + where);
    ASSERT_TRUE(s.LiveResult) << c.select;
    TCursorBase* result = s.Execute(TextParam("ann lee"));
    ASSERT_NE(result, nullptr) << c.select;
    EXPECT_EQ(ShownFields(*result), c.fields) << c.select;
    EXPECT_EQ(ResultRows(*result), c.rows) << c.select;
    // The live result is still the source table's cursor with its records.
    EXPECT_EQ(result->GetTableFieldCount(), 3) << c.select;
  }
}

// A field shown under a result name writes the table field it shows; the
// fields not shown keep their values; a computed field follows the change
// in the record being edited.
TEST_F(LiveFieldsTest, EditsThroughShownFieldsWriteTheSourceRecord) {
  TQueryStatement s(db_);
  s.RequestLive = true;
  s.Prepare("SELECT City AS Town, UPPER(City) AS Loud FROM AddressBook WHERE LOWER(Name) = ?");
  ASSERT_TRUE(s.LiveResult);
  TCursorBase* c = s.Execute(TextParam("bob ray"));
  ASSERT_NE(c, nullptr);
  std::vector<uint8_t> rec(c->GetRecordSize());
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
  ASSERT_EQ(c->GetCurRecord(rec.data(), true), rrOk);
  c->SetFieldValue(1, rec.data(), "Tromso");
  EXPECT_EQ(ShownFieldText(*c, rec.data(), 2), "TROMSO");
  c->ModifyRecord(rec.data());
  EXPECT_EQ(TableRows(), (Rows{{"1", "Ann Lee", "Oslo"}, {"2", "Bob Ray", "Tromso"}, {"3", "ann lee", "Arendal"}}));
  // A new row through the result: the table's fields that are not shown stay empty.
  c->InitNewRecord(rec.data());
  c->SetFieldValue(1, rec.data(), "Hamar");
  c->AppendRecord(rec.data());
  EXPECT_EQ(TableRows().back(), (std::vector<std::string>{"NULL", "NULL", "Hamar"}));
}

// The cursor checks the fields it is given as a table's and keeps what it
// showed when it refuses them.
TEST_F(LiveFieldsTest, RefusedFieldsLeaveTheCursorShowingItsTable) {
  TDataCursor c(db_);
  c.SetTableName("AddressBook");
  c.OpenCursor();
  TFieldDescriptor a = c.GetTableFieldDef(3), b = c.GetTableFieldDef(2);
  a.SetFieldNo(1);
  b.SetFieldNo(2);
  b.SetName("City");
  EXPECT_EQ(ErrorOf([&] { c.SetFieldDefs({a, b}); }), TARN_INVALIDFIELDNAME);
  EXPECT_EQ(c.GetFieldCount(), 3);
  EXPECT_FALSE(c.HasShownFields());
  b.SetName("Who");
  c.SetFieldDefs({a, b});
  EXPECT_EQ(ResultRows(c), (Rows{{"Oslo", "Ann Lee"}, {"Bergen", "Bob Ray"}, {"Arendal", "ann lee"}}));
  c.CloseCursor();
}

}  // namespace
}  // namespace tarn::testing_support
