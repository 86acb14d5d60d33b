// Appends that reuse the slots a delete of many records freed: they take the
// slots in the order of the deleted-record list (the last freed first) and
// read those slots in runs, not one read per slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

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

// The freed slots a transaction's appends take are read as runs of disk
// images and made into records one by one; an encrypted table's images are
// deciphered on the way.  The records they store are those the same appends
// outside a transaction (slot by slot from runs read into the cache) store:
// the two data files hold the same bytes after their headers.
struct TImagedSlotsCase {
  const char* what;
  bool encrypted;
};

void PrintTo(const TImagedSlotsCase& k, std::ostream* os) { *os << k.what; }

class FreeSlotImagesTest : public TableFilesTest, public ::testing::WithParamInterface<TImagedSlotsCase> {
 protected:
  // Table `name` filled with kSlots records, all deleted in physical order,
  // then kSlots records appended into the freed slots.
  void FillReusingSlots(const std::string& name, bool encrypted, bool transaction) {
    TTableDefinition def = MakeDefinition(
        {MakeField(1, "ID", TEngineDataType::Integer), MakeField(2, "Name", TEngineDataType::String, 0, 40)}, {});
    def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
    if (encrypted) {
      def.Encrypted = true;
      def.Password = "Secret";
      session_->AddPassword("Secret");
    }
    CreateClosed(name, def);
    TDataCursor c(db_);
    c.SetTableName(name);
    c.OpenCursor();
    std::vector<uint8_t> rec(c.GetRecordSize());
    const auto append = [&](int32_t id) {
      c.InitNewRecord(rec.data());
      const std::string text = "name " + std::to_string(id * 7919 % 100003);
      c.SetFieldValue(1, rec.data(), &id);
      c.SetFieldValue(2, rec.data(), text.c_str());
      c.AppendRecord(rec.data(), {.PositionOnNew = false});
    };
    for (int32_t id = 1; id <= kSlots; ++id) append(id);
    c.SelectIndex(kPhysicalOrder);
    for (int32_t n = 1; n <= kSlots; ++n) {
      c.GoToPhysicalRecord(n);
      ASSERT_EQ(c.GetCurRecord(rec.data(), false), rrOk) << n;
      c.DeleteRecord(rec.data());
    }
    ASSERT_EQ(c.GetTableRecordCount(), 0);
    if (transaction) db_->StartTransaction(nullptr);
    for (int32_t id = kSlots + 1; id <= 2 * kSlots; ++id) append(id);
    if (transaction) db_->CommitTransaction(false, true);
    ASSERT_EQ(c.GetPhysicalRecordCount(), kSlots);
    header_ = Data(c.Table())->GetHeaderSize();
    c.CloseCursor();
  }
  int64_t header_ = 0;
};

TEST_P(FreeSlotImagesTest, SlotsMadeFromImagesInATransactionStoreTheRecordsOfAppendsOutsideOne) {
  const TImagedSlotsCase& k = GetParam();
  FillReusingSlots("Inside", k.encrypted, true);
  if (HasFatalFailure()) return;
  FillReusingSlots("Outside", k.encrypted, false);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(VerificationFindings(db_, "Inside").empty());
  const int64_t header = header_;
  const std::vector<uint8_t> inside = ReadFile("Inside.dat"), outside = ReadFile("Outside.dat");
  ASSERT_GT(inside.size(), static_cast<std::size_t>(header));
  ASSERT_EQ(inside.size(), outside.size());
  EXPECT_TRUE(std::equal(inside.begin() + header, inside.end(), outside.begin() + header));
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeSlotImagesTest,
                         ::testing::Values(TImagedSlotsCase{"plain", false}, TImagedSlotsCase{"encrypted", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace tarn::testing_support
