// SQL results read by a remote client from a real server: a NULL row between
// others leaves the next rows' values whole, a NULL operand takes the other
// operand's type (and a column of no type is the parse error naming it), and
// a SELECT inside a transaction leaves it to the rollback whichever folder
// the server's sessions keep their private tables in.  The statements and
// their rows are those the SQL tests run in this process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/server/server_sales_test_support.h"
#include "db/sql/sql_result_cases_test_support.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn {
namespace {

using testing_support::QueryRows;
using testing_support::StatementErrorText;

// ann may do anything in Sales; Run makes Sales's table t from statements.
class ServerSqlResultsTest : public test::SalesServerTest {
 protected:
  void SetUp() override {
    SalesServerTest::SetUp();
    TConfiguration& config = server_->Configuration();
    ASSERT_TRUE(config.AddUser("ann", "pw", "", false, 5));
    ASSERT_TRUE(config.AddDatabaseUser("Sales", "ann", kAllRights));
  }

  void Run(const std::vector<std::string>& statements) {
    TSalesClient ann(server_->MainPort(), "ann", "pw");
    for (const std::string& sql : statements) ASSERT_EQ(RunSql(ann.Sales, sql), 0) << sql;
  }
  // t (id, x, s) with x = 2.5, 3.5, NULL, 4.5.
  void MakeNullTable() {
    Run({"CREATE TABLE t (id INTEGER, x FLOAT, s VARCHAR(10))", "INSERT INTO t VALUES (1, 2.5, 'a')",
         "INSERT INTO t VALUES (2, 3.5, 'b')", "INSERT INTO t VALUES (3, NULL, NULL)",
         "INSERT INTO t VALUES (4, 4.5, 'd')"});
  }

  // New sessions of the server keep their private tables in folder.
  void SetSessionFolder(const std::string& folder) {
    TConfiguration& config = server_->Configuration();
    std::vector<std::string> allow, block;
    TConfigSettings settings = config.GetSettings(&allow, &block);
    settings.SessionTempPath = folder;
    config.SetSettings(settings, allow, block);
  }
};

TEST_F(ServerSqlResultsTest, ANullRowLeavesTheNextRowsValuesWhole) {
  MakeNullTable();
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  for (const auto& c : testing_support::NullRowCases()) EXPECT_EQ(QueryRows(bob.Sales, c.sql), c.rows) << c.sql;
}

TEST_F(ServerSqlResultsTest, ANullOperandTakesTheOtherOperandsTypeOrIsNamedInTheError) {
  MakeNullTable();
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  for (const auto& c : testing_support::NullOperandCases()) EXPECT_EQ(QueryRows(bob.Sales, c.sql), c.rows) << c.sql;
  for (const auto& [sql, type] : testing_support::NullOperandTypes()) {
    TQueryStatement s(bob.Sales);
    s.Prepare(sql);
    TCursorBase* c = s.Execute();
    ASSERT_NE(c, nullptr) << sql;
    EXPECT_EQ(c->GetFieldDef(1).DataType(), type) << sql;
  }
  for (const auto& [sql, error] : testing_support::NoTypeColumnErrors())
    EXPECT_EQ(StatementErrorText(bob.Sales, sql), error) << sql;
}

// With the sessions' private folder the database folder, and a folder of
// its own.
TEST_F(ServerSqlResultsTest, SelectsInsideATransactionLeaveItToTheRollback) {
  Run({"CREATE TABLE t (id INTEGER, name VARCHAR(10))", "INSERT INTO t VALUES (1, 'b')",
       "INSERT INTO t VALUES (2, 'a')", "INSERT INTO t VALUES (3, 'c')"});
  const std::string own = folder_ / "private";
  std::filesystem::create_directories(own);
  for (const std::string& folder : {folder_ / "sales", own}) {
    SetSessionFolder(folder);
    TSalesClient ann(server_->MainPort(), "ann", "pw");
    for (const auto& c : testing_support::TransactionSelectCases()) {
      SCOPED_TRACE(folder + ": " + c.select);
      ASSERT_EQ(RunSql(ann.Sales, "START TRANSACTION"), 0);
      ASSERT_EQ(RunSql(ann.Sales, testing_support::kTransactionInsert), 0);
      EXPECT_EQ(QueryRows(ann.Sales, c.select), c.inside);
      ASSERT_EQ(RunSql(ann.Sales, "ROLLBACK"), 0) << "the SELECT ended the transaction";
      EXPECT_EQ(QueryRows(ann.Sales, c.select), c.after);
    }
  }
}

}  // namespace
}  // namespace tarn
