// Plain and grouped rows read while the source lies in another order than
// its primary index's: the rows, their order and their RecordIDs are those
// of the walk in that order, and the records are not read at their index
// entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"

namespace tarn::testing_support {
namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr int kPlainRows = 2000;

class FileOrderPlainTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    Run("CREATE TABLE t (id INTEGER, name VARCHAR(20), score INTEGER, PRIMARY KEY (id) INDEX PAGE SIZE 1024)");
    Run("CREATE TABLE s (code VARCHAR(12), grp INTEGER, note VARCHAR(20), PRIMARY KEY (code) INDEX PAGE SIZE 1024)");
    // Keys added out of their order, with few values, two cases and NULLs:
    // many rows tie under every ORDER BY below.
    const char* names[] = {"Kim", "kim", "Abe", "zed", "Lou", "abe", "Mia"};
    std::vector<TSqlRow> rows, coded;
    for (int k = 0; k < kPlainRows; ++k) {
      const int id = static_cast<int>(int64_t{k} * 1237 % kPlainRows) + 1;
      const uint32_t h = static_cast<uint32_t>(id) * 2654435761u;
      TSqlRow row = {int64_t{id}, {}, {}};
      if (h % 11 != 0) row[1] = std::string(names[(h >> 8) % 7]);
      if (h % 13 != 0) row[2] = int64_t{(h >> 12) % 23};
      rows.push_back(std::move(row));
      TSqlRow code = {std::string("c") + std::to_string(h % 100003), int64_t{(h >> 9) % 5}, {}};
      if (h % 17 != 0) code[2] = std::string(names[(h >> 3) % 7]);
      coded.push_back(std::move(code));
    }
    Insert("t", rows);
    Insert("s", coded);
    // Two rows of u for each score but 0, one for 0: joined, a record of t
    // brings two rows, one, or none (score NULL).
    Run("CREATE TABLE u (k INTEGER, label VARCHAR(10))");
    Run("CREATE INDEX u_k ON u (k)");
    std::vector<TSqlRow> labels;
    for (int k = 22; k >= 0; --k) {
      labels.push_back({int64_t{k}, std::string("L") + std::to_string(k % 5)});
      if (k != 0) labels.push_back({int64_t{k}, std::string("M") + std::to_string(k % 3)});
    }
    Insert("u", labels);
    // Slots of deleted records taken again by later keys.
    Run("DELETE FROM t WHERE id BETWEEN 700 AND 760");
    std::vector<TSqlRow> again;
    for (int id = 5000; id > 4960; --id) again.push_back({int64_t{id}, std::string(names[id % 7]), int64_t{id % 23}});
    Insert("t", again);
  }
  void Run(const std::string& sql) { RunStatement(db_, sql); }

  struct TRun {
    Rows rows;
    std::vector<int32_t> ids;
    uint32_t index_reads = 0;
  };
  // Runs the statement twice (a prepared statement runs again on its own
  // result table) and keeps the second run's rows.  walked: under a row
  // limit no statement here reaches, which keeps the walk in index order
  // (the rows a limit takes are the first the walk brings).
  TRun Select(const std::string& sql, bool walked = false) {
    TQueryStatement select(db_);
    select.Prepare(sql);
    if (walked) select.SetMaxRowCount(1000000);
    TDataCursor& source = *select.Query()->SourceTables.front()->Cursor;
    TRun run;
    for (int k = 0; k < 2; ++k) {
      source.ResetIndexRecordReads();
      TCursorBase& result = *select.Execute();
      run.rows = ResultRows(result);
      run.ids = ResultRecordIDs(result);
      run.index_reads = source.IndexRecordReads();
    }
    return run;
  }
  // Runs the statement as it comes and walked: the same rows under the same
  // RecordIDs, the walk reading every record of the driver (at least
  // driver_records) at its index entry, the statement no more than a few.
  // Returns the walk's run.
  TRun ExpectTheWalksRows(const std::string& sql, std::size_t least_rows, uint32_t driver_records) {
    const TRun usual = Select(sql, true);
    const TRun run = Select(sql);
    EXPECT_GT(usual.rows.size(), least_rows) << sql;
    EXPECT_EQ(run.rows, usual.rows) << sql;
    EXPECT_EQ(run.ids, usual.ids) << sql;
    EXPECT_GE(usual.index_reads, driver_records) << sql;
    EXPECT_LE(run.index_reads, 8u) << sql;
    return usual;
  }
};

