// Plain rows made from the keys of the index that drives the SELECT: the
// rows, their order and their RecordIDs are those of the same statement
// made from the records (forced there by a column the index lacks), over
// NULLs, repeated values, descending fields, a date and a case-sensitive
// string key, after deletes, inside a transaction and after another session's
// change; shapes the keys cannot give exactly read their records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/data_session.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"

namespace tarn::testing_support {
namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr int kCoveredTableRows = 3000;
constexpr uint32_t kFewReads = 8;

class CoveringIndexTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    Run("CREATE TABLE p (k VARCHAR(12), a INTEGER, b INTEGER, sm SMALLINT, s VARCHAR(10), x INTEGER, z INTEGER, d DATE, "
        "PRIMARY KEY (k) INDEX PAGE SIZE 1024)");
    Run("CREATE INDEX p_ab ON p (a, b)");
    Run("CREATE INDEX p_smb ON p (sm DESC, b)");
    Run("CREATE INDEX p_sa ON p (s, a)");
    Run("CREATE NOCASE INDEX p_sn ON p (s)");
    Run("CREATE UNIQUE INDEX p_xa ON p (x, a)");
    const char* names[] = {"Kim", "kim", "Abe", "zed", "Lou", "abe", "Mia"};
    std::vector<TSqlRow> rows;
    for (int n = 0; n < kCoveredTableRows; ++n) {
      // Primary keys in an order of their own: the records do not lie in
      // the order of any index.
      const uint32_t h = static_cast<uint32_t>(n + 1) * 2654435761u;
      TSqlRow row = {std::string("k") + std::to_string(h % 1000003), {}, {}, {}, {}, int64_t{n}, int64_t{n % 97}};
      if (h % 13 != 0) row[1] = int64_t{(h >> 7) % 40};
      if (h % 11 != 0) row[2] = int64_t{static_cast<int32_t>((h >> 11) % 50) - 20};
      if (h % 7 != 0) row[3] = int64_t{(h >> 5) % 10};
      if (h % 9 != 0) row[4] = std::string(names[(h >> 9) % 7]);
      rows.push_back(std::move(row));
    }
    Insert("p", rows);
    Run("CREATE INDEX p_da ON p (d DESC, a)");
    Run("UPDATE p SET d = '2021-03-04' WHERE x < 500");
    Run("UPDATE p SET d = '2021-05-06' WHERE x BETWEEN 1500 AND 1800 AND a > 10");
  }
  void Run(const std::string& sql) { RunStatement(db_, sql); }

  struct TRun {
    Rows rows;
    std::vector<int32_t> ids;
    uint32_t record_reads = 0;
  };
  TRun Select(TQueryStatement& select) {
    TDataCursor& source = *select.Query()->SourceTables.front()->Cursor;
    source.ResetRecordReads();
    TCursorBase& result = *select.Execute();
    TRun run{ResultRows(result), ResultRecordIDs(result), source.RecordReads()};
    return run;
  }
  TRun Select(const std::string& sql) {
    TQueryStatement select(db_);
    select.Prepare(sql);
    return Select(select);
  }

  struct TCase {
    std::string columns, rest;
    bool from_keys;  // made from the index's keys, no record read
  };
  static std::vector<TCase> Cases() {
    return {
        {"b", "WHERE a = 7", true},
        {"b, a", "WHERE a BETWEEN 3 AND 9", true},
        {"a", "WHERE a <= 2 AND a > 0", true},
        {"b", "WHERE a = 7 ORDER BY b", true},
        {"a, b", "WHERE a > 30 ORDER BY b DESC, a", true},
        {"sm, b", "WHERE sm <= 3", true},
        {"sm", "WHERE sm >= 2 AND sm < 5 ORDER BY sm DESC", true},
        {"s, a", "WHERE s = 'Kim'", true},
        {"a, s", "WHERE s >= 'L' ORDER BY s, a", true},
        {"b", "WHERE a = NULL", true},
        {"a, d", "WHERE d >= '2021-01-01'", true},
        {"d, a", "WHERE d = '2021-05-06' ORDER BY a, d", true},
        // Refused: a condition on the second field, a column the ORDER BY
        // lacks, a unique key without the RecordID, a case-insensitive key.
        {"b", "WHERE a < 9 AND b > 3", false},
        {"b, a", "WHERE a = 7 ORDER BY b", false},
        {"a", "WHERE x BETWEEN 5 AND 400", false},
        {"s", "WHERE UPPER(s) = 'KIM'", false},
    };
  }

  // Each case against the same statement with a column no index holds shown
  // too, which makes every row from its record: the same values in the same
  // order under the same RecordIDs.
  void CheckCases(const std::string& state) {
    for (const TCase& c : Cases()) {
      const std::string sql = "SELECT " + c.columns + " FROM p " + c.rest;
      SCOPED_TRACE(state + ": " + sql);
      const TRun keys = Select(sql);
      const TRun records = Select("SELECT " + c.columns + ", z FROM p " + c.rest);
      ASSERT_EQ(keys.rows.size(), records.rows.size());
      ASSERT_GT(keys.rows.size(), 4 * kFewReads);
      for (std::size_t n = 0; n < keys.rows.size(); ++n) {
        std::vector<std::string> shared = records.rows[n];
        shared.pop_back();
        ASSERT_EQ(keys.rows[n], shared) << n;
      }
      EXPECT_EQ(keys.ids, records.ids);
      // Rows from keys read a few records at most (the statement's own
      // positioning), whatever their number; rows from records read each.
      if (c.from_keys) EXPECT_LE(keys.record_reads, kFewReads);
      else EXPECT_GE(keys.record_reads, keys.rows.size());
      EXPECT_GE(records.record_reads, records.rows.size());
    }
  }
};

