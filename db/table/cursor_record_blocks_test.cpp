// Record blocks on a local cursor: reads in index order from either end and
// from a bookmark, and the per-entry outcome of refresh, delete, add and
// update when another session got there first.
#include <gtest/gtest.h>

#include "db/engine/data_directory.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

// ID (unique primary key), Name; IDs 1 to 6.
class CursorRecordBlocksTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    // Each operation sees the other session's changes at once.
    session_->StrictChangeDetection = true;
    TTableDefinition def =
        MakeDefinition({MakeField(1, "ID", TEngineDataType::Integer), MakeField(2, "Name", TEngineDataType::String, 0, 20)}, {});
    def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
    CreateClosed("T", def);
    c_ = Open(db_);
    for (int32_t id = 1; id <= 6; ++id) {
      std::vector<uint8_t> rec = Record(*c_, id, "n" + std::to_string(id));
      c_->AppendRecord(rec.data());
    }
  }
  void TearDown() override {
    c_.reset();
    TableFilesTest::TearDown();
  }
  std::unique_ptr<TDataCursor> Open(TDataDirectory* db) {
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName("T");
    c->OpenCursor();
    return c;
  }
  static std::vector<uint8_t> Record(TDataCursor& c, int32_t id, const std::string& name) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(1, rec.data(), &id);
    c.SetFieldValue(2, rec.data(), name.c_str());
    return rec;
  }
  static std::vector<int32_t> Ids(TDataCursor& c, TRecordBlock& block) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < block.Count(); ++i) {
      int32_t id = 0;
      c.GetFieldValue(1, block.Record(i), &id);
      ids.push_back(id);
    }
    return ids;
  }
  // A second session's cursor deletes the record with this ID.
  void DeleteElsewhere(int32_t id) {
    TDataDirectory* other_db = NewSession()->OpenDataDir("", dir_, {});
    auto other = Open(other_db);
    std::vector<uint8_t> key = Record(*other, id, ""), found(other->GetRecordSize());
    ASSERT_TRUE(other->Find(key.data(), found.data(), {}));
    other->DeleteRecord(found.data());
  }
  std::unique_ptr<TDataCursor> c_;
};

TEST_F(CursorRecordBlocksTest, ReadsListRecordsInIndexOrderFromEitherEnd) {
  struct Case {
    const char* name;
    std::function<uint16_t(TDataCursor&, TRecordBlock&)> read;
    uint16_t result;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {"first 4", [](TDataCursor& c, TRecordBlock& b) { return c.ReadFirstRecordBlock(4, b); }, 0, {1, 2, 3, 4}},
      {"last 10", [](TDataCursor& c, TRecordBlock& b) { return c.ReadLastRecordBlock(10, b); }, TARN_BOF,
       {1, 2, 3, 4, 5, 6}},
      {"last 2", [](TDataCursor& c, TRecordBlock& b) { return c.ReadLastRecordBlock(2, b); }, 0, {5, 6}},
      {"after record 4", [](TDataCursor& c, TRecordBlock& b) { return c.ReadAbsoluteRecordBlock(4, 5, b); },
       TARN_EOF, {5, 6}},
  };
  for (const Case& t : cases) {
    TRecordBlock block;
    EXPECT_EQ(t.read(*c_, block), t.result) << t.name;
    EXPECT_EQ(Ids(*c_, block), t.ids) << t.name;
    EXPECT_EQ(block.Bookmarks.size(), block.Records.size() / block.RecordSize * c_->GetKeySize()) << t.name;
  }
}

