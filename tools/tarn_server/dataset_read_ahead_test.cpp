// A dataset over a remote cursor: its block read size is the count of
// records each read request brings, whether it was set before the open or
// while open, and the walk shows the same records whatever the count.
#include <gtest/gtest.h>

#include <vector>

#include "db/components/dataset_test_support.h"
#include "db/server/server_sales_test_support.h"
#include "db/table/cursor_remote.h"

namespace tarn {
namespace {

using DataSetReadAheadTest = test::SalesServerTest;

// The IDs of People in the dataset's order, from First to Eof.
std::vector<int32_t> WalkIds(TTarnDataSet& ds) {
  std::vector<int32_t> ids;
  for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID")->AsInteger());
  return ids;
}

TEST_F(DataSetReadAheadTest, TheBlockReadSizeIsTheRemoteCursorsReadAhead) {
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  std::vector<int32_t> all;
  for (int32_t id = 1; id <= test::kSalesPeople; ++id) all.push_back(id);
  struct Case {
    int before_open, while_open;
    uint32_t read_ahead;
  };
  // 0: the size left as it is; a size of 0 or less changes nothing.
  const Case cases[] = {{0, 0, 1}, {4, 0, 4}, {10, 0, 10}, {0, 3, 3}, {5, 2, 2}, {4, -1, 4}};
  for (const Case& c : cases) {
    testing_support::TTableDataSet ds(bob.Sales, "People");
    if (c.before_open != 0) ds.SetBlockReadSize(c.before_open);
    ds.Open();
    if (c.while_open != 0) ds.SetBlockReadSize(c.while_open);
    ASSERT_NE(ds.Cursor()->Remote(), nullptr);
    EXPECT_EQ(ds.Cursor()->Remote()->ReadAhead, c.read_ahead) << c.before_open << " " << c.while_open;
    EXPECT_EQ(WalkIds(ds), all) << c.before_open << " " << c.while_open;
    ds.Close();
  }
}

}  // namespace
}  // namespace tarn
