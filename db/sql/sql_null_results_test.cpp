// NULLs in the values a statement computes: a NULL row between others leaves
// the next rows' values whole.
#include <gtest/gtest.h>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

class NullResultsTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    MakeTable("t", {{"id", T::Integer}, {"x", T::Float}, {"s", T::String, 10}});
    Insert("t", {{int64_t{1}, 2.5, std::string("a")},
                 {int64_t{2}, 3.5, std::string("b")},
                 {int64_t{3}, TSqlValue{}, TSqlValue{}},
                 {int64_t{4}, 4.5, std::string("d")}});
  }

  Rows Query(const std::string& sql) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    TDataCursor* c = s.Execute();
    EXPECT_NE(c, nullptr) << sql;
    return c ? ResultRows(*c) : Rows{};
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

}  // namespace
}  // namespace tarn::testing_support
