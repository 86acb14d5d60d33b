// FIND, LOCATE and ranges: nearest searches past the last key, searches on
// leading fields and partial strings, non-unique keys without their RecordID,
// LOCATE by scan against LOCATE by index, and range ends.
#include <gtest/gtest.h>

#include <tuple>

#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// Runs one open cursor over a table of six known rows and checks where a search or a range leaves
// it. SetUp appends the rows, Record turns a name and quantity into a record buffer that serves
// both as a row and as a search key, and Current reads back the row the cursor stands on as a pair
// to compare. The tests share the cursor c_, so each one first selects the index it depends on.
// Both helpers ask c_ for the record size and so work only between SetUp and TearDown.
class CursorFindTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    // 1 Name VARCHAR(20), 2 Qty INTEGER; indexes 1 ByName, 2 ByNameQty, 3 ByQty.
    CreateClosed("T", MakeDefinition({MakeField(1, "Name", T::String, 0, 20), MakeField(2, "Qty", T::Integer)},
                                     {{"ByName", {1}, false, false, {}, 0},
                                      {"ByNameQty", {1, 2}, false, false, {}, 0},
                                      {"ByQty", {2}, false, false, {}, 0}}));
    c_ = std::make_unique<TDataCursor>(db_);
    c_->SetTableName("T");
    c_->OpenCursor();
    // Appended in an order that none of the indexes has. The two apples share a ByName key, while
    // ByNameQty tells them apart: (apple, 1), appended fourth, sorts before (apple, 2), appended
    // second.
    const std::vector<std::pair<std::string, int32_t>> rows = {
        {"cherry", 5}, {"apple", 2}, {"Banana", 4}, {"apple", 1}, {"chive", 3}, {"date", 6}};
    for (const auto& [name, qty] : rows) {
      std::vector<uint8_t> rec = Record(name, qty);
      c_->AppendRecord(rec.data());
    }
  }
  void TearDown() override {
    // The cursor was built on db_, so it goes before the base fixture is torn down.
    c_.reset();
    TableFilesTest::TearDown();
  }
  std::vector<uint8_t> Record(const std::string& name, int32_t qty) {
    std::vector<uint8_t> rec(c_->GetRecordSize());
    c_->InitNewRecord(rec.data());
    // An empty name leaves the field as InitNewRecord made it, which suits keys that use only Qty.
    if (!name.empty()) c_->SetFieldValue(1, rec.data(), name.c_str());
    c_->SetFieldValue(2, rec.data(), &qty);
    return rec;
  }
  std::pair<std::string, int32_t> Current() {
    std::vector<uint8_t> rec(c_->GetRecordSize());
    // The marker pair equals none of the rows, so a cursor without a current record shows up as a
    // readable mismatch.
    if (c_->GetCurRecord(rec.data(), false) != rrOk) return {"<none>", 0};
    // Holds the 20 characters of a Name and its terminator, with room to spare.
    std::vector<char> name(32, 0);
    int32_t qty = 0;
    c_->GetFieldValue(1, rec.data(), name.data());
    c_->GetFieldValue(2, rec.data(), &qty);
    return {std::string(name.data()), qty};
  }
  std::unique_ptr<TDataCursor> c_;
};

TEST_F(CursorFindTest, FindOnKeysFieldsAndPartialStrings) {
  struct TCase {
    std::string what;
    uint8_t index;
    std::string name;
    int32_t qty;
    // 0 takes all fields of the index: with 0, (apple, 2) is found on ByNameQty, whereas 1 ignores
    // the quantity 99 and stops at (apple, 1).
    int fields;
    // Number of leading characters compared, 0 for the whole string. With 2, chXXX matches as ch,
    // and cherry sorts before chive.
    int partial;
    bool nearest;
    // The expected return value, true only for a match. A nearest search that misses returns false
    // yet still moves the cursor to the row in at.
    bool found;
    std::pair<std::string, int32_t> at;
  };
  const std::vector<TCase> cases = {
      {"nearest above every key", 1, "zzz", 0, 0, 0, true, false, {"date", 6}},
      {"first field of two", 2, "apple", 99, 1, 0, false, true, {"apple", 1}},
      {"whole non-unique key, RecordID ignored", 1, "chive", 0, 0, 0, false, true, {"chive", 3}},
      {"partial string of two characters", 1, "chXXX", 0, 0, 2, false, true, {"cherry", 5}},
      {"missing key, nearest", 3, "", 0, 0, 0, true, false, {"apple", 1}},
      {"both fields", 2, "apple", 2, 0, 0, false, true, {"apple", 2}},
  };
  for (const TCase& t : cases) {
    c_->SelectIndex(t.index);
    std::vector<uint8_t> rec = Record(t.name, t.qty);
    EXPECT_EQ(c_->Find(rec.data(), nullptr,
                       {.Source = TDataCursor::TKeySource::Record,
                        .FieldCount = t.fields,
                        .Partial = t.partial,
                        .Mode = t.nearest ? TDataCursor::TFindMode::Nearest : TDataCursor::TFindMode::Exact}), t.found) << t.what;
    // Holds for the key above them all too: zzz leaves the cursor on date, the last row, and not
    // past it.
    EXPECT_FALSE(c_->IsEOF()) << t.what;
    EXPECT_EQ(Current(), t.at) << t.what;
  }
}

