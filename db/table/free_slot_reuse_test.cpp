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

TEST_F(FreeSlotReuseTest, AppendsTakeTheFreedSlotsInListOrderReadingThemInRuns) {
  for (int32_t id = 1; id <= kSlots; ++id) c_->AppendRecord(Record(id).data());
  // Deleted in physical order: the list then runs from the last slot down.
  std::vector<uint8_t> found(c_->GetRecordSize());
  for (int32_t id = 1; id <= kSlots; ++id) {
    ASSERT_TRUE(c_->Find(Record(id).data(), found.data(), {})) << id;
    c_->DeleteRecord(found.data());
  }
  ASSERT_EQ(c_->GetTableRecordCount(), 0);
  TDataFile& data = *Data(c_->Table());
  const uint32_t runs_before = data.RunsRead;
  for (int32_t i = 1; i <= kSlots; ++i) {
    c_->AppendRecord(Record(kSlots + i).data());
    ASSERT_EQ(c_->GetPhysicalRecNo(), kSlots - i + 1) << i;
  }
  EXPECT_EQ(c_->GetPhysicalRecordCount(), kSlots);
  EXPECT_EQ(c_->GetTableRecordCount(), kSlots);
  // The slots the cache did not hold, a read each, would be most of kSlots.
  EXPECT_LT(data.RunsRead - runs_before, static_cast<uint32_t>(kSlots / 10));
  for (int32_t id : {kSlots + 1, kSlots + kSlots / 2, 2 * kSlots}) {
    ASSERT_TRUE(c_->Find(Record(id).data(), found.data(), {})) << id;
    int32_t got = 0;
    c_->GetFieldValue(1, found.data(), &got);
    EXPECT_EQ(got, id);
  }
  EXPECT_FALSE(c_->Find(Record(kSlots).data(), found.data(), {}));
}

}  // namespace
}  // namespace tarn::testing_support
