// Appends that reuse the slots a delete of many records freed: they take the
// slots in the order of the deleted-record list (the last freed first) and
// read those slots in runs, not one read per slot.
#include <gtest/gtest.h>

#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

constexpr int32_t kSlots = 2000;

class FreeSlotReuseTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    TTableDefinition def = MakeDefinition(
        {MakeField(1, "ID", TEngineDataType::Integer), MakeField(2, "Name", TEngineDataType::String, 0, 40)}, {});
    def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
    CreateClosed("T", def);
    c_ = std::make_unique<TDataCursor>(db_);
    c_->SetTableName("T");
    c_->OpenCursor();
  }
  void TearDown() override {
    c_.reset();
    TableFilesTest::TearDown();
  }
  std::vector<uint8_t> Record(int32_t id) {
    std::vector<uint8_t> rec(c_->GetRecordSize());
    c_->InitNewRecord(rec.data());
    const std::string name = "name " + std::to_string(id);
    c_->SetFieldValue(1, rec.data(), &id);
    c_->SetFieldValue(2, rec.data(), name.c_str());
    return rec;
  }
  std::unique_ptr<TDataCursor> c_;
};

// Outside a transaction each append is written at once; inside one every
// record appended stays changed in the cache until the commit, so the cache
// is full of changed records while the slots are read.
TEST_F(FreeSlotReuseTest, AppendsTakeTheFreedSlotsInListOrderReadingThemInRuns) {
  for (int32_t id = 1; id <= kSlots; ++id) c_->AppendRecord(Record(id).data());
  // Deleted in physical order: the list then runs from the last slot down.
  std::vector<uint8_t> found(c_->GetRecordSize());
  int32_t next_id = kSlots + 1;
  for (const bool transaction : {false, true}) {
    SCOPED_TRACE(transaction ? "inside a transaction" : "outside a transaction");
    // The slots in the order they were freed: the second time the list
    // runs up the file, the records having gone into it the other way.
    std::vector<int32_t> freed;
    for (int32_t id = next_id - kSlots; id < next_id; ++id) {
      ASSERT_TRUE(c_->Find(Record(id).data(), found.data(), {})) << id;
      freed.push_back(c_->GetPhysicalRecNo());
      c_->DeleteRecord(found.data());
    }
    ASSERT_EQ(c_->GetTableRecordCount(), 0);
    TDataFile& data = *Data(c_->Table());
    const uint32_t runs_before = data.RunsRead;
    const uint64_t bytes_before = data.BytesRead;
    if (transaction) db_->StartTransaction(nullptr);
    for (int32_t i = 1; i <= kSlots; ++i) {
      c_->AppendRecord(Record(next_id + i - 1).data());
      ASSERT_EQ(c_->GetPhysicalRecNo(), freed[static_cast<std::size_t>(kSlots - i)]) << i;
    }
    if (transaction) db_->CommitTransaction(false, true);
    EXPECT_EQ(c_->GetPhysicalRecordCount(), kSlots);
    EXPECT_EQ(c_->GetTableRecordCount(), kSlots);
    // The slots the cache did not hold, a read each, would be most of kSlots;
    // and no slot is read twice (a run read into a cache full of changed
    // records would evict its own slots before they are taken).
    EXPECT_LT(data.RunsRead - runs_before, static_cast<uint32_t>(kSlots / 10));
    const uint64_t slot_bytes = static_cast<uint64_t>(kSlots) * c_->GetRecordSize();
    EXPECT_LE(data.BytesRead - bytes_before, slot_bytes + slot_bytes / 10);
    for (int32_t id : {next_id, next_id + kSlots / 2, next_id + kSlots - 1}) {
      ASSERT_TRUE(c_->Find(Record(id).data(), found.data(), {})) << id;
      int32_t got = 0;
      c_->GetFieldValue(1, found.data(), &got);
      EXPECT_EQ(got, id);
    }
    EXPECT_FALSE(c_->Find(Record(next_id - 1).data(), found.data(), {}));
    next_id += kSlots;
  }
  c_.reset();
  EXPECT_TRUE(VerificationFindings(db_, "T").empty());
}

// Slots taken inside a transaction that commits part of its appends and
// rolls back the rest: the committed records stay in the slots they took,
// the slots of the rolled-back ones are free again in list order, and the
// next appends take them.
TEST_F(FreeSlotReuseTest, SlotsTakenPastTheLastCommitAreFreeAgainAfterARollback) {
  for (int32_t id = 1; id <= kSlots; ++id) c_->AppendRecord(Record(id).data());
  std::vector<uint8_t> found(c_->GetRecordSize());
  for (int32_t id = 1; id <= kSlots; ++id) {
    ASSERT_TRUE(c_->Find(Record(id).data(), found.data(), {})) << id;
    c_->DeleteRecord(found.data());
  }
  constexpr int32_t kCommitted = kSlots / 2, kRolledBack = kSlots / 4;
  db_->StartTransaction(nullptr);
  for (int32_t i = 1; i <= kCommitted + kRolledBack; ++i) {
    c_->AppendRecord(Record(kSlots + i).data());
    ASSERT_EQ(c_->GetPhysicalRecNo(), kSlots - i + 1) << i;
    // A commit that leaves the transaction open, as a statement's interval.
    if (i == kCommitted) db_->CommitTransaction(false, false);
  }
  db_->RollbackTransaction();
  EXPECT_EQ(c_->GetTableRecordCount(), kCommitted);
  for (int32_t i = 1; i <= kSlots - kCommitted; ++i) {
    c_->AppendRecord(Record(2 * kSlots + i).data());
    ASSERT_EQ(c_->GetPhysicalRecNo(), kSlots - kCommitted - i + 1) << i;
  }
  EXPECT_EQ(c_->GetPhysicalRecordCount(), kSlots);
  EXPECT_EQ(c_->GetTableRecordCount(), kSlots);
  for (int32_t id : {kSlots + 1, kSlots + kCommitted, 2 * kSlots + 1, 3 * kSlots - kCommitted}) {
    ASSERT_TRUE(c_->Find(Record(id).data(), found.data(), {})) << id;
    int32_t got = 0;
    c_->GetFieldValue(1, found.data(), &got);
    EXPECT_EQ(got, id);
  }
  for (int32_t id : {kSlots + kCommitted + 1, kSlots + kCommitted + kRolledBack})
    EXPECT_FALSE(c_->Find(Record(id).data(), found.data(), {})) << id;
  c_.reset();
  EXPECT_TRUE(VerificationFindings(db_, "T").empty());
}

}  // namespace
}  // namespace tarn::testing_support
