// TOP rows of an order no index serves, chosen while the source is read as
// its records lie: the rows, their order among equal values, their
// RecordIDs and the result's next RecordID are those of the walk over every
// record in the primary index's order, and that walk's reads of the
// primary index are not made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/codec/le_bytes.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/table/field_layout.h"

namespace tarn::testing_support {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// More rows than are taken between two drops of the rows that can no
// longer be among the first TOP.
constexpr int kFileTopRows = 3000;

// A TOP count too large to wait in memory under this bound: the rows are
// generated the usual way.
constexpr int64_t kFileTopUsualBound = 256;

class FileOrderTopTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    Run("CREATE TABLE t (id INTEGER, name VARCHAR(20), score INTEGER, f FLOAT, "
        "PRIMARY KEY (id) INDEX PAGE SIZE 1024)");
    Run("CREATE TABLE s (code VARCHAR(12), grp INTEGER, note VARCHAR(20), PRIMARY KEY (code) INDEX PAGE SIZE 1024)");
    // The keys are added out of their order, so that the records lie in
    // another order than the primary index's.  Names of few values in two
    // cases and scores of few values, both with NULLs: many ties.
    const char* names[] = {"Kim", "kim", "Abe", "zed", "Lou", "abe", "Mia"};
    std::vector<TSqlRow> rows, coded;
    for (int k = 0; k < kFileTopRows; ++k) {
      const int id = static_cast<int>(int64_t{k} * 1237 % kFileTopRows) + 1;
      const uint32_t h = static_cast<uint32_t>(id) * 2654435761u;
      TSqlRow row = {int64_t{id}, {}, {}, static_cast<double>((h >> 4) % 1000) / 8.0};
      if (h % 11 != 0) row[1] = std::string(names[(h >> 8) % 7]);
      if (h % 13 != 0) row[2] = int64_t{(h >> 12) % 23};
      rows.push_back(std::move(row));
      TSqlRow code = {std::string("c") + std::to_string(h % 100003), int64_t{(h >> 9) % 5}, {}};
      if (h % 17 != 0) code[2] = std::string(names[(h >> 3) % 7]);
      coded.push_back(std::move(code));
    }
    Insert("t", rows);
    Insert("s", coded);
  }
  // More rows after the first, their ids kFileTopRows + 1 onward, out of order
  // too: the primary index gets many more leaves.
  void Grow(int more) {
    std::vector<TSqlRow> rows;
    for (int k = 0; k < more; ++k) {
      const int id = kFileTopRows + static_cast<int>(int64_t{k} * 1237 % more) + 1;
      const uint32_t h = static_cast<uint32_t>(id) * 2654435761u;
      rows.push_back({int64_t{id}, std::string("n") + std::to_string(h % 7), int64_t{(h >> 12) % 23},
                      static_cast<double>((h >> 4) % 1000) / 8.0});
    }
    Insert("t", rows);
  }
  void Run(const std::string& sql) { RunStatement(db_, sql); }
};

// Each TOP count against the first rows of the same statement without TOP
// (whose rows of equal values come in the primary index's order).  A walk
// over every record numbers each row as it comes, in the primary index's
// order: with ids 1..kFileTopRows there, a kept row's RecordID is its id.
TEST_F(FileOrderTopTest, TheRowsAreTheFirstRowsOfTheWholeOrder) {
  const std::vector<std::string> orders = {
      "ORDER BY score",
      "ORDER BY score DESC",
      "ORDER BY name",
      "ORDER BY name DESC NOCASE",
      "ORDER BY score, name DESC",
      "ORDER BY name, score DESC NOCASE",
      "ORDER BY f DESC, score",
  };
  const std::vector<int> tops = {1, 7, 40, 0, 1500, kFileTopRows + 5};
  for (const std::string& order : orders) {
    TQueryStatement whole(db_);
    whole.Prepare("SELECT id, name, score, f FROM t " + order);
    const Rows all = ResultRows(*whole.Execute());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kFileTopRows)) << order;
    for (const int n : tops) {
      Rows expected = all;
      if (static_cast<int>(expected.size()) > n) expected.resize(static_cast<std::size_t>(n));
      TQueryStatement top(db_);
      const std::string sql = "SELECT id, name, score, f FROM t " + order + " TOP " + std::to_string(n);
      top.Prepare(sql);
      // Run twice: a prepared statement runs again on its own result table.
      for (int run = 0; run < 2; ++run) {
        TCursorBase& result = *top.Execute();
        const Rows rows = ResultRows(result);
        EXPECT_EQ(rows, expected) << sql << " run " << run;
        std::vector<int32_t> ids;
        for (const auto& row : rows) ids.push_back(std::stoi(row[0]));
        EXPECT_EQ(ResultRecordIDs(result), ids) << sql << " run " << run;
      }
    }
  }
}

