// DISTINCT rows chosen while the source is read as its records lie: the
// rows, their order and their RecordIDs (each the RecordID of the first
// record in the primary index's order that gives the row) are those of the
// walk in that order.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"

namespace tarn::testing_support {
namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr int kDistinctRows = 3000;

// Too small a bound for the distinct rows to wait in memory: the rows are
// generated the usual way.
constexpr int64_t kDistinctUsualBound = 64;

class FileOrderDistinctTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    Run("CREATE TABLE t (id INTEGER, name VARCHAR(20), score INTEGER, PRIMARY KEY (id) INDEX PAGE SIZE 1024)");
    Run("CREATE TABLE s (code VARCHAR(12), grp INTEGER, note VARCHAR(20), PRIMARY KEY (code) INDEX PAGE SIZE 1024)");
    // The keys are added out of their order: the records lie in another
    // order than the primary index's, and their RecordIDs (the order they
    // were added) follow neither.  Few values, in two cases, with NULLs.
    const char* names[] = {"Kim", "kim", "Abe", "zed", "Lou", "abe", "Mia"};
    std::vector<TSqlRow> rows, coded;
    for (int k = 0; k < kDistinctRows; ++k) {
      const int id = static_cast<int>(int64_t{k} * 1237 % kDistinctRows) + 1;
      const uint32_t h = static_cast<uint32_t>(id) * 2654435761u;
      TSqlRow row = {int64_t{id}, {}, {}};
      if (h % 11 != 0) row[1] = std::string(names[(h >> 8) % 7]);
      if (h % 13 != 0) row[2] = int64_t{(h >> 12) % 23};
      rows.push_back(std::move(row));
      TSqlRow code = {std::string("c") + std::to_string(h % 100003), int64_t{(h >> 9) % 5}, {}};
      if (h % 17 != 0) code[2] = std::string(names[(h >> 3) % 7]);
      coded.push_back(std::move(code));
      // The id each record holds, by its RecordID (the order added).
      ids_.push_back(id);
    }
    Insert("t", rows);
    Insert("s", coded);
  }
  void Run(const std::string& sql) { RunStatement(db_, sql); }
  std::vector<int> ids_;
};

// Each statement read as the records lie and generated the usual way: the
// same rows in the same order under the same RecordIDs.  Run twice: a
// prepared statement runs again on its own result table.
TEST_F(FileOrderDistinctTest, TheRowsAreTheWalkInIndexOrder) {
  const std::vector<std::string> statements = {
      "SELECT DISTINCT score FROM t",
      "SELECT DISTINCT name FROM t",
      "SELECT DISTINCT name, score FROM t",
      "SELECT DISTINCT score * 2 AS twice, name FROM t",
      "SELECT DISTINCT grp FROM s",
      "SELECT DISTINCT note, grp FROM s",
  };
  for (const std::string& sql : statements) {
    std::vector<Rows> contents;
    std::vector<std::vector<int32_t>> numbers;
    for (const bool usual : {false, true}) {
      const TSortBatchSize bound(usual ? kDistinctUsualBound : GetEngine().Settings.MaxResultSortBatchSize);
      TQueryStatement select(db_);
      select.Prepare(sql);
      for (int run = 0; run < 2; ++run) {
        TCursorBase& result = *select.Execute();
        contents.push_back(ResultRows(result));
        numbers.push_back(ResultRecordIDs(result));
      }
    }
    ASSERT_GT(contents[0].size(), 1u) << sql;
    for (std::size_t k = 1; k < contents.size(); ++k) {
      EXPECT_EQ(contents[k], contents[0]) << sql << " " << k;
      EXPECT_EQ(numbers[k], numbers[0]) << sql << " " << k;
    }
  }
}

// Each distinct score comes under the RecordID of the record of lowest id
// (the primary key) among those that hold it, in RecordID order.
TEST_F(FileOrderDistinctTest, EachRowTakesTheRecordIDOfItsLowestKey) {
  std::map<std::string, std::pair<int, int32_t>> lowest;  // score: lowest id, its RecordID
  TQueryStatement all(db_);
  all.Prepare("SELECT id, score FROM t");
  for (const auto& row : ResultRows(*all.Execute())) {
    const int id = std::stoi(row[0]);
    int32_t number = 0;
    for (std::size_t k = 0; k < ids_.size(); ++k)
      if (ids_[k] == id) number = static_cast<int32_t>(k + 1);
    auto [at, added] = lowest.try_emplace(row[1], id, number);
    if (!added && id < at->second.first) at->second = {id, number};
  }
  std::map<int32_t, std::string> expected;
  for (const auto& [score, kept] : lowest) expected[kept.second] = score;
  TQueryStatement distinct(db_);
  distinct.Prepare("SELECT DISTINCT score FROM t");
  TCursorBase& result = *distinct.Execute();
  const Rows rows = ResultRows(result);
  const std::vector<int32_t> numbers = ResultRecordIDs(result);
  ASSERT_EQ(rows.size(), expected.size());
  std::size_t k = 0;
  for (const auto& [number, score] : expected) {
    EXPECT_EQ(numbers[k], number) << score;
    EXPECT_EQ(rows[k][0], score) << number;
    ++k;
  }
}

// Read as the records lie, the records are not read at their index entries
// (the positions come from the entries alone; a few reads position the
// cursor); the usual generation reads every record at its entry of the
// primary index.
TEST_F(FileOrderDistinctTest, NoRecordIsReadInIndexOrder) {
  for (const std::string sql : {"SELECT DISTINCT score FROM t", "SELECT DISTINCT note, grp FROM s"}) {
    std::vector<uint32_t> reads;
    std::vector<Rows> contents;
    for (const bool usual : {false, true}) {
      const TSortBatchSize bound(usual ? kDistinctUsualBound : GetEngine().Settings.MaxResultSortBatchSize);
      TQueryStatement select(db_);
      select.Prepare(sql);
      TDataCursor& source = *select.Query()->SourceTables.front()->Cursor;
      source.ResetIndexRecordReads();
      contents.push_back(ResultRows(*select.Execute()));
      reads.push_back(source.IndexRecordReads());
    }
    EXPECT_EQ(contents[0], contents[1]) << sql;
    EXPECT_LE(reads[0], 8u) << sql;
    EXPECT_GE(reads[1], static_cast<uint32_t>(kDistinctRows)) << sql;
  }
}

}  // namespace
}  // namespace tarn::testing_support