// Equal names spread over several leaves: a key search over the name alone
// (the RecordID suffix left out) lands on the first of them, whose record
// number follows the smaller names, in exact and nearest mode.
TEST_F(CursorFindTest, SearchOverTheKeyWithoutItsRecordIDFindsTheFirstEqualKey) {
  for (int32_t i = 0; i < 600; ++i) {
    // Every third row is bb, so bb gets 200 rows starting with quantity 100 and cc gets 400
    // starting with 101.
    std::vector<uint8_t> rec = Record(i % 3 == 0 ? "bb" : "cc", 100 + i);
    c_->AppendRecord(rec.data());
  }
  c_->SelectIndex(1);
  // apple x 2, Banana and the 200 "bb" come before the first "cc" in the
  // index's order (equal names in RecordID order).
  for (auto [name, first, qty] : {std::tuple{"bb", 4, 100}, std::tuple{"cc", 204, 101}}) {
    for (bool nearest : {false, true}) {
      std::vector<uint8_t> key(c_->GetKeyLength());
      c_->BuildKey(Record(name, 0).data(), key.data());
      // The last 4 bytes of the key are the RecordID, which the template record cannot know, so
      // the search length stops short of them.
      EXPECT_TRUE(c_->SearchKey(key.data(), nearest, false, static_cast<uint16_t>(key.size() - 4))) << name;
      // The number is a position in the index, not in the file: the first bb was appended seventh
      // but is number 4, after two apples and Banana. The first cc follows 3 + 200 rows, giving
      // 204.
      EXPECT_EQ(c_->GetRecNo(), first) << name << nearest;
      EXPECT_EQ(Current(), (std::pair<std::string, int32_t>{name, qty})) << name << nearest;
    }
  }
}

TEST_F(CursorFindTest, LocateByScanAgreesWithLocateByIndex) {
  const int16_t name = 1, qty = 2;
  struct TCase {
    std::string what;
    // Decides which of value and number counts, as Locate is given this one field.
    int16_t field;
    std::string value;
    int32_t number;
    int partial;
    bool ci;
    bool found;
    std::pair<std::string, int32_t> at;
  };
  const std::vector<TCase> cases = {
      {"case-insensitive by scan", name, "BANANA", 0, 0, true, true, {"Banana", 4}},
      {"case-sensitive by index", name, "Banana", 0, 0, false, true, {"Banana", 4}},
      {"case-sensitive miss", name, "BANANA", 0, 0, false, false, {}},
      {"partial length 2", name, "chXXX", 0, 2, false, true, {"cherry", 5}},
      {"integer field", qty, "", 6, 0, false, true, {"date", 6}},
  };
  for (const TCase& t : cases) {
    c_->SelectIndex(0);
    // Starts each case from the same place, whatever row the case before it ended on.
    c_->SetToBegin();
    std::vector<uint8_t> rec = Record(t.value, t.number);
    std::vector<uint8_t> out(c_->GetRecordSize());
    EXPECT_EQ(c_->Locate(1, &t.field, rec.data(), out.data(),
                         {.Partial = t.partial,
                          .Case = t.ci ? TDataCursor::TCaseMatch::Insensitive : TDataCursor::TCaseMatch::Sensitive}), t.found) << t.what;
    // A miss has no expected row, so its empty pair is not compared.
    if (t.found) {
      EXPECT_EQ(Current(), t.at) << t.what;
    }
  }
}

TEST_F(CursorFindTest, RangesIncludeTheirEndsAndOpenMissingSides) {
  c_->SelectIndex(3);
  struct TCase {
    std::string what;
    int32_t start;
    int32_t end;
    bool has_start;
    bool has_end;
    // Quantities run from 1 to 6, so a start of 3 without an end leaves 3, 4, 5 and 6, and an end
    // of 2 without a start leaves 1 and 2.
    int32_t count;
    int32_t first;
  };
  const std::vector<TCase> cases = {
      {"both ends inclusive", 3, 5, true, true, 3, 3},
      {"start above end", 5, 3, true, true, 0, 0},
      {"no end key", 3, 0, true, false, 4, 3},
      {"no start key", 0, 2, false, true, 2, 1},
  };
  for (const TCase& t : cases) {
    std::vector<uint8_t> s = Record("", t.start), e = Record("", t.end);
    // A null key opens that side. Each call replaces the range of the case before, with no reset
    // between them.
    c_->SetRange({t.has_start ? s.data() : nullptr, TDataCursor::TKeySource::Record, 1},
                 {t.has_end ? e.data() : nullptr, TDataCursor::TKeySource::Record, 1});
    EXPECT_EQ(c_->GetRecordCount(), t.count) << t.what;
    c_->SetToBegin();
    std::vector<uint8_t> rec(c_->GetRecordSize());
    std::vector<int32_t> seen;
    // Walks the range as a second count, independent of the one GetRecordCount reports.
    while (c_->GetNextRecord(rec.data()) == rrOk) {
      int32_t q = 0;
      c_->GetFieldValue(2, rec.data(), &q);
      seen.push_back(q);
    }
    EXPECT_EQ(static_cast<int32_t>(seen.size()), t.count) << t.what;
    if (!seen.empty()) {
      EXPECT_EQ(seen.front(), t.first) << t.what;
    }
  }
  // With the range gone, all six rows count again.
  c_->ResetRange();
  EXPECT_EQ(c_->GetRecordCount(), 6);
}

}  // namespace
}  // namespace tarn::testing_support