// Rows INTO a table keep their RecordIDs, and a row added later is numbered
// after every record the TOP rows were chosen from.  The same statements
// under a bound too small for the rows to wait are generated the usual way:
// both tables hold the same rows under the same RecordIDs, the added row's
// too.  On a string primary key and on one of integers.
TEST_F(FileOrderTopTest, AnIntoTableMatchesTheUsualGeneration) {
  struct TCase {
    std::string select, order, added;
  };
  const std::vector<TCase> cases = {
      {"SELECT code, grp, note FROM s", "ORDER BY grp", "('zz', 1, 'x')"},
      {"SELECT code, grp, note FROM s", "ORDER BY note DESC, grp", "('zz', 1, 'x')"},
      {"SELECT code, note FROM s", "ORDER BY note NOCASE", "('zz', 'x')"},
      {"SELECT id, score FROM t", "ORDER BY score DESC", "(99999, 1)"},
  };
  int made = 0;
  for (const TCase& c : cases) {
    for (const int n : {1, 9, 300, 0}) {
      std::vector<std::string> tables;
      for (const bool usual : {false, true}) {
        const std::string table = "k" + std::to_string(made++);
        const std::string sql =
            c.select.substr(0, c.select.find(" FROM")) + " INTO " + table + c.select.substr(c.select.find(" FROM")) +
            " " + c.order + " TOP " + std::to_string(n);
        {
          const TSortBatchSize bound(usual ? kFileTopUsualBound : GetEngine().Settings.MaxResultSortBatchSize);
          Run(sql);
        }
        Run("INSERT INTO " + table + " VALUES " + c.added);
        tables.push_back(table);
      }
      std::vector<std::vector<int32_t>> numbers;
      std::vector<Rows> contents;
      for (const std::string& table : tables) {
        TQueryStatement read(db_);
        read.Prepare("SELECT * FROM " + table);
        TCursorBase& result = *read.Execute();
        contents.push_back(ResultRows(result));
        numbers.push_back(ResultRecordIDs(result));
      }
      const std::string what = c.select + " " + c.order + " TOP " + std::to_string(n);
      EXPECT_EQ(contents[0], contents[1]) << what;
      EXPECT_EQ(numbers[0], numbers[1]) << what;
      EXPECT_EQ(contents[0].size(), static_cast<std::size_t>(n + 1)) << what;
    }
  }
}

// The TOP rows of an order no index serves read no page of the primary
// index but the descents that number the rows handed on, however many rows
// tie at the TOP count's edge; the usual generation walks that index and
// reads each of its leaves.
TEST_F(FileOrderTopTest, TheWalkReadsNoLeafOfThePrimaryIndex) {
  Grow(7001);
  // Hundreds of scores tie at the edge of the first; few names and floats
  // at the second's.
  for (const std::string order : {"ORDER BY score", "ORDER BY name DESC, f NOCASE"}) {
    TQueryStatement whole(db_);
    whole.Prepare("SELECT id, name, score, f FROM t " + order);
    const Rows all = ResultRows(*whole.Execute());
    std::vector<uint32_t> reads;
    for (const bool usual : {false, true}) {
      const TSortBatchSize bound(usual ? kFileTopUsualBound : GetEngine().Settings.MaxResultSortBatchSize);
      TQueryStatement top(db_);
      top.Prepare("SELECT id, name, score, f FROM t " + order + " TOP 5");
      TDataCursor& source = *top.Query()->SourceTables.front()->Cursor;
      source.ResetPageReads();
      TCursorBase& result = *top.Execute();
      EXPECT_EQ(ResultRows(result), Rows(all.begin(), all.begin() + 5)) << order;
      reads.push_back(source.PageReads());
    }
    // Five descents of a few levels each.
    EXPECT_LE(reads[0], 30u) << order;
    EXPECT_GT(reads[1], 2 * reads[0]) << order;
  }
}

