// NULLs in the values a statement computes: a NULL row between others leaves
// the next rows' values whole, a NULL operand of a select-list expression
// takes its type from the other operand, and a column of no type at all is a
// parse error that names it.
#include <gtest/gtest.h>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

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

struct TCase {
  std::string sql;
  Rows rows;
};

// Each row's value is its own: the NULL of the third row does not reach the
// fourth, whichever function or operator turned it into a text.
TEST_F(NullResultsTest, ANullRowLeavesTheNextRowsValuesWhole) {
  const std::vector<TCase> cases = {
      {"SELECT CAST(x AS VARCHAR(20)) FROM t", {{"2.5"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT id FROM t WHERE CAST(x AS VARCHAR(20)) = '4.5'", {{"4"}}},
      {"SELECT CASE WHEN x > 3 THEN CAST(x AS VARCHAR(20)) ELSE s END FROM t", {{"a"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT CASE id WHEN 3 THEN NULL ELSE s END FROM t", {{"a"}, {"b"}, {"NULL"}, {"d"}}},
      {"SELECT id FROM t WHERE CASE WHEN x IS NULL THEN NULL ELSE s END = 'd'", {{"4"}}},
      {"SELECT IF(x IS NULL THEN NULL ELSE s) FROM t", {{"a"}, {"b"}, {"NULL"}, {"d"}}},
      {"SELECT id FROM t WHERE IF(x IS NULL THEN NULL ELSE CAST(x AS VARCHAR(20))) = '4.5'", {{"4"}}},
      {"SELECT IFNULL(s THEN NULL ELSE s) FROM t", {{"a"}, {"b"}, {"NULL"}, {"d"}}},
      {"SELECT COALESCE(CAST(x AS VARCHAR(20)), s) FROM t", {{"2.5"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT NULLIF(s, 'b') FROM t", {{"a"}, {"NULL"}, {"NULL"}, {"d"}}},
      {"SELECT UPPER(s) FROM t", {{"A"}, {"B"}, {"NULL"}, {"D"}}},
      {"SELECT LEFT(CAST(x AS VARCHAR(20)), 1) FROM t", {{"2"}, {"3"}, {"NULL"}, {"4"}}},
      {"SELECT TRIM(BOTH ' ' FROM CAST(x AS VARCHAR(20))) FROM t", {{"2.5"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT SUBSTRING(CAST(x AS VARCHAR(20)) FROM 2) FROM t", {{".5"}, {".5"}, {"NULL"}, {".5"}}},
      {"SELECT CAST(x AS VARCHAR(20)) || '!' FROM t", {{"2.5!"}, {"3.5!"}, {"!"}, {"4.5!"}}},
      {"SELECT CONCAT(CAST(x AS VARCHAR(20)), s) FROM t", {{"2.5a"}, {"3.5b"}, {"NULL"}, {"4.5d"}}},
      {"SELECT CAST(CAST(x AS VARCHAR(20)) AS FLOAT) FROM t", {{"2.5"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT x * 2 FROM t", {{"5"}, {"7"}, {"NULL"}, {"9"}}},
      {"SELECT id FROM t WHERE CAST(x AS VARCHAR(20)) IN ('3.5', '4.5')", {{"2"}, {"4"}}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
}

// The NULL stands for a value of the other operand's type: a text operand
// keeps its text, a number gives NULL in a column of the number's type.
TEST_F(NullResultsTest, ANullOperandTakesTheOtherOperandsType) {
  const std::vector<TCase> cases = {
      // The empty text of NULL || NULL is stored as NULL.
      {"SELECT id, s || NULL FROM t", {{"1", "a"}, {"2", "b"}, {"3", "NULL"}, {"4", "d"}}},
      {"SELECT NULL || s FROM t WHERE id = 2", {{"b"}}},
      {"SELECT x + NULL FROM t WHERE id < 3", {{"NULL"}, {"NULL"}}},
      {"SELECT NULL * id FROM t WHERE id = 1", {{"NULL"}}},
      {"SELECT id - NULL, id FROM t WHERE id = 4", {{"NULL", "4"}}},
      {"SELECT (x + NULL) * 2 FROM t WHERE id = 1", {{"NULL"}}},
      {"SELECT UPPER(s || NULL) FROM t WHERE id = 4", {{"D"}}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
  const std::vector<std::pair<std::string, uint8_t>> types = {
      {"SELECT s || NULL FROM t", T::String}, {"SELECT x + NULL FROM t", T::Float},
      {"SELECT NULL * id FROM t", T::Integer}, {"SELECT id / NULL FROM t", T::Float}};
  for (const auto& [sql, type] : types) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    TDataCursor* c = s.Execute();
    ASSERT_NE(c, nullptr) << sql;
    EXPECT_EQ(c->GetFieldDef(1).DataType(), type) << sql;
  }
}

// Where no operand has a type the column has none: a parse error at the
// expression, naming it, in place of a failure to create the result table.
TEST_F(NullResultsTest, AColumnOfNoTypeIsAParseErrorNamingIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT NULL FROM t",
       "11949 Tarn Engine Error # 11949 SQL parsing error - Invalid column expression NULL in SELECT SQL statement at line 1, column 8"},
      {"SELECT id, NULL + NULL FROM t",
       "11949 Tarn Engine Error # 11949 SQL parsing error - Invalid column expression NULL + NULL in SELECT SQL statement at line 1, column 19"},
      {"SELECT id,\n  -NULL AS n FROM t",
       "11949 Tarn Engine Error # 11949 SQL parsing error - Invalid column expression -NULL AS n in SELECT SQL statement at line 2, column 4"},
  };
  for (const auto& [sql, error] : cases) EXPECT_EQ(ErrorText(sql), error) << sql;
}

// The engine's maximum value size, lowered for one test.
class TMaxValueSize {
 public:
  explicit TMaxValueSize(int64_t bytes) : saved_(GetEngine().MaxValueSize) { GetEngine().MaxValueSize = bytes; }
  ~TMaxValueSize() { GetEngine().MaxValueSize = saved_; }

 private:
  int64_t saved_;
};

// A text over the maximum value size fails before it is built: at the
// statement's check when its size is known from constants, else when a row
// would build it.  A value of exactly the maximum is built.
TEST_F(NullResultsTest, AValueOverTheMaximumSizeFailsBeforeItIsBuilt) {
  EXPECT_EQ(GetEngine().MaxValueSize, 64 * 1024 * 1024);
  EXPECT_EQ(ErrorText("SELECT REPEAT('abc', 700000000) FROM t"),
            "11949 Tarn Engine Error # 11949 SQL parsing error - Value of 2100000001 bytes exceeds the maximum value "
            "size of 67108864 bytes for REPEAT('abc',700000000) in SELECT SQL statement at line 1, column 8");
  EXPECT_EQ(ErrorText("SELECT REPEAT('abc', id * 300000000) FROM t"),
            "11950 Tarn Engine Error # 11950 SQL execution error - Value of 900000001 bytes exceeds the maximum value "
            "size of 67108864 bytes for REPEAT('abc',id * 300000000)");

  TMaxValueSize lowered(100);
  const std::vector<TCase> fits = {
      {"SELECT LENGTH(REPEAT('abc', 33)) FROM t WHERE id = 1", {{"99"}}},
      {"SELECT LENGTH(REPEAT('abc', 30 + id)) FROM t WHERE id = 3", {{"99"}}},
      {"SELECT LENGTH(REPEAT('abc', 30 + id) || '') FROM t WHERE id = 3", {{"99"}}},
      {"SELECT LENGTH(REPLACE('a' WITH 'aaa' IN REPEAT('a', 33 - id))) FROM t WHERE id = 3", {{"90"}}},
  };
  for (const TCase& c : fits) EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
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