TEST_F(CoveringIndexTest, RowsFromKeysAreTheRowsFromRecords) {
  CheckCases("as loaded");
  Run("DELETE FROM p WHERE x BETWEEN 100 AND 900");
  Run("UPDATE p SET b = NULL WHERE x BETWEEN 1000 AND 1200");
  CheckCases("after deletes");
}

TEST_F(CoveringIndexTest, UncommittedChangesReadAsTheRecordsRead) {
  Run("START TRANSACTION");
  Run("DELETE FROM p WHERE a = 7 AND b > 0");
  Run("UPDATE p SET a = 7, s = 'Kim' WHERE x BETWEEN 2000 AND 2100");
  Run("INSERT INTO p (k, a, b, sm, s, x) VALUES ('new1', 7, NULL, 3, 'Mia', 5001)");
  CheckCases("in a transaction");
  Run("ROLLBACK");
  CheckCases("rolled back");
}

// A prepared statement run again after another session changed the table
// gives the rows the records then give.
TEST_F(CoveringIndexTest, AnotherSessionsChangeIsSeenOnTheNextRun) {
  TQueryStatement select(db_);
  select.Prepare("SELECT b, a FROM p WHERE a BETWEEN 6 AND 8");
  const TRun before = Select(select);
  EXPECT_LE(before.record_reads, kFewReads);
  TDataSession* other_session = NewSession();
  TDataDirectory* other_db = other_session->OpenDataDir("", dir_, {});
  RunStatement(other_db, "DELETE FROM p WHERE a = 7 AND b < 0");
  RunStatement(other_db, "INSERT INTO p (k, a, b, x) VALUES ('other1', 8, 99, 6001)");
  other_session->CloseDataDir(other_db);
  const TRun after = Select(select);
  const TRun records = Select("SELECT b, a, z FROM p WHERE a BETWEEN 6 AND 8");
  ASSERT_EQ(after.rows.size(), records.rows.size());
  ASSERT_NE(after.rows.size(), before.rows.size());
  for (std::size_t n = 0; n < after.rows.size(); ++n)
    EXPECT_EQ(after.rows[n], (std::vector<std::string>{records.rows[n][0], records.rows[n][1]})) << n;
  EXPECT_EQ(after.ids, records.ids);
  EXPECT_LE(after.record_reads, kFewReads);
}

}  // namespace
}  // namespace tarn::testing_support