// WHERE conditions tested on each row, passing few, many or no rows, on
// NULLs and on values that tie at the TOP count's edge.  Conditions on the
// primary key filter the driver: those rows go the usual way.
const std::vector<std::string> kFileTopWheres = {
    "WHERE score < 3",
    "WHERE f > 120",
    "WHERE name <> 'Kim'",
    "WHERE score IS NULL",
    "WHERE name IS NULL OR score > 20",
    "WHERE UPPER(name) = 'ABE' AND f < 100",
    "WHERE f < 0",
    "WHERE id > 2500 AND score < 5",
};

// Each TOP count against the first rows of the same statement without TOP.
// The walk in the primary index's order numbers only the rows that pass the
// WHERE: a kept row's RecordID is one more than the passing rows of lower
// ids, and the result's last RecordID is the count of passing rows.
TEST_F(FileOrderTopTest, TheRowsOfAWhereAreTheFirstRowsOfTheWholeOrder) {
  const std::vector<std::string> orders = {
      "ORDER BY score",
      "ORDER BY name DESC NOCASE",
      "ORDER BY f DESC, score",
      "ORDER BY score, name DESC",
  };
  for (const std::string& where : kFileTopWheres) {
    TQueryStatement passing(db_);
    passing.Prepare("SELECT id FROM t " + where + " ORDER BY id");
    std::map<std::string, int32_t> number;
    for (const auto& row : ResultRows(*passing.Execute())) number.emplace(row[0], static_cast<int32_t>(number.size()) + 1);
    for (const std::string& order : orders) {
      const std::string select = "SELECT id, name, score, f FROM t " + where + " " + order;
      TQueryStatement whole(db_);
      whole.Prepare(select);
      const Rows all = ResultRows(*whole.Execute());
      ASSERT_EQ(all.size(), number.size()) << select;
      for (const int n : {1, 7, 40, 0, 1500, kFileTopRows + 5}) {
        const Rows expected(all.begin(), all.begin() + std::min<std::ptrdiff_t>(n, std::ssize(all)));
        const std::string sql = select + " TOP " + std::to_string(n);
        TQueryStatement top(db_);
        top.Prepare(sql);
        for (int run = 0; run < 2; ++run) {
          TCursorBase& result = *top.Execute();
          const Rows rows = ResultRows(result);
          EXPECT_EQ(rows, expected) << sql << " run " << run;
          std::vector<int32_t> ids;
          for (const auto& row : rows) ids.push_back(number.at(row[0]));
          EXPECT_EQ(ResultRecordIDs(result), ids) << sql << " run " << run;
          EXPECT_EQ(top.Query()->ResultCursor->Table()->GetLastRecordID(), static_cast<int32_t>(number.size()))
              << sql << " run " << run;
        }
      }
    }
  }
}

// Rows INTO a table keep their RecordIDs, and a row added later is
// numbered as in the usual generation (the same statements under a bound
// too small for the rows to wait).
TEST_F(FileOrderTopTest, AnIntoTableOfAWhereMatchesTheUsualGeneration) {
  struct TCase {
    std::string columns, where, order, added;
  };
  const std::vector<TCase> cases = {
      {"code, grp, note", "WHERE grp < 2", "ORDER BY note", "('zz', 1, 'x')"},
      {"code, grp, note", "WHERE note IS NULL OR grp = 4", "ORDER BY grp DESC, note", "('zz', 1, 'x')"},
      {"code, note", "WHERE note > 'l'", "ORDER BY note NOCASE", "('zz', 'x')"},
      {"code, note", "WHERE grp > 9", "ORDER BY note", "('zz', 'x')"},
      {"id, score", "WHERE f >= 62.5", "ORDER BY score DESC", "(99999, 1)"},
  };
  int made = 0;
  for (const TCase& c : cases) {
    const std::string from = c.columns.starts_with("id") ? " FROM t " : " FROM s ";
    TQueryStatement passing(db_);
    passing.Prepare("SELECT " + c.columns + from + c.where);
    const std::size_t passed = ResultRows(*passing.Execute()).size();
    for (const int n : {1, 9, 300, 0}) {
      std::vector<std::string> tables;
      for (const bool usual : {false, true}) {
        const std::string table = "w" + std::to_string(made++);
        {
          const TSortBatchSize bound(usual ? kFileTopUsualBound : GetEngine().Settings.MaxResultSortBatchSize);
          Run("SELECT " + c.columns + " INTO " + table + from + c.where + " " + c.order + " TOP " +
              std::to_string(n));
        }
        Run("INSERT INTO " + table + " VALUES " + c.added);
        tables.push_back(table);
      }
      std::vector<std::vector<int32_t>> numbers;
      std::vector<Rows> contents;
      for (const std::string& table : tables) {
        TQueryStatement read(db_);
        read.Prepare("SELECT * FROM " + table);
        TCursorBase& result = *read.Execute();
        contents.push_back(ResultRows(result));
        numbers.push_back(ResultRecordIDs(result));
      }
      const std::string what = c.columns + " " + c.where + " " + c.order + " TOP " + std::to_string(n);
      EXPECT_EQ(contents[0], contents[1]) << what;
      EXPECT_EQ(numbers[0], numbers[1]) << what;
      EXPECT_EQ(contents[0].size(), std::min<std::size_t>(passed, static_cast<std::size_t>(n)) + 1) << what;
    }
  }
}