// Each statement against the same statement walked in the primary index's
// order: the same rows in the same order under the same RecordIDs, also
// when the sort batch holds a few rows only (its sorted runs merged).  Read
// as the records lie, no record is read at its index entry.
TEST_F(FileOrderPlainTest, TheRowsAreTheWalkInIndexOrder) {
  const std::vector<std::string> statements = {
      "SELECT name, score FROM t ORDER BY score",
      "SELECT name, score FROM t ORDER BY score DESC",
      "SELECT name, score FROM t ORDER BY name DESC, score",
      "SELECT score, name FROM t ORDER BY name NOCASE",
      "SELECT id, name FROM t ORDER BY name",
      "SELECT score * 2 AS twice, name FROM t WHERE name <> 'Kim' ORDER BY twice",
      "SELECT score, name FROM t WHERE score < 9 ORDER BY name",
      "SELECT grp, note FROM s ORDER BY grp",
      "SELECT note FROM s WHERE grp > 1 ORDER BY note DESC",
      // Without an ORDER BY, rows that do not show the key keep their
      // records' RecordIDs.
      "SELECT name, score FROM t WHERE score < 9",
      "SELECT note FROM s",
      // Joined, and under a WHERE that filters the driving table.
      "SELECT t.name, u.label FROM t JOIN u ON u.k = t.score ORDER BY t.name",
      "SELECT t.id, u.label FROM t LEFT OUTER JOIN u ON u.k = t.score ORDER BY u.label DESC",
      "SELECT t.name, u.label FROM t JOIN u ON u.k = t.score",
      "SELECT name, score FROM t WHERE id > 100 ORDER BY score",
      "SELECT name FROM t WHERE score IN (1, 2, 3, 5, 8, 13) ORDER BY name",
  };
  for (const std::string& sql : statements) {
    const TRun usual = ExpectTheWalksRows(sql, 100, 1000);
    const TSortBatchSize bound(4096);
    const TRun runs = Select(sql);
    EXPECT_EQ(runs.rows, usual.rows) << sql;
    EXPECT_EQ(runs.ids, usual.ids) << sql;
  }
}

// Rows without an ORDER BY that do not show the whole key keep the RecordIDs
// of their records, in that order: those of the records that pass the WHERE,
// whatever order the records are read in.
TEST_F(FileOrderPlainTest, UnorderedRowsKeepTheirRecordsRecordIDs) {
  std::vector<std::pair<int32_t, std::string>> expected;  // RecordID, score
  TDataCursor source(db_);
  source.SetTableName("t");
  source.OpenCursor();
  std::vector<uint8_t> record(source.GetRecordSize());
  source.SetToBegin();
  while (source.GetNextRecord(record.data()) == rrOk) {
    int32_t score = 0;
    if (source.GetFieldValue(3, record.data(), &score) || score >= 9) continue;  // true: NULL
    expected.emplace_back(GetLE32s(record.data() + kRecordIDOffset), std::to_string(score));
  }
  source.CloseCursor();
  std::sort(expected.begin(), expected.end());
  const TRun run = Select("SELECT name, score FROM t WHERE score < 9");
  ASSERT_EQ(run.rows.size(), expected.size());
  ASSERT_GT(expected.size(), 100u);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(run.ids[k], expected[k].first) << k;
    EXPECT_EQ(run.rows[k][1], expected[k].second) << k;
  }
  EXPECT_LE(run.index_reads, 8u);
}

// Groups whose ORDER BY holds every grouping column of an exact type are
// read as the records lie; the others walk the index.  Either way the rows
// come in the order of the walk in index order.  (Group rows take new
// RecordIDs in the order their groups first come, which the read changes,
// as it does for groups without an ORDER BY.)
TEST_F(FileOrderPlainTest, GroupsComeInTheOrderOfTheWalk) {
  struct TCase {
    std::string sql;
    bool as_records_lie;
  };
  const std::vector<TCase> cases = {
      {"SELECT score, COUNT(*) FROM t GROUP BY score ORDER BY score DESC", true},
      {"SELECT name, score, COUNT(*) FROM t WHERE score > 3 GROUP BY name, score ORDER BY score, name", true},
      {"SELECT name, MAX(score) FROM t GROUP BY name ORDER BY 2, name", true},
      {"SELECT name, COUNT(*) FROM t GROUP BY name ORDER BY 2 DESC, name TOP 3", true},
      {"SELECT name, COUNT(*) FROM t GROUP BY name ORDER BY 2", false},
      {"SELECT name, COUNT(*) FROM t GROUP BY name ORDER BY 2 TOP 3", false},
      {"SELECT name, COUNT(*) FROM t GROUP BY name ORDER BY name NOCASE", false},
  };
  for (const TCase& c : cases) {
    const TRun usual = Select(c.sql, true);
    const TRun run = Select(c.sql);
    ASSERT_GE(usual.rows.size(), 3u) << c.sql;
    EXPECT_EQ(run.rows, usual.rows) << c.sql;
    EXPECT_GE(usual.index_reads, 1000u) << c.sql;
    if (c.as_records_lie) EXPECT_LE(run.index_reads, 8u) << c.sql;
    else EXPECT_GE(run.index_reads, 1000u) << c.sql;
  }
}

