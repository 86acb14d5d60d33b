// INSERT ... SELECT in its own transaction keeps the keys of the target's
// non-unique indexes and inserts them sorted before anything reads the
// table and before each interval commit: whatever reads the table, commits
// or rolls back, the index holds the key of every record there and no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// Source rows a = 1..n with g scrambled over five groups; `repeat` (when
// above 0) gives row `repeat` the key of row 1, which the target refuses.
std::vector<TSqlRow> SourceRows(int64_t n, int64_t repeat = 0) {
  std::vector<TSqlRow> rows;
  for (int64_t a = 1; a <= n; ++a) rows.push_back({a == repeat ? 1 : a, (a * 7) % 5});
  return rows;
}

// (g, a) of the first n source rows in the order of the target's index on g:
// g, then the order the records came in.
std::vector<std::pair<int32_t, int32_t>> IndexOrder(int32_t n) {
  std::vector<std::pair<int32_t, int32_t>> rows;
  for (int32_t a = 1; a <= n; ++a) rows.push_back({(a * 7) % 5, a});
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  return rows;
}

class SqlInsertKeptKeysTest : public SqlStatementTest {
 public:
  void SetUp() override {
    SqlStatementTest::SetUp();
    MakeTable("s", {{"a", T::Integer}, {"g", T::Integer}});
    MakeTable("p", {{"a", T::Integer}, {"g", T::Integer}}, {{.Name = "pg", .Fields = {2}}}, {1});
  }
  // Runs a statement; answers its rows affected.
  int64_t Run(const std::string& sql) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    s.Execute();
    return s.RowsAffected;
  }
  // (g, a) of p's records walked through its index on g.
  std::vector<std::pair<int32_t, int32_t>> WalkByG() {
    std::vector<std::pair<int32_t, int32_t>> rows = IntegerPairsInIndexOrder(db_, "p", 1);
    for (auto& [a, g] : rows) std::swap(a, g);
    return rows;
  }
};

TEST_F(SqlInsertKeptKeysTest, TheIndexHoldsEveryRecordsKeyAfterTheStatement) {
  Insert("s", SourceRows(23));
  {
    TQueryStatement insert(db_);
    insert.Prepare("INSERT INTO p SELECT a, g FROM s COMMIT INTERVAL 4");
    insert.Execute();
    EXPECT_EQ(insert.RowsAffected, 23);
    EXPECT_FALSE(db_->InTransaction);
  }
  EXPECT_EQ(WalkByG(), IndexOrder(23));
  EXPECT_EQ(VerificationFindings(db_, "p"), std::vector<std::string>{});
}

TEST_F(SqlInsertKeptKeysTest, AFailedRecordLeavesTheKeysOfTheCommittedIntervalsOnly) {
  Insert("s", SourceRows(23, 11));
  EXPECT_EQ(ErrorText("INSERT INTO p SELECT a, g FROM s COMMIT INTERVAL 4").substr(0, 5), "9729 ");
  EXPECT_EQ(WalkByG(), IndexOrder(8));
  EXPECT_EQ(VerificationFindings(db_, "p"), std::vector<std::string>{});
}

// At each progress report, before record k, a cursor of the same database
// reads p through the index on g: the k - 1 records written so far, those of
// the unfinished interval too, each with its key.
struct TReads {
  SqlInsertKeptKeysTest* test = nullptr;
  std::vector<std::size_t> Walked;
  bool InOrder = true;
};

void WalkAtReport(void* data, uint16_t, bool&) {
  auto& reads = *static_cast<TReads*>(data);
  const auto rows = reads.test->WalkByG();
  reads.InOrder = reads.InOrder && std::is_sorted(rows.begin(), rows.end());
  reads.Walked.push_back(rows.size());
}

TEST_F(SqlInsertKeptKeysTest, AReadDuringTheStatementFindsTheKeysOfEveryRecordWritten) {
  Insert("s", SourceRows(23));
  session_->ProgressSteps = 100;
  TReads reads{this, {}, true};
  {
    TQueryStatement insert(db_);
    insert.Prepare("INSERT INTO p SELECT a, g FROM s COMMIT INTERVAL 4");
    insert.SetQueryProgressHandler(&reads, &WalkAtReport);
    insert.Execute();
    EXPECT_EQ(insert.RowsAffected, 23);
  }
  std::vector<std::size_t> expected;
  for (std::size_t k = 1; k <= 23; ++k) expected.push_back(k - 1);
  EXPECT_EQ(reads.Walked, expected);
  EXPECT_TRUE(reads.InOrder);
  EXPECT_EQ(WalkByG(), IndexOrder(23));
  EXPECT_EQ(VerificationFindings(db_, "p"), std::vector<std::string>{});
}

// Inside a transaction of the caller's the appends keep the keys as well,
// journalled: whether the statement ends normally or fails part-way, and
// whether the transaction is then committed or rolled back, the index holds
// the key of every record there, and another session sees only what a
// commit wrote.
struct TInTransactionCase {
  const char* what;
  int64_t repeat;        // the source row the target's primary key refuses (0: none)
  const char* interval;  // the statement's COMMIT INTERVAL clause
  bool rollback;
  int32_t written;  // the records the statement leaves in the transaction
  int32_t visible;  // of them, those its interval commits wrote
};

TEST_F(SqlInsertKeptKeysTest, InsideATransactionTheIndexHoldsWhatTheTransactionHolds) {
  const TInTransactionCase cases[] = {
      {"committed", 0, "", false, 23, 0},
      {"rolled back", 0, "", true, 23, 0},
      {"interval commits, committed", 0, " COMMIT INTERVAL 4", false, 23, 20},
      {"interval commits, rolled back", 0, " COMMIT INTERVAL 4", true, 23, 20},
      {"failed part-way, committed", 11, "", false, 10, 0},
      {"failed part-way, rolled back", 11, "", true, 10, 0},
  };
  TDataDirectory* other = NewSession()->OpenDataDir("", dir_, {});
  const auto seen_by_other = [&] {
    TQueryStatement q(other);
    q.Prepare("SELECT COUNT(*) FROM p");
    return ResultRows(*q.Execute());
  };
  for (const TInTransactionCase& c : cases) {
    SCOPED_TRACE(c.what);
    Run("DELETE FROM s");
    Run("DELETE FROM p");
    Insert("s", SourceRows(23, c.repeat));
    Run("START TRANSACTION");
    const std::string insert = std::string("INSERT INTO p SELECT a, g FROM s") + c.interval;
    if (c.repeat > 0) {
      EXPECT_EQ(ErrorText(insert).substr(0, 5), "9729 ");
    } else {
      EXPECT_EQ(Run(insert), 23);
    }
    ASSERT_TRUE(db_->InTransaction);
    EXPECT_EQ(seen_by_other(), (std::vector<std::vector<std::string>>{{std::to_string(c.visible)}}));
    EXPECT_EQ(WalkByG(), IndexOrder(c.written));
    Run(c.rollback ? "ROLLBACK" : "COMMIT");
    const int32_t kept = c.rollback ? c.visible : c.written;
    EXPECT_EQ(seen_by_other(), (std::vector<std::vector<std::string>>{{std::to_string(kept)}}));
    EXPECT_EQ(WalkByG(), IndexOrder(kept));
    EXPECT_EQ(VerificationFindings(db_, "p"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tarn::testing_support
