// A canned result of more rows than one sort batch holds is sorted in runs
// written out and merged: with the batch bound set to one row, a few rows
// and a few hundred rows, every result comes out whole and in the same order
// as when all its rows fit in one batch, sorted by its ORDER BY (ascending,
// descending, several columns, case-insensitive) or by the source table's
// key, with repeated values and NULLs.  A batch of one row makes thousands
// of runs, merged in several passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/sql/sql_select_test_support.h"

namespace tarn::testing_support {
namespace {

constexpr int64_t kRunsRows = 3000;

using TRows = std::vector<std::vector<std::string>>;

class SqlResultRunsTest : public SqlStatementTest {
 protected:
  // Items: ID (the key, inserted out of order), Grp with repeats and NULLs,
  // Name with repeats differing in case and NULLs, Qty.
  void MakeItems() {
    MakeTable("Items",
              {{"ID", TEngineDataType::Integer},
               {"Grp", TEngineDataType::Integer},
               {"Name", TEngineDataType::String, 20},
               {"Qty", TEngineDataType::Integer}},
              {}, {1});
    static const char* names[] = {"pear", "Pear", "apple", "APPLE", "fig", "Kiwi", "kiwi"};
    std::vector<TSqlRow> rows;
    for (int64_t i = 0; i < kRunsRows; ++i) {
      const int64_t id = (i * 7919) % kRunsRows + 1;
      TSqlValue grp = id % 11 == 0 ? TSqlValue{} : TSqlValue{id % 37};
      TSqlValue name = id % 13 == 0 ? TSqlValue{} : TSqlValue{std::string(names[id % 7])};
      rows.push_back({id, grp, name, (id * 31) % 100});
    }
    Insert("Items", rows);
  }
};

// -1, 0 or 1 as a shown value a comes before, with or after b in ascending
// order: NULL first, numbers by value, texts by bytes or ignoring case.
int CompareShown(const std::string& a, const std::string& b, bool text, bool nocase) {
  if (a == b) return 0;
  if (a == "NULL") return -1;
  if (b == "NULL") return 1;
  if (!text) return std::stoll(a) < std::stoll(b) ? -1 : 1;
  std::string x = a, y = b;
  if (nocase)
    for (std::string* s : {&x, &y})
      std::transform(s->begin(), s->end(), s->begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  return x == y ? 0 : (x < y ? -1 : 1);
}

TEST_F(SqlResultRunsTest, AResultSortedInRunsComesOutWholeAndInOrder) {
  MakeItems();
  struct TKey {
    std::size_t Column;  // in the result row
    bool Text, Descending;
  };
  struct TCase {
    std::string Sql;
    std::vector<TKey> Order;  // the order the rows must follow
    bool NoCase;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM Items", {{0, false, false}}, false},
      {"SELECT ID, Grp FROM Items ORDER BY Grp", {{1, false, false}}, false},
      {"SELECT ID, Grp FROM Items ORDER BY Grp DESC", {{1, false, true}}, false},
      {"SELECT Name, Grp, ID FROM Items ORDER BY Grp DESC, Name", {{1, false, true}, {0, true, false}}, false},
      {"SELECT Name, ID FROM Items ORDER BY Name NOCASE", {{0, true, false}}, true},
      {"SELECT Qty, ID FROM Items WHERE Qty < 40 ORDER BY Qty DESC", {{0, false, true}}, false},
      // No key shown: the rows keep the RecordIDs of their records.
      {"SELECT Name, Qty FROM Items", {}, false},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Sql);
    const TRows whole = Query(t.Sql);
    ASSERT_GT(whole.size(), 300u);
    for (std::size_t i = 1; i < whole.size(); ++i) {
      int c = 0;
      for (const TKey& k : t.Order) {
        c = CompareShown(whole[i - 1][k.Column], whole[i][k.Column], k.Text, t.NoCase);
        if (k.Descending) c = -c;
        if (c != 0) break;
      }
      ASSERT_LE(c, 0) << "rows " << i - 1 << " and " << i;
    }
    for (const int64_t batch : {int64_t{1}, int64_t{700}, int64_t{40000}}) {
      SCOPED_TRACE("batch of " + std::to_string(batch) + " bytes");
      TSortBatchSize size(batch);
      EXPECT_EQ(Query(t.Sql), whole);
    }
  }
}

// The row counts and the rows a re-run of the same prepared statement gives
// do not change with the runs: the scratch runs of the first run are gone,
// the second starts from an empty result.
TEST_F(SqlResultRunsTest, APreparedStatementRunTwiceInRunsGivesTheSameRows) {
  MakeItems();
  const TRows whole = Query("SELECT Grp, ID, Name FROM Items ORDER BY Grp, Name DESC");
  TSortBatchSize size(1000);
  TQueryStatement s(db_);
  s.Prepare("SELECT Grp, ID, Name FROM Items ORDER BY Grp, Name DESC");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TCursorBase* c = s.Execute();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetRecordCount(), kRunsRows);
    EXPECT_EQ(ResultRows(*c), whole);
  }
}

// An encrypted result keeps its rows out of the scratch runs: its full
// batches go to its table as they fill, and it still comes out whole and in
// order.
TEST_F(SqlResultRunsTest, AnEncryptedResultLargerThanABatchComesOutWholeAndInOrder) {
  MakeItems();
  const TRows whole = Query("SELECT Grp, ID, Name FROM Items ORDER BY Grp DESC, Name");
  TSortBatchSize size(700);
  EXPECT_EQ(Query("SELECT Grp, ID, Name FROM Items ORDER BY Grp DESC, Name ENCRYPTED WITH 'secret'"), whole);
}

}  // namespace
}  // namespace tarn::testing_support