// TOP groups INTO a table, stored alone or stored with every other group
// and the others deleted (a HAVING that holds for every group keeps the
// usual way): the same rows under the same RecordIDs, and a row added
// afterwards numbered after every group.  Only the TOP groups take a slot.
TEST_F(FileOrderPlainTest, TopGroupsAloneAreStored) {
  const std::vector<std::string> orders = {"ORDER BY 2 DESC, name", "ORDER BY 2", "ORDER BY name DESC"};
  int made = 0;
  for (const std::string& order : orders) {
    for (const int n : {1, 3, 7, 8, 50}) {
      std::vector<std::pair<Rows, std::vector<int32_t>>> tables;
      std::vector<int32_t> slots;
      for (const std::string having : {"", " HAVING COUNT(*) > 0"}) {
        const std::string table = "g" + std::to_string(made++);
        Run("SELECT name, COUNT(*) INTO " + table + " FROM t GROUP BY name" + having + " " + order + " TOP " +
            std::to_string(n));
        Run("INSERT INTO " + table + " VALUES ('added', 0)");
        TDataCursor c(db_);
        c.SetTableName(table);
        c.OpenCursor();
        c.SelectIndex(0);
        Rows rows;
        std::vector<int32_t> ids;
        std::vector<uint8_t> record(c.GetRecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(record.data()) == rrOk) {
          rows.push_back({ShownFieldText(c, record.data(), 1), ShownFieldText(c, record.data(), 2)});
          ids.push_back(GetLE32s(record.data() + kRecordIDOffset));
        }
        slots.push_back(c.GetPhysicalRecordCount());
        c.CloseCursor();
        tables.emplace_back(rows, ids);
      }
      const std::string what = order + " TOP " + std::to_string(n);
      EXPECT_EQ(tables[0], tables[1]) << what;
      EXPECT_EQ(tables[0].first.size(), static_cast<std::size_t>(std::min(n, 8) + 1)) << what;
      EXPECT_EQ(slots[0], std::min(n, 8) + 1) << what;
    }
  }
}

// A WHERE tested on each row that passes few records of a table lying out
// of its index's order: those records are found by a read as they lie and
// read by number in the index's order.  The rows are those of the walk
// along every record (kept by a row limit no statement reaches), for plain,
// distinct, grouped and set-operation statements.
TEST_F(FileOrderPlainTest, AFewRecordsAWherePassesAreReadInTheWalksOrder) {
  Run("CREATE TABLE big (id INTEGER, code INTEGER, note VARCHAR(12), PRIMARY KEY (id) INDEX PAGE SIZE 1024)");
  constexpr int kBig = 6000;
  std::vector<TSqlRow> rows;
  for (int k = 0; k < kBig; ++k) {
    const int id = static_cast<int>(int64_t{k} * 2411 % kBig) + 1;
    const uint32_t h = static_cast<uint32_t>(id) * 2654435761u;
    TSqlRow row = {int64_t{id}, int64_t{(h >> 7) % 997}, {}};
    if (h % 5 != 0) row[2] = std::string("n") + std::to_string((h >> 11) % 13);
    rows.push_back(std::move(row));
  }
  Insert("big", rows);
  const std::vector<std::string> statements = {
      "SELECT code, note FROM big WHERE code < 40",
      "SELECT note, code FROM big WHERE code < 40 ORDER BY note",
      "SELECT DISTINCT note FROM big WHERE code < 60",
      "SELECT note, COUNT(*) FROM big WHERE code < 60 GROUP BY note ORDER BY 2",
      "SELECT note FROM big WHERE code < 40 UNION SELECT name FROM t WHERE score = 3",
      "SELECT code FROM big WHERE code > 990 UNION ALL SELECT score FROM t WHERE score = 3",
  };
  for (const std::string& sql : statements) ExpectTheWalksRows(sql, 3, kBig);
}

}  // namespace
}  // namespace tarn::testing_support
