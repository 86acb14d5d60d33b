// A physical-order scan of a table many times larger than its record cache
// reads through the cache: every record comes back as stored, in a plain and
// in an encrypted table, and records changed during the scan by another
// cursor of the session (in the cache, or in the run being read) or by
// another session come back changed.
#include <gtest/gtest.h>

#include <map>

#include "db/table/cursor_test_support.h"

namespace tarn::testing_support::cursor_scan_test {
namespace {

constexpr int32_t kRows = 3000;
constexpr int kQty = 3;

class CursorScanTest : public TableFilesTest {
 protected:
  std::unique_ptr<TDataCursor> OpenCursor(const std::string& name, TDataDirectory* db,
                                          bool exclusive = false) {
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName(name);
    c->Exclusive = exclusive;
    c->OpenCursor();
    return c;
  }
  void Fill(const std::string& name, bool encrypted) {
    TTableDefinition def = MakeDefinition(
        {MakeField(1, "ID", TEngineDataType::Integer), MakeField(2, "Name", TEngineDataType::String, 0, 20),
         MakeField(kQty, "Qty", TEngineDataType::Integer)},
        {});
    if (encrypted) {
      def.Encrypted = true;
      def.Password = "Secret";
      for (TDataSession* s : {session_, other_}) s->AddPassword("Secret");
    }
    CreateClosed(name, def);
    auto c = OpenCursor(name, db_, true);
    std::vector<uint8_t> rec(c->GetRecordSize());
    for (int32_t i = 1; i <= kRows; ++i) {
      c->InitNewRecord(rec.data());
      c->SetFieldValue(1, rec.data(), &i);
      c->SetFieldValue(2, rec.data(), ("r" + std::to_string(i)).c_str());
      c->SetFieldValue(kQty, rec.data(), &i);
      c->AppendRecord(rec.data());
    }
  }
  // Sets the quantity of the record with the given ID (= its physical number).
  static void SetQty(TDataCursor& c, int32_t id, int32_t qty) {
    c.SelectIndex(kPhysicalOrder);
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.GoToPhysicalRecord(id);
    ASSERT_EQ(c.GetCurRecord(rec.data(), false), rrOk);
    ASSERT_EQ(c.GetCurRecord(rec.data(), true), rrOk);
    c.SetFieldValue(kQty, rec.data(), &qty);
    c.ModifyRecord(rec.data());
  }

  void SetUp() override {
    TableFilesTest::SetUp();
    other_ = NewSession();
    other_db_ = other_->OpenDataDir("", dir_, {});
  }
  static std::string NameOf(TDataCursor& c, const std::vector<uint8_t>& rec) {
    char v[24] = {};
    return c.GetFieldValue(2, rec.data(), v) ? "<null>" : std::string(v);
  }

  TDataSession* other_ = nullptr;
  TDataDirectory* other_db_ = nullptr;
};

TEST_F(CursorScanTest, RecordsReadThroughTheCacheComeBackAsStoredAndAsChanged) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    const std::string name = encrypted ? "E" : "P";
    Fill(name, encrypted);
    auto scan = OpenCursor(name, db_);
    auto writer = OpenCursor(name, db_);
    auto elsewhere = OpenCursor(name, other_db_);
    ASSERT_GT(kRows, 8 * static_cast<int32_t>(Data(scan->Table())->CacheCapacity()));
    scan->SelectIndex(kPhysicalOrder);
    // IDs changed (by the writer, ahead of the scan or just after where it
    // is, or by the other session) when the scan reaches an ID.
    const std::map<int32_t, std::pair<TDataCursor*, int32_t>> changes = {
        {100, {writer.get(), 2000}}, {1500, {writer.get(), 1503}}, {1700, {elsewhere.get(), 2500}}};
    std::map<int32_t, int32_t> expected;
    for (int32_t i = 1; i <= kRows; ++i) expected[i] = i;
    for (const auto& [at, change] : changes) expected[change.second] = -change.second;
    std::map<int32_t, int32_t> seen;
    std::vector<uint8_t> rec(scan->GetRecordSize());
    scan->SetToBegin();
    while (scan->GetNextRecord(rec.data()) == rrOk) {
      int32_t id = 0, qty = 0;
      scan->GetFieldValue(1, rec.data(), &id);
      scan->GetFieldValue(kQty, rec.data(), &qty);
      EXPECT_EQ(NameOf(*scan, rec), "r" + std::to_string(id));
      seen[id] = qty;
      const auto change = changes.find(id);
      if (change != changes.end()) SetQty(*change->second.first, change->second.second, -change->second.second);
    }
    EXPECT_EQ(seen.size(), expected.size());
    for (const auto& [id, qty] : expected) EXPECT_EQ(seen[id], qty) << id;
  }
}

// A private table (a statement's own result) reads its runs through from
// the first on, whether its cache is full or not: a forward scan leaves the
// record cache as it was, and the cache still answers first for the records
// the cursor changed, before a scan and between two scans.
TEST_F(CursorScanTest, APrivateTableReadsItsRunsThroughAndShowsItsOwnChanges) {
  Fill("Q", false);
  TDataCursor c(db_);
  c.SetTableName("Q");
  c.Exclusive = true;
  c.PrivateTable = true;
  c.OpenCursor();
  ASSERT_TRUE(c.Table()->Private);
  // Room for many records: a cached scan would fill it.
  ASSERT_GT(Data(c.Table())->CacheCapacity(), 8u);
  std::map<int32_t, int32_t> expected;
  for (int32_t i = 1; i <= kRows; ++i) expected[i] = i;
  std::vector<uint8_t> rec(c.GetRecordSize());
  for (const int32_t changed : {10, kRows - 1}) {
    SetQty(c, changed, -changed);
    expected[changed] = -changed;
    const std::size_t cached = Data(c.Table())->BufferCount();
    std::map<int32_t, int32_t> seen;
    c.SelectIndex(kPhysicalOrder);
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      int32_t id = 0, qty = 0;
      c.GetFieldValue(1, rec.data(), &id);
      c.GetFieldValue(kQty, rec.data(), &qty);
      EXPECT_EQ(NameOf(c, rec), "r" + std::to_string(id));
      seen[id] = qty;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_LE(Data(c.Table())->BufferCount(), cached + 1);
  }
}

}  // namespace
}  // namespace tarn::testing_support::cursor_scan_test
