// SQL results read by a remote client from a real server: a NULL row between
// others leaves the next rows' values whole, a NULL operand takes the other
// operand's type (and a column of no type is the parse error naming it), and
// a SELECT inside a transaction leaves it to the rollback whichever folder
// the server's sessions keep their private tables in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/server/server_sales_test_support.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct TSqlResultCase {
  std::string sql;
  Rows rows;
};

// Sales also holds t (id, x, s) with x = 2.5, 3.5, NULL, 4.5; ann may do
// anything in Sales.
class ServerSqlResultsTest : public test::SalesServerTest {
 protected:
  void SetUp() override {
    SalesServerTest::SetUp();
    TConfiguration& config = server_->Configuration();
    ASSERT_TRUE(config.AddUser("ann", "pw", "", false, 5));
    ASSERT_TRUE(config.AddDatabaseUser("Sales", "ann", kAllRights));
    TSalesClient ann(server_->MainPort(), "ann", "pw");
    for (const char* sql : {"CREATE TABLE t (id INTEGER, x FLOAT, s VARCHAR(10))",
                            "INSERT INTO t VALUES (1, 2.5, 'a')", "INSERT INTO t VALUES (2, 3.5, 'b')",
                            "INSERT INTO t VALUES (3, NULL, NULL)", "INSERT INTO t VALUES (4, 4.5, 'd')"})
      ASSERT_EQ(RunSql(ann.Sales, sql), 0) << sql;
  }

  static Rows Query(TDataDirectory* database, const std::string& sql) {
    TQueryStatement s(database);
    s.Prepare(sql);
    TDataCursor* c = s.Execute();
    EXPECT_NE(c, nullptr) << sql;
    return c ? testing_support::ResultRows(*c) : Rows{};
  }

