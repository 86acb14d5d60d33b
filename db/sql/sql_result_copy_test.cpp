// A canned result of many rows is copied into its table in bulk: its rows
// wait in a batch sorted by the result's key (a batch whose rows came in key
// order is taken by the bulk append where it lies; rows that keep coming in
// key order go a chunk at a time).  A source read mostly in key order with
// rows out of place early, midway or last, keys
// repeated, ascending and descending orders: every result equals the one
// whose rows are each a sorted run of their own (a stable merge in the order
// the rows came), and a prepared statement run again with fewer or more
// rows, or the same, gives what a fresh statement gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sql/sql_select_test_support.h"

namespace tarn::testing_support {
namespace {

constexpr int64_t kCopyRows = 2000;

using TRows = std::vector<std::vector<std::string>>;

std::string NameOf(int64_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "n%05lld", static_cast<long long>((id * 7) % kCopyRows));
  return text;
}

class SqlResultCopyTest : public SqlStatementTest {
 protected:
  // Seq: ID (the key) inserted ascending, Grp repeating, Name unique but in
  // another order than ID.  Late: the same rows but a few inserted out of
  // place (ID 1000 last, 10 and 11 swapped).  Mid: ID 300 comes after
  // ID 1500, past the chunks of rows in key order before it.
  void MakeSeq() {
    MakeRows("Seq", false);
    MakeRows("Late", true);
    MakeRows("Mid", false, true);
  }
  void MakeRows(const std::string& table, bool late, bool mid = false) {
    MakeTable(table,
              {{"ID", TEngineDataType::Integer}, {"Grp", TEngineDataType::Integer}, {"Name", TEngineDataType::String, 20}},
              {}, {1});
    std::vector<int64_t> ids;
    for (int64_t id = 1; id <= kCopyRows; ++id) {
      if ((id != 1000 || !late) && (id != 300 || !mid)) ids.push_back(id);
      if (id == 1500 && mid) ids.push_back(300);
    }
    if (late) {
      std::swap(ids[9], ids[10]);
      ids.push_back(1000);
    }
    std::vector<TSqlRow> rows;
    for (const int64_t id : ids) rows.push_back({id, id % 5, NameOf(id)});
    Insert(table, rows);
  }
};

TEST_F(SqlResultCopyTest, RowsCopiedInBulkEqualThoseMergedRowByRow) {
  MakeSeq();
  const std::vector<std::string> shapes = {
      "SELECT ID, Name FROM Seq",
      "SELECT * FROM Seq",
      "SELECT ID, Name FROM Seq WHERE ID >= 1 ORDER BY ID",
      "SELECT ID, Name FROM Seq ORDER BY ID DESC",
      "SELECT Grp, ID FROM Seq ORDER BY Grp",
      "SELECT Grp, Name FROM Seq ORDER BY Grp DESC",
      "SELECT Name, ID FROM Seq ORDER BY Name",
      "SELECT Name, Grp FROM Seq WHERE Grp < 3",
  };
  for (const std::string& shape : shapes) {
    for (const std::string table : {"Seq", "Late", "Mid"}) {
      const std::string sql = std::string(shape).replace(shape.find("Seq"), 3, table);
      SCOPED_TRACE(sql);
      const TRows bulk = Query(sql);
      ASSERT_GT(bulk.size(), 1000u);
      TRows merged;
      {
        TSortBatchSize row_by_row(1);
        merged = Query(sql);
      }
      EXPECT_EQ(bulk, merged);
      {
        TSortBatchSize batches(700);
        EXPECT_EQ(Query(sql), merged);
      }
      // Batches of more than a thousand rows, chunks of a few hundred.
      TSortBatchSize chunks(64 * 1024);
      EXPECT_EQ(Query(sql), merged);
    }
  }
}

TEST_F(SqlResultCopyTest, APreparedStatementRunAgainGivesWhatAFreshOneGives) {
  MakeSeq();
  struct TCase {
    std::string Sql;
    int64_t BatchBytes;  // 0: the default bound
  };
  const std::vector<TCase> cases = {
      {"SELECT ID, Name FROM Seq WHERE Name >= ?", 0},
      {"SELECT Grp, ID, Name FROM Seq WHERE Name >= ? ORDER BY Grp DESC", 0},
      {"SELECT ID, Name FROM Seq WHERE Name >= ? ORDER BY ID", 20000},
  };
  // From every row to a few hundred, back to more, and twice the same.
  const std::vector<std::string> froms = {"n00000", "n01700", "n00500", "n00000", "n00000"};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Sql);
    std::optional<TSortBatchSize> bound;
    if (t.BatchBytes != 0) bound.emplace(t.BatchBytes);
    TQueryStatement s(db_);
    s.Prepare(t.Sql);
    for (const std::string& from : froms) {
      SCOPED_TRACE(from);
      const TRows fresh = Query(t.Sql, TextParam(from));
      ASSERT_GT(fresh.size(), 256u);
      TCursorBase* c = s.Execute(TextParam(from));
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(ResultRows(*c), fresh);
    }
  }
}

}  // namespace
}  // namespace tarn::testing_support
