// TOP rows of an order that an index gives read backward: the rows, their
// order among equal values and their RecordIDs are those of the walk over
// every record, and the walk reads from the index's end only as far as the
// TOP rows reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/codec/le_bytes.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/table/field_layout.h"

namespace tarn::testing_support {
namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr int kRows = 300;

class BackwardTopTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    Run("CREATE TABLE r (id INTEGER, name VARCHAR(20), score INTEGER, PRIMARY KEY (id) INDEX PAGE SIZE 1024)");
    Run("CREATE INDEX r_score ON r (score DESC)");
    Run("CREATE NOCASE INDEX r_name ON r (name)");
    Run("CREATE INDEX r_name_score ON r (name DESC, score)");
    // The ids are inserted out of their order, so that neither the records'
    // RecordIDs nor their places follow the primary index.  Names of few
    // values in two cases and scores of few values, both with NULLs: many
    // ties.
    const char* names[] = {"Kim", "kim", "Abe", "zed", "Lou", "abe", "Mia"};
    Run("START TRANSACTION");
    for (int k = 0; k < kRows; ++k) {
      const int id = k * 7 % kRows + 1;
      const uint32_t h = static_cast<uint32_t>(id) * 2654435761u;
      const std::string name = h % 11 == 0 ? "NULL" : "'" + std::string(names[(h >> 8) % 7]) + "'";
      const std::string score = h % 13 == 0 ? "NULL" : std::to_string((h >> 12) % 23);
      Run("INSERT INTO r VALUES (" + std::to_string(id) + ", " + name + ", " + score + ")");
    }
    Run("COMMIT");
  }
  void Run(const std::string& sql) { RunStatement(db_, sql); }
};

// Each TOP count against the first rows of the same statement without TOP
// (whose rows of equal values come in the primary index's order).  A walk
// over every record numbers each row as it comes, in the primary index's
// order: with ids 1..300 there, a kept row's RecordID is its id.
TEST_F(BackwardTopTest, TheRowsAreTheFirstRowsOfTheWholeOrder) {
  struct TCase {
    std::string select, order;
    bool numbered;  // every record a candidate
  };
  const std::vector<TCase> cases = {
      // r_score backward, NULL scores last.
      {"SELECT id, score FROM r", "ORDER BY score", true},
      {"SELECT id, name, score FROM r", "ORDER BY score", true},
      // r_name (case-insensitive) backward.
      {"SELECT id, name FROM r", "ORDER BY name DESC NOCASE", true},
      // r_name_score backward, whole and as a prefix.
      {"SELECT id, name, score FROM r", "ORDER BY name, score DESC", true},
      {"SELECT id, name FROM r", "ORDER BY name", true},
      // The primary index backward.
      {"SELECT id, score FROM r", "ORDER BY id DESC", true},
      // A computed column beside the ordering one.
      {"SELECT id, score, score * 2 AS twice FROM r", "ORDER BY score", true},
      // No index in either direction.
      {"SELECT id, name, score FROM r", "ORDER BY score, name", true},
      // A WHERE: not every record is a candidate.
      {"SELECT id, name, score FROM r WHERE score > 5", "ORDER BY score", false},
      {"SELECT id, name FROM r WHERE name > 'B'", "ORDER BY name DESC NOCASE", false},
  };
  const std::vector<int> tops = {1, 7, 40, 0, kRows + 5};
  for (const TCase& c : cases) {
    TQueryStatement whole(db_);
    whole.Prepare(c.select + " " + c.order);
    const Rows all = ResultRows(*whole.Execute());
    ASSERT_GT(all.size(), 1u) << c.order;
    for (const int n : tops) {
      Rows expected = all;
      if (static_cast<int>(expected.size()) > n) expected.resize(static_cast<std::size_t>(n));
      TQueryStatement top(db_);
      const std::string sql = c.select + " " + c.order + " TOP " + std::to_string(n);
      top.Prepare(sql);
      // Run twice: a prepared statement runs again on its own result table.
      for (int run = 0; run < 2; ++run) {
        TCursorBase& result = *top.Execute();
        const Rows rows = ResultRows(result);
        EXPECT_EQ(rows, expected) << sql << " run " << run;
        if (!c.numbered) continue;
        std::vector<int32_t> ids;
        for (const auto& row : rows) ids.push_back(std::stoi(row[0]));
        EXPECT_EQ(ResultRecordIDs(result), ids) << sql << " run " << run;
      }
    }
  }
}