// The TOP rows of a WHERE read the records as they lie: no more records at
// entries of the primary index than the same statement without WHERE,
// where the usual generation reads every record at its entry.
TEST_F(FileOrderTopTest, AWhereReadsNoRecordAtAnIndexEntry) {
  const auto index_reads = [this](const std::string& sql, bool usual, Rows& rows) {
    const TSortBatchSize bound(usual ? kFileTopUsualBound : GetEngine().Settings.MaxResultSortBatchSize);
    TQueryStatement top(db_);
    top.Prepare(sql);
    TDataCursor& source = *top.Query()->SourceTables.front()->Cursor;
    source.ResetIndexRecordReads();
    rows = ResultRows(*top.Execute());
    return source.IndexRecordReads();
  };
  const std::string select = "SELECT id, name, score, f FROM t ";
  const std::string order = " ORDER BY score, f DESC TOP 5";
  Rows rows, usual_rows;
  const uint32_t whole = index_reads(select + order, false, rows);
  for (const std::string where : {"WHERE score < 3", "WHERE name IS NULL OR score > 20", "WHERE f < 0"}) {
    const std::string sql = select + where + order;
    const uint32_t read = index_reads(sql, false, rows);
    const uint32_t usual = index_reads(sql, true, usual_rows);
    EXPECT_EQ(rows, usual_rows) << sql;
    EXPECT_LE(read, whole) << sql;
    EXPECT_GE(usual, static_cast<uint32_t>(kFileTopRows)) << sql;
  }
}

// A progress handler that aborts the run halfway: the reports until then
// are those of the usual generation, and no 100 percent follows the abort.
// DISTINCT rows read as their records lie likewise.
TEST_F(FileOrderTopTest, AnAbortedReadReportsAsTheUsualGeneration) {
  for (const std::string sql : {"SELECT id, score FROM t ORDER BY score TOP 5",
                                "SELECT id, score FROM t WHERE f > 20 ORDER BY score DESC TOP 5",
                                "SELECT DISTINCT name, score FROM t"}) {
    std::vector<std::vector<uint16_t>> reports;
    for (const bool usual : {false, true}) {
      const TSortBatchSize bound(usual ? kFileTopUsualBound : GetEngine().Settings.MaxResultSortBatchSize);
      std::vector<uint16_t> seen;
      TQueryStatement top(db_);
      top.Prepare(sql);
      top.SetQueryProgressHandler(&seen, [](void* data, std::uint16_t percent, bool& abort) {
        static_cast<std::vector<uint16_t>*>(data)->push_back(percent);
        abort = percent >= 50;
      });
      const Rows rows = ResultRows(*top.Execute());
      EXPECT_LT(rows.size(), static_cast<std::size_t>(kFileTopRows)) << sql;
      reports.push_back(seen);
    }
    EXPECT_EQ(reports[0], reports[1]) << sql;
    ASSERT_FALSE(reports[0].empty()) << sql;
    EXPECT_LT(reports[0].back(), 100) << sql;
  }
}

}  // namespace
}  // namespace tarn::testing_support
