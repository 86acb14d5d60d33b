// Copying a table: only the rows the cursor shows (its range), in its index's
// order, with their RecordIDs, hashes and BLOBs; with or without the indexes;
// into the cursor's own database or the in-memory one.
#include "db/table/maintenance_test_support.h"

namespace tarn::testing_support {
namespace {

class TableCopyTest : public MaintenanceTest {};

TEST_F(TableCopyTest, ARangedCursorCopiesItsVisibleRowsInIndexOrder) {
  MakeTable("T");
  Fill("T", 40, [](int n) { return n % 7 == 0; });
  std::vector<TRow> all = Rows("T");
  std::stable_sort(all.begin(), all.end(), [](const TRow& a, const TRow& b) { return a.amount < b.amount; });
  const int32_t lo = 20000, hi = 70000;
  std::vector<TRow> shown;
  for (const TRow& r : all)
    if (r.amount >= lo && r.amount <= hi) shown.push_back(r);
  ASSERT_GT(shown.size(), 5u);
  ASSERT_LT(shown.size(), all.size());
  {
    auto o = OpenT("T");
    TDataCursor& c = *o->cursor;
    c.SetIndexName("ByAmount");
    std::vector<uint8_t> low(c.GetRecordSize()), high(c.GetRecordSize());
    c.SetFieldValue(kAmount, low.data(), &lo);
    c.SetFieldValue(kAmount, high.data(), &hi);
    c.SetRange({low.data(), TDataCursor::TKeySource::Record, 1}, {high.data(), TDataCursor::TKeySource::Record, 1});
    std::vector<int> progress;
    c.SetProgressHandler([&](int p) { progress.push_back(p); });
    c.CopyTable("", "C", true);
    c.CopyTable("Memory", "M", false);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
  }
  EXPECT_EQ(Rows("C"), shown);
  ExpectIndexesMatch("C");
  {
    auto o = OpenT("C");
    EXPECT_EQ(o->cursor->GetIndexCount(), 2);
    EXPECT_TRUE(o->cursor->IndexExists("ByName"));
  }
  TDataDirectory* memory = session_->OpenDataDir("Memory", "", {});
  EXPECT_EQ(Rows("M", memory), shown);
  {
    auto o = OpenT("M", memory);
    EXPECT_EQ(o->cursor->GetIndexCount(), 0);
    EXPECT_TRUE(o->cursor->Table()->HasDefaultPrimaryIndex());
  }
  session_->CloseDataDir(memory);
}

}  // namespace
}  // namespace tarn::testing_support
