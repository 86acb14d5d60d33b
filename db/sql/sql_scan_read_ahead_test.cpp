// A statement's scan of a table much larger than its record cache reads the
// table in runs of many records at a time, with the default cache and with a
// smaller one: each read brings more records than the whole cache holds.
// The reads are counted by the data file's own counters.
#include <gtest/gtest.h>

#include <string>

#include "db/sql/sql_select_test_support.h"

namespace tarn::testing_support {
namespace {

constexpr int32_t kScanRows = 20000;

class SqlScanReadAheadTest : public SqlTest {
 protected:
  // ID 1..kScanRows (the key), a long Name, and Qty = ID mod 100.  The
  // result's rows follow the key, so the statement walks the table in its
  // physical order.
  void MakeScanTable(const std::string& name) {
    MakeTable(name,
              {{"ID", TEngineDataType::Integer}, {"Name", TEngineDataType::String, 200},
               {"Qty", TEngineDataType::Integer}},
              {}, {1});
    TDataCursor c(db_);
    c.SetTableName(name);
    c.Exclusive = true;
    c.OpenCursor();
    std::vector<uint8_t> rec(c.GetRecordSize());
    for (int32_t i = 1; i <= kScanRows; ++i) {
      c.InitNewRecord(rec.data());
      const int32_t qty = i % 100;
      const std::string text = "row " + std::to_string(i) + std::string(150, 'x');
      c.SetFieldValue(1, rec.data(), &i);
      c.SetFieldValue(2, rec.data(), text.c_str());
      c.SetFieldValue(3, rec.data(), &qty);
      c.AppendRecord(rec.data());
    }
    c.CloseCursor();
  }
};

TEST_F(SqlScanReadAheadTest, AnUnindexedScanReadsRunsLongerThanTheWholeRecordCache) {
  const int32_t default_size = GetEngine().Settings.MaxTableDataBufferSize;
  struct TCase {
    const char* Table;
    int32_t CacheBytes;
  };
  for (const TCase& tc : {TCase{"AtDefault", default_size}, TCase{"Small", 8192}}) {
    SCOPED_TRACE(tc.Table);
    TEngineSettingFor<int32_t> cache(GetEngine().Settings.MaxTableDataBufferSize, tc.CacheBytes);
    MakeScanTable(tc.Table);
    TQueryStatement s(db_);
    s.Prepare(std::string("SELECT ID, Name FROM ") + tc.Table + " WHERE Qty < 3");
    TDataFile& data = *Data(s.Query()->FirstSourceTable()->Cursor->Table());
    const std::size_t capacity = data.CacheCapacity();
    ASSERT_LT(capacity * 10, static_cast<std::size_t>(kScanRows));
    const uint32_t runs_before = data.RunsRead;
    TCursorBase* c = s.Execute();
    ASSERT_NE(c, nullptr);
    const uint32_t runs = data.RunsRead - runs_before;
    EXPECT_EQ(c->GetRecordCount(), kScanRows / 100 * 3);
    EXPECT_GT(runs, 0u);
    // Runs of half the cache (what a read into the cache takes) would need
    // twice as many reads as the table has cachefuls.
    EXPECT_LE(runs * capacity, static_cast<std::size_t>(kScanRows)) << runs << " reads, cache of " << capacity;
  }
}

// A join's WHERE condition on the large table is tested record by record
// as its record set is built: that build reads the table in runs too, on
// every execution of the prepared statement (the second one finds the
// table's cursor with the set of the first).
TEST_F(SqlScanReadAheadTest, AJoinBuildsItsFilterOverTheLargeTableInRuns) {
  MakeScanTable("Big");
  MakeTable("Small", {{"Grp", TEngineDataType::Integer}, {"Label", TEngineDataType::String, 20}}, {}, {1});
  std::vector<TSqlRow> groups;
  for (int64_t g = 0; g < 100; ++g) groups.push_back({g, std::string("group ") + std::to_string(g)});
  Insert("Small", groups);
  TQueryStatement s(db_);
  s.Prepare("SELECT b.ID, s.Label FROM Big b JOIN Small s ON s.Grp = b.Qty WHERE b.Qty < 3");
  TDataFile& data = *Data(s.Query()->FirstSourceTable()->Cursor->Table());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const uint32_t runs_before = data.RunsRead;
    TCursorBase* c = s.Execute();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetRecordCount(), kScanRows / 100 * 3);
    // A read per record examined would make kScanRows reads.
    EXPECT_LT(data.RunsRead - runs_before, static_cast<uint32_t>(kScanRows / 20));
  }
}

}  // namespace
}  // namespace tarn::testing_support