// A table with the default primary index: rows of equal values come in
// the order the records were added.
TEST_F(BackwardTopTest, EqualValuesKeepTheOrderTheRecordsWereAdded) {
  Run("CREATE TABLE d (v INTEGER, tag VARCHAR(8))");
  Run("CREATE INDEX d_v ON d (v)");
  Run("START TRANSACTION");
  for (int k = 0; k < 60; ++k)
    Run("INSERT INTO d VALUES (" + (k % 9 == 4 ? std::string("NULL") : std::to_string(k * 5 % 4)) + ", 't" +
        std::to_string(k) + "')");
  Run("COMMIT");
  TQueryStatement whole(db_);
  whole.Prepare("SELECT tag, v FROM d ORDER BY v DESC");
  const Rows all = ResultRows(*whole.Execute());
  for (const int n : {3, 16, 17, 30, 59}) {
    TQueryStatement top(db_);
    top.Prepare("SELECT tag, v FROM d ORDER BY v DESC TOP " + std::to_string(n));
    const Rows rows = ResultRows(*top.Execute());
    EXPECT_EQ(rows, Rows(all.begin(), all.begin() + n)) << "TOP " << n;
  }
}

// Rows that would not fit the result sort batch's bound while they wait
// are generated the usual way, with the same result: a TOP count too large
// from the start, or a group of equal values that outgrows the bound on the
// way.
TEST_F(BackwardTopTest, AWalkBeyondTheBoundGivesTheSameRows) {
  const TSortBatchSize small(2048);
  struct TCase {
    std::string order;
    int top;
  };
  for (const TCase& c : std::vector<TCase>{{"ORDER BY score", 2}, {"ORDER BY score", 60},
                                           {"ORDER BY name DESC NOCASE", 2}}) {
    TQueryStatement whole(db_);
    whole.Prepare("SELECT id, name, score FROM r " + c.order);
    const Rows all = ResultRows(*whole.Execute());
    TQueryStatement top(db_);
    const std::string sql = "SELECT id, name, score FROM r " + c.order + " TOP " + std::to_string(c.top);
    top.Prepare(sql);
    TCursorBase& result = *top.Execute();
    const Rows rows = ResultRows(result);
    EXPECT_EQ(rows, Rows(all.begin(), all.begin() + c.top)) << sql;
    std::vector<int32_t> ids;
    for (const auto& row : rows) ids.push_back(std::stoi(row[0]));
    EXPECT_EQ(ResultRecordIDs(result), ids) << sql;
  }
}

// A result INTO a table keeps its rows' RecordIDs, and a row added to it
// later is numbered after every record the TOP rows were chosen from, as
// when each of them was read.
TEST_F(BackwardTopTest, ARowAddedToAnIntoTableIsNumberedAfterEveryRecord) {
  Run("SELECT id, score INTO kept FROM r ORDER BY score TOP 5");
  Run("INSERT INTO kept VALUES (9999, 1)");
  TDataCursor c(db_);
  c.SetTableName("kept");
  c.OpenCursor();
  std::vector<uint8_t> record(c.GetRecordSize());
  int rows = 0;
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == rrOk) {
    ++rows;
    int32_t id = 0;
    ASSERT_FALSE(c.GetFieldValue(1, record.data(), &id));
    const int32_t number = GetLE32s(record.data() + kRecordIDOffset);
    EXPECT_EQ(number, id == 9999 ? kRows + 1 : id) << "id " << id;
  }
  EXPECT_EQ(rows, 6);
  c.CloseCursor();
}

// The TOP rows of a reversed index's order read a few index pages of the
// source, however many records it holds; a walk over every record reads
// every leaf of its primary index.
TEST_F(BackwardTopTest, TheWalkReadsAFewIndexPages) {
  Run("CREATE TABLE big (id INTEGER, name VARCHAR(12), score INTEGER, PRIMARY KEY (id) INDEX PAGE SIZE 1024)");
  Run("CREATE INDEX big_score ON big (score DESC)");
  Run("CREATE NOCASE INDEX big_name ON big (name)");
  std::vector<TSqlRow> rows;
  for (int64_t id = 1; id <= 10000; ++id)
    rows.push_back({id, "n" + std::to_string(id * 13 % 10007), TSqlValue{id * 37 % 10007}});
  Insert("big", rows);
  for (const std::string order : {"ORDER BY score", "ORDER BY id DESC", "ORDER BY name DESC NOCASE"}) {
    TQueryStatement whole(db_);
    whole.Prepare("SELECT id, name, score FROM big " + order);
    const Rows all = ResultRows(*whole.Execute());
    TQueryStatement top(db_);
    top.Prepare("SELECT id, name, score FROM big " + order + " TOP 5");
    TDataCursor& source = *top.Query()->SourceTables.front()->Cursor;
    source.ResetPageReads();
    TCursorBase& result = *top.Execute();
    EXPECT_EQ(ResultRows(result), Rows(all.begin(), all.begin() + 5)) << order;
    // A descent to the end and one per row kept: some thirty; a walk over
    // every record reads each leaf of its primary index, several times that.
    EXPECT_LE(source.PageReads(), 60u) << order;
  }
}

}  // namespace
}  // namespace tarn::testing_support
