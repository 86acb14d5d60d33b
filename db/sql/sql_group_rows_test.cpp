// Group rows found by the bytes of their grouping fields: rows alike in
// every grouping field are one group whatever their other bytes, a
// difference in any grouping byte (a NULL's has-value byte too) is another
// group, and the groups stay found as the table grows.
#include <gtest/gtest.h>

#include <cstring>

#include "db/sql/sql_group_rows.h"

namespace tarn {
namespace {

constexpr std::size_t kRowSize = 16;

// Rows of 16 bytes grouped by bytes 2-6 (an INTEGER's has-value byte and
// value) and 10-11; the other bytes stand for aggregate columns.
std::vector<uint8_t> Row(bool has_value, int32_t a, uint8_t b, uint8_t other) {
  std::vector<uint8_t> row(kRowSize, other);
  row[2] = has_value ? 1 : 0;
  std::memcpy(&row[3], &a, 4);
  row[10] = b;
  row[11] = 0;
  return row;
}

TEST(GroupRowsTest, RowsAlikeInEveryGroupingByteAreOneGroup) {
  TGroupRows groups({{2, 5}, {10, 2}}, kRowSize);
  struct TCase {
    std::vector<uint8_t> row;
    int group;  // the group the row joins, -1 for a new one
  };
  const std::vector<TCase> cases = {
      {Row(true, 7, 1, 0), -1},
      {Row(true, 7, 1, 9), 0},   // other bytes differ
      {Row(true, 7, 2, 0), -1},  // the second field differs
      {Row(true, 8, 1, 0), -1},  // the first field differs
      {Row(false, 0, 1, 0), -1},
      {Row(true, 0, 1, 0), -1},  // 0 is not NULL
      {Row(false, 0, 1, 5), 3},
      {Row(true, 7, 2, 5), 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    uint8_t* kept = groups.FindOrAdd(cases[i].row.data());
    if (cases[i].group < 0) {
      EXPECT_EQ(kept, nullptr) << i;
    } else {
      EXPECT_EQ(kept, groups.Row(static_cast<std::size_t>(cases[i].group))) << i;
    }
  }
  EXPECT_EQ(groups.Count(), 5u);
  EXPECT_EQ(std::memcmp(groups.Row(3), Row(false, 0, 1, 0).data(), kRowSize), 0);
}

TEST(GroupRowsTest, ManyGroupsStayFoundAsTheTableGrows) {
  TGroupRows groups({{2, 5}}, kRowSize);
  constexpr int kGroups = 5000;
  for (int pass = 0; pass < 2; ++pass) {
    for (int g = 0; g < kGroups; ++g) {
      const std::vector<uint8_t> row = Row(true, g * 7919, 0, static_cast<uint8_t>(pass));
      uint8_t* kept = groups.FindOrAdd(row.data());
      if (pass == 0) {
        ASSERT_EQ(kept, nullptr) << g;
      } else {
        ASSERT_EQ(kept, groups.Row(static_cast<std::size_t>(g))) << g;
        EXPECT_EQ(kept[0], 0) << "the row kept is the group's first";
      }
    }
  }
  EXPECT_EQ(groups.Count(), static_cast<std::size_t>(kGroups));
}

}  // namespace
}  // namespace tarn
