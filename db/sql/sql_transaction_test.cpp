// SELECTs inside a transaction: a canned result table is the statement's own
// work, so making, emptying and filling it leaves the user's transaction
// open, whether the session's private folder is the database folder or
// another one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/sql/sql_result_cases_test_support.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

enum class TPrivateFolder { DatabaseFolder, Separate };

class SqlTransactionTest : public SqlStatementTest, public ::testing::WithParamInterface<TPrivateFolder> {
 public:
  void SetUp() override {
    SqlStatementTest::SetUp();
    std::string private_dir = dir_;
    if (GetParam() == TPrivateFolder::Separate) {
      private_dir = dir_ + "private/";
      std::filesystem::create_directories(private_dir);
    }
    session_->SetPrivateDir(private_dir);
    MakeTable("t", {{"id", T::Integer}, {"name", T::String, 10}});
    Insert("t", {{1, "b"}, {2, "a"}, {3, "c"}});
  }
  void Run(const std::string& text) {
    TQueryStatement s(db_);
    s.Prepare(text);
    s.Execute();
  }
};

TEST_P(SqlTransactionTest, SelectsInsideATransactionLeaveItToTheRollback) {
  for (const TTransactionSelectCase& c : TransactionSelectCases()) {
    // A result table of the same statement already open when the
    // transaction starts, emptied and refilled inside it.
    TQueryStatement kept(db_);
    kept.Prepare(c.select);
    kept.Execute();
    Run("START TRANSACTION");
    Run(kTransactionInsert);
    EXPECT_EQ(Query(c.select), c.inside) << c.select;
    EXPECT_EQ(ResultRows(*kept.Execute()), c.inside) << c.select;
    ASSERT_TRUE(db_->InTransaction) << c.select;
    Run("ROLLBACK");
    EXPECT_EQ(Query(c.select), c.after) << c.select;
    EXPECT_EQ(ResultRows(*kept.Execute()), c.after) << c.select;
  }
}

TEST_P(SqlTransactionTest, ASelectPreparedInsideATransactionKeepsItForTheCommit) {
  Run("START TRANSACTION");
  Run("INSERT INTO t VALUES (4, 'd')");
  TQueryStatement s(db_);
  s.Prepare("SELECT name FROM t ORDER BY name DESC");
  EXPECT_EQ(ResultRows(*s.Execute()), (Rows{{"d"}, {"c"}, {"b"}, {"a"}}));
  ASSERT_TRUE(db_->InTransaction);
  // Another session sees nothing of the transaction yet.
  TDataDirectory* other = NewSession()->OpenDataDir("", dir_, {});
  auto count = [&] {
    TQueryStatement q(other);
    q.Prepare("SELECT COUNT(*) FROM t");
    return ResultRows(*q.Execute());
  };
  EXPECT_EQ(count(), (Rows{{"3"}}));
  Run("COMMIT");
  EXPECT_FALSE(db_->InTransaction);
  EXPECT_EQ(count(), (Rows{{"4"}}));
}

// A table made by a statement that is not a SELECT's result still commits
// the transaction first, as every change of a table's structure does.
TEST_P(SqlTransactionTest, CreateTableInsideATransactionStillCommitsIt) {
  Run("START TRANSACTION");
  Run("INSERT INTO t VALUES (4, 'd')");
  Run("CREATE TABLE u (x INTEGER)");
  EXPECT_FALSE(db_->InTransaction);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM t"), (Rows{{"4"}}));
}

INSTANTIATE_TEST_SUITE_P(PrivateFolders, SqlTransactionTest,
                         ::testing::Values(TPrivateFolder::DatabaseFolder, TPrivateFolder::Separate),
                         [](const ::testing::TestParamInfo<TPrivateFolder>& info) {
                           return info.param == TPrivateFolder::DatabaseFolder ? "DatabaseFolder" : "Separate";
                         });

}  // namespace
}  // namespace tarn::testing_support