// From a bookmark: offset 0 starts with the bookmarked record, and the cursor
// returns to it when asked; a bookmark of a deleted record reads nothing.
TEST_F(CursorRecordBlocksTest, BookmarkReadsStartAtTheOffsetAndReturn) {
  std::vector<uint8_t> key = Record(*c_, 3, ""), found(c_->GetRecordSize());
  ASSERT_TRUE(c_->Find(key.data(), found.data(), {}));
  const std::vector<uint8_t> mark = c_->GetBookmark();
  TRecordBlock block;
  EXPECT_EQ(c_->ReadBookmarkRecordBlock(0, mark.data(), true, 2, block), 0);
  EXPECT_EQ(Ids(*c_, block), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(c_->GetBookmark(), mark);
  EXPECT_EQ(c_->ReadBookmarkRecordBlock(2, mark.data(), false, 2, block), 0);
  EXPECT_EQ(Ids(*c_, block), (std::vector<int32_t>{5, 6}));
  DeleteElsewhere(3);
  EXPECT_EQ(c_->ReadBookmarkRecordBlock(0, mark.data(), false, 2, block), TARN_EOF);
  EXPECT_EQ(block.Count(), 0);
}

// Another session deleted record 2: refresh marks it gone (8708) and brings
// the others; deleting the block deletes the rest and counts them.
TEST_F(CursorRecordBlocksTest, RefreshAndDeleteReportARecordGoneElsewhere) {
  TRecordBlock block;
  c_->ReadFirstRecordBlock(3, block);
  DeleteElsewhere(2);
  TRecordBlock refreshed = block;
  c_->RefreshRecordBlock(refreshed);
  EXPECT_EQ(refreshed.Status(0), 0);
  EXPECT_EQ(refreshed.Status(1), 1);
  EXPECT_EQ(refreshed.Error(1), TARN_KEYORRECDELETED);
  EXPECT_EQ(refreshed.Status(2), 0);
  EXPECT_EQ(c_->DeleteRecordBlock(block), 2);
  EXPECT_EQ(block.Status(1), 1);
  EXPECT_EQ(block.Error(1), TARN_KEYORRECDELETED);
  EXPECT_EQ(c_->GetRecordCount(), 3);
}

// Add and update report their failures in the entry and never raise: a
// duplicate key is status 2 with 9729, an update of a record deleted
// elsewhere status 1 with 8708; a good add positions on the new record.
TEST_F(CursorRecordBlocksTest, AddAndUpdateReportTheirOutcomeInTheEntry) {
  auto values = [](int32_t id, const std::string& name) {
    std::vector<TBlockFieldValue> v(2);
    v[0].Null = false;
    v[0].Bytes.assign(reinterpret_cast<uint8_t*>(&id), reinterpret_cast<uint8_t*>(&id) + 4);
    v[1].Null = false;
    v[1].Bytes.assign(name.begin(), name.end());
    return v;
  };
  std::vector<uint8_t> rec(c_->GetRecordSize()), mark(c_->GetKeySize());
  c_->InitNewRecord(rec.data());
  EXPECT_EQ(c_->AddRecordBlock(rec.data(), mark.data(), values(4, "dup")), 0);
  EXPECT_EQ(rec[0], 2);
  int32_t code = 0;
  std::memcpy(&code, rec.data() + 1, 4);
  EXPECT_EQ(code, TARN_KEYVIOL);

  c_->InitNewRecord(rec.data());
  EXPECT_EQ(c_->AddRecordBlock(rec.data(), mark.data(), values(7, "seven")), 1);
  EXPECT_EQ(mark, c_->GetBookmark());
  EXPECT_EQ(c_->GetRecordCount(), 7);

  std::vector<uint8_t> key = Record(*c_, 5, ""), five(c_->GetRecordSize());
  ASSERT_TRUE(c_->Find(key.data(), five.data(), {}));
  std::vector<uint8_t> five_mark = c_->GetBookmark();
  EXPECT_EQ(c_->UpdateRecordBlock(five.data(), five_mark.data(), values(5, "five")), 1);
  ASSERT_TRUE(c_->Find(key.data(), five.data(), {}));
  char name[21] = {};
  c_->GetFieldValue(2, five.data(), name);
  EXPECT_STREQ(name, "five");
  DeleteElsewhere(5);
  EXPECT_EQ(c_->UpdateRecordBlock(five.data(), five_mark.data(), values(5, "again")), 0);
  EXPECT_EQ(five[0], 1);
}

}  // namespace
}  // namespace tarn::testing_support
