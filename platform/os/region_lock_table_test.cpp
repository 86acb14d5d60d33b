#include "platform/os/region_lock_table.h"

#include <gtest/gtest.h>

#include <limits>

namespace os {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(RegionLockTableTest, RefusesOverlapsAcceptsNeighbours) {
  TRegionLockTable table;
  ASSERT_TRUE(table.Add(10, 10));  // 10..19
  ASSERT_TRUE(table.Add(30, 5));   // 30..34
  struct Case {
    int64_t offset, length;
    bool free;
  };
  const Case cases[] = {
      {0, 10, true},  {0, 11, false}, {19, 1, false}, {20, 10, true},
      {20, 11, false}, {15, 20, false}, {35, 1, true}, {5, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(!table.Overlaps(c.offset, c.length), c.free);
  }
  EXPECT_FALSE(table.Add(15, 10));
  EXPECT_EQ(table.Count(), 2u);
}

TEST(RegionLockTableTest, RemoveNeedsTheExactLock) {
  TRegionLockTable table;
  ASSERT_TRUE(table.Add(10, 10));
  EXPECT_FALSE(table.Remove(11, 9));
  EXPECT_FALSE(table.Remove(10, 9));
  EXPECT_TRUE(table.Remove(10, 10));
  EXPECT_FALSE(table.Remove(10, 10));
  EXPECT_EQ(table.Count(), 0u);
}

TEST(RegionLockTableTest, RangesRunUpToTheLargestOffset) {
  TRegionLockTable table;
  EXPECT_TRUE(TRegionLockTable::IsValidRange(kMax, 1));
  EXPECT_TRUE(TRegionLockTable::IsValidRange(0, kMax));
  EXPECT_TRUE(TRegionLockTable::IsValidRange(1, kMax));
  EXPECT_FALSE(TRegionLockTable::IsValidRange(kMax, 2));
  EXPECT_FALSE(TRegionLockTable::IsValidRange(2, kMax));
  EXPECT_FALSE(TRegionLockTable::IsValidRange(-1, 1));
  EXPECT_FALSE(TRegionLockTable::IsValidRange(0, 0));
  EXPECT_TRUE(table.Add(kMax - 10, 11));
  EXPECT_FALSE(table.Add(kMax, 1));
  EXPECT_TRUE(table.Add(0, kMax - 10));
  table.Clear();
  EXPECT_TRUE(table.Add(kMax, 1));
}

}  // namespace
}  // namespace os
