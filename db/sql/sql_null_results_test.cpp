// NULLs in the values a statement computes: a NULL row between others leaves
// the next rows' values whole, a NULL operand of a select-list expression
// takes its type from the other operand, and a column of no type at all is a
// parse error that names it.
#include <gtest/gtest.h>

#include "db/sql/sql_result_cases_test_support.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

class NullResultsTest : public SqlStatementTest {
 public:
  void SetUp() override {
    SqlStatementTest::SetUp();
    session_->SetPrivateDir(dir_);
    MakeTable("t", {{"id", T::Integer}, {"x", T::Float}, {"s", T::String, 10}});
    Insert("t", {{int64_t{1}, 2.5, std::string("a")},
                 {int64_t{2}, 3.5, std::string("b")},
                 {int64_t{3}, TSqlValue{}, TSqlValue{}},
                 {int64_t{4}, 4.5, std::string("d")}});
  }
};

TEST_F(NullResultsTest, ANullRowLeavesTheNextRowsValuesWhole) {
  for (const TSqlResultCase& c : NullRowCases()) EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
}

TEST_F(NullResultsTest, ANullOperandTakesTheOtherOperandsType) {
  for (const TSqlResultCase& c : NullOperandCases()) EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
  for (const auto& [sql, type] : NullOperandTypes()) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    TCursorBase* c = s.Execute();
    ASSERT_NE(c, nullptr) << sql;
    EXPECT_EQ(c->GetFieldDef(1).DataType(), type) << sql;
  }
}

TEST_F(NullResultsTest, AColumnOfNoTypeIsAParseErrorNamingIt) {
  for (const auto& [sql, error] : NoTypeColumnErrors()) EXPECT_EQ(ErrorText(sql), error) << sql;
}

// The engine's maximum value size, lowered for one test.
class TMaxValueSize {
 public:
  explicit TMaxValueSize(int64_t bytes) : saved_(GetEngine().Settings.MaxValueSize) { GetEngine().Settings.MaxValueSize = bytes; }
  ~TMaxValueSize() { GetEngine().Settings.MaxValueSize = saved_; }

 private:
  int64_t saved_;
};

// A text over the maximum value size fails before it is built: at the
// statement's check when its size is known from constants, else when a row
// would build it.  A value of exactly the maximum is built.
TEST_F(NullResultsTest, AValueOverTheMaximumSizeFailsBeforeItIsBuilt) {
  EXPECT_EQ(GetEngine().Settings.MaxValueSize, 64 * 1024 * 1024);
  EXPECT_EQ(ErrorText("SELECT REPEAT('abc', 700000000) FROM t"),
            "11949 Tarn Engine Error # 11949 SQL parsing error - Value of 2100000001 bytes exceeds the maximum value "
            "size of 67108864 bytes for REPEAT('abc',700000000) in SELECT SQL statement at line 1, column 8");
  EXPECT_EQ(ErrorText("SELECT REPEAT('abc', id * 300000000) FROM t"),
            "11950 Tarn Engine Error # 11950 SQL execution error - Value of 900000001 bytes exceeds the maximum value "
            "size of 67108864 bytes for REPEAT('abc',id * 300000000)");

  TMaxValueSize lowered(100);
  const std::vector<TSqlResultCase> fits = {
      {"SELECT LENGTH(REPEAT('abc', 33)) FROM t WHERE id = 1", {{"99"}}},
      {"SELECT LENGTH(REPEAT('abc', 30 + id)) FROM t WHERE id = 3", {{"99"}}},
      {"SELECT LENGTH(REPEAT('abc', 30 + id) || '') FROM t WHERE id = 3", {{"99"}}},
      {"SELECT LENGTH(REPLACE('a' WITH 'aaa' IN REPEAT('a', 33 - id))) FROM t WHERE id = 3", {{"90"}}},
  };
  for (const TSqlResultCase& c : fits) EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"SELECT REPEAT('abc', 34) FROM t",
       "11949 Tarn Engine Error # 11949 SQL parsing error - Value of 103 bytes exceeds the maximum value size of 100 "
       "bytes for REPEAT('abc',34) in SELECT SQL statement at line 1, column 8"},
      {"SELECT REPEAT('abc', 30 + id) FROM t",
       "11950 Tarn Engine Error # 11950 SQL execution error - Value of 103 bytes exceeds the maximum value size of "
       "100 bytes for REPEAT('abc',30 + id)"},
      {"SELECT REPEAT('abc', 29 + id) || s FROM t",
       "11950 Tarn Engine Error # 11950 SQL execution error - Value of 101 bytes exceeds the maximum value size of "
       "100 bytes for REPEAT('abc',29 + id) | s"},
      {"SELECT CONCAT(REPEAT('abc', 29 + id), s) FROM t",
       "11950 Tarn Engine Error # 11950 SQL execution error - Value of 101 bytes exceeds the maximum value size of "
       "100 bytes for CONCAT(REPEAT('abc',29 + id),s)"},
      {"SELECT REPLACE('a' WITH 'aaaaa' IN REPEAT('a', 18 + id)) FROM t",
       "11950 Tarn Engine Error # 11950 SQL execution error - Value of 101 bytes exceeds the maximum value size of "
       "100 bytes for REPLACE('a','aaaaa',REPEAT('a',18 + id))"},
  };
  for (const auto& [sql, error] : refused) EXPECT_EQ(ErrorText(sql), error) << sql;
}

}  // namespace
}  // namespace tarn::testing_support