  // The code and message of the error the statement raises, "" when none.
  static std::string ErrorText(TDataDirectory* database, const std::string& sql) {
    try {
      TQueryStatement s(database);
      s.Prepare(sql);
      s.Execute();
    } catch (const ETarnEngineError& e) {
      return std::to_string(e.ErrorCode()) + " " + e.what();
    }
    return "";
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

// Each row's value is its own: the NULL of the third row does not reach the
// fourth, whichever function or operator turned it into a text.
TEST_F(ServerSqlResultsTest, ANullRowLeavesTheNextRowsValuesWhole) {
  const std::vector<TSqlResultCase> cases = {
      {"SELECT CAST(x AS VARCHAR(20)) FROM t", {{"2.5"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT id FROM t WHERE CAST(x AS VARCHAR(20)) = '4.5'", {{"4"}}},
      {"SELECT CASE WHEN x > 3 THEN CAST(x AS VARCHAR(20)) ELSE s END FROM t", {{"a"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT CASE id WHEN 3 THEN NULL ELSE s END FROM t", {{"a"}, {"b"}, {"NULL"}, {"d"}}},
      {"SELECT id FROM t WHERE CASE WHEN x IS NULL THEN NULL ELSE s END = 'd'", {{"4"}}},
      {"SELECT IF(x IS NULL THEN NULL ELSE s) FROM t", {{"a"}, {"b"}, {"NULL"}, {"d"}}},
      {"SELECT id FROM t WHERE IF(x IS NULL THEN NULL ELSE CAST(x AS VARCHAR(20))) = '4.5'", {{"4"}}},
      {"SELECT COALESCE(CAST(x AS VARCHAR(20)), s) FROM t", {{"2.5"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT UPPER(s) FROM t", {{"A"}, {"B"}, {"NULL"}, {"D"}}},
      {"SELECT CONCAT(CAST(x AS VARCHAR(20)), s) FROM t", {{"2.5a"}, {"3.5b"}, {"NULL"}, {"4.5d"}}},
      {"SELECT x * 2 FROM t", {{"5"}, {"7"}, {"NULL"}, {"9"}}},
  };
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  for (const TSqlResultCase& c : cases) EXPECT_EQ(Query(bob.Sales, c.sql), c.rows) << c.sql;
}

// The NULL stands for a value of the other operand's type; where no operand
// has a type, the parse error names the column and where it stands.
TEST_F(ServerSqlResultsTest, ANullOperandTakesTheOtherOperandsTypeOrIsNamedInTheError) {
  struct TCase {
    std::string sql;
    Rows rows;
    std::string error;
  };
  const std::vector<TCase> cases = {
      {"SELECT id, s || NULL FROM t", {{"1", "a"}, {"2", "b"}, {"3", "NULL"}, {"4", "d"}}, ""},
      {"SELECT x + NULL FROM t", {{"NULL"}, {"NULL"}, {"NULL"}, {"NULL"}}, ""},
      {"SELECT NULL * id FROM t WHERE id = 1", {{"NULL"}}, ""},
      {"SELECT UPPER(s || NULL) FROM t WHERE id = 4", {{"D"}}, ""},
      {"SELECT NULL FROM t", {},
       "11949 Tarn Engine Error # 11949 SQL parsing error - Invalid column expression NULL in SELECT SQL "
       "statement at line 1, column 8"},
      {"SELECT id,\n  -NULL AS n FROM t", {},
       "11949 Tarn Engine Error # 11949 SQL parsing error - Invalid column expression -NULL AS n in SELECT SQL "
       "statement at line 2, column 4"},
  };
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  for (const TCase& c : cases) {
    if (c.error.empty())
      EXPECT_EQ(Query(bob.Sales, c.sql), c.rows) << c.sql;
    else
      EXPECT_EQ(ErrorText(bob.Sales, c.sql), c.error) << c.sql;
  }
}

// START TRANSACTION; INSERT; SELECT; ROLLBACK leaves no row, for each SELECT
// kind that makes, orders, groups or merges its result table, with the
// sessions' private folder the database folder and a folder of its own.
TEST_F(ServerSqlResultsTest, SelectsInsideATransactionLeaveItToTheRollback) {
  struct TCase {
    const char* select;
    Rows inside, after;
  };
  const TCase cases[] = {
      {"SELECT id FROM t WHERE id > 3", {{"4"}, {"5"}}, {{"4"}}},
      {"SELECT id, s FROM t WHERE id <> 3 ORDER BY s DESC", {{"5", "e"}, {"4", "d"}, {"2", "b"}, {"1", "a"}},
       {{"4", "d"}, {"2", "b"}, {"1", "a"}}},
      {"SELECT DISTINCT s FROM t WHERE id > 3", {{"d"}, {"e"}}, {{"d"}}},
      {"SELECT s, COUNT(*) FROM t WHERE id <> 3 GROUP BY s", {{"a", "1"}, {"b", "1"}, {"d", "1"}, {"e", "1"}},
       {{"a", "1"}, {"b", "1"}, {"d", "1"}}},
      {"SELECT id FROM t WHERE id > 4 UNION SELECT id FROM t WHERE id = 1", {{"5"}, {"1"}}, {{"1"}}},
  };
  const std::string own = folder_ / "private";
  std::filesystem::create_directories(own);
  for (const std::string& folder : {folder_ / "sales", own}) {
    SetSessionFolder(folder);
    TSalesClient ann(server_->MainPort(), "ann", "pw");
    for (const TCase& c : cases) {
      SCOPED_TRACE(folder + ": " + c.select);
      ASSERT_EQ(RunSql(ann.Sales, "START TRANSACTION"), 0);
      ASSERT_EQ(RunSql(ann.Sales, "INSERT INTO t VALUES (5, 5.5, 'e')"), 0);
      EXPECT_EQ(Query(ann.Sales, c.select), c.inside);
      ASSERT_EQ(RunSql(ann.Sales, "ROLLBACK"), 0) << "the SELECT ended the transaction";
      EXPECT_EQ(Query(ann.Sales, c.select), c.after);
    }
  }
}

}  // namespace
}  // namespace tarn
