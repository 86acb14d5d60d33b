// UPDATE and the indexes of its table: a change of columns no index holds
// leaves the index file as it was, a change of a key column moves the
// record's entries, and both leave every row findable through each index.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using KeyRows = std::vector<std::vector<std::string>>;

class SqlUpdateKeysTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    // k(id, grp, qty, name): primary index on id, a unique index on grp and
    // a non-unique one on name.
    MakeTable("k", {{"id", T::Integer}, {"grp", T::Integer}, {"qty", T::Integer}, {"name", T::String, 20}},
              {{.Name = "bygrp", .Fields = {2}, .Unique = true},
               {.Name = "byname", .Fields = {4}, .Unique = false}},
              {1});
    std::vector<TSqlRow> rows;
    for (std::int64_t id = 1; id <= 40; ++id)
      rows.push_back({id, id * 10, id, std::string(1, static_cast<char>('a' + id % 7))});
    Insert("k", rows);
  }
  std::int32_t Run(const std::string& text) {
    TQueryStatement s(db_);
    s.Prepare(text);
    s.Execute();
    return s.RowsAffected;
  }
  KeyRows Select(const std::string& text) {
    TQueryStatement s(db_);
    s.Prepare(text);
    return ResultRows(*s.Execute());
  }
  // The ids in the order of index `index` (0 the primary index), walked by a
  // cursor of their own.
  std::vector<std::int32_t> IdsInOrder(std::uint8_t index) {
    TDataCursor c(db_);
    c.SetTableName("k");
    c.OpenCursor();
    c.SelectIndex(index);
    std::vector<std::uint8_t> record(c.GetRecordSize());
    std::vector<std::int32_t> ids;
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == rrOk) {
      std::int32_t id = 0;
      c.GetFieldValue(1, record.data(), &id);
      ids.push_back(id);
    }
    return ids;
  }
  // Every row found through each index by its own key, as a full scan
  // reads it.
  void ExpectEveryRowFoundByEachIndex() {
    for (const auto& row : Select("SELECT id, grp, name FROM k")) {
      SCOPED_TRACE("id " + row[0]);
      EXPECT_EQ(Select("SELECT id FROM k WHERE id = " + row[0]), (KeyRows{{row[0]}}));
      EXPECT_EQ(Select("SELECT id FROM k WHERE grp = " + row[1]), (KeyRows{{row[0]}}));
      const KeyRows by_name = Select("SELECT id FROM k WHERE name = '" + row[2] + "'");
      EXPECT_NE(std::find(by_name.begin(), by_name.end(), std::vector<std::string>{row[0]}), by_name.end());
    }
  }
};

TEST_F(SqlUpdateKeysTest, AnUpdateOfColumnsNoIndexHoldsLeavesTheIndexFileAsItWas) {
  const std::vector<std::uint8_t> before = ReadFile("k.idx");
  const std::vector<std::int32_t> by_grp = IdsInOrder(1), by_name = IdsInOrder(2);
  EXPECT_EQ(Run("UPDATE k SET qty = qty + 1"), 40);
  // Committed and flushed: the data file changed, not one byte of the index
  // file (its header's change counter included).
  EXPECT_EQ(ReadFile("k.idx"), before);
  EXPECT_EQ(Select("SELECT SUM(qty) FROM k"), (KeyRows{{"860"}}));
  EXPECT_EQ(IdsInOrder(1), by_grp);
  EXPECT_EQ(IdsInOrder(2), by_name);
  ExpectEveryRowFoundByEachIndex();
}

TEST_F(SqlUpdateKeysTest, AnUpdateOfKeyColumnsMovesTheirEntriesAndLeavesTheOthers) {
  struct TKeyCase {
    const char* update;
    std::uint8_t moved;  // the index whose order the update turns round
  };
  // Each update turns its key's order round; the other keys stay.
  for (const TKeyCase& t : {TKeyCase{"UPDATE k SET grp = 1000 - grp", 1}, TKeyCase{"UPDATE k SET id = 100 - id", 0}}) {
    SCOPED_TRACE(t.update);
    std::vector<std::vector<std::int32_t>> orders;
    for (std::uint8_t i = 0; i <= 2; ++i) orders.push_back(IdsInOrder(i));
    EXPECT_EQ(Run(t.update), 40);
    for (std::uint8_t i = 0; i <= 2; ++i) {
      std::vector<std::int32_t> expected = orders[i];
      if (i == t.moved) {
        std::reverse(expected.begin(), expected.end());
        // The primary index holds the ids themselves, which changed.
        if (i == 0)
          for (std::int32_t& id : expected) id = 100 - id;
      } else if (t.moved == 0) {
        for (std::int32_t& id : expected) id = 100 - id;
      }
      EXPECT_EQ(IdsInOrder(i), expected) << "index " << int{i};
    }
    ExpectEveryRowFoundByEachIndex();
  }
  // The old keys are gone from the indexes.
  EXPECT_EQ(Select("SELECT id FROM k WHERE grp = 10"), KeyRows{});
  EXPECT_EQ(Select("SELECT id FROM k WHERE id = 1"), KeyRows{});
  EXPECT_EQ(Select("SELECT id FROM k WHERE grp = 990"), (KeyRows{{"99"}}));
}

}  // namespace
}  // namespace tarn::testing_support
