// Table-reference sets of parsed conditions over opened source tables.
#include <gtest/gtest.h>

#include <string>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_where.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// The column names differ between the two tables, so the unqualified a and b in the conditions
// below each belong to one table.
class SqlTableReferencesTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    MakeTable("t1", {{"a", T::Integer}, {"c", T::Integer}});
    MakeTable("t2", {{"b", T::Integer}});
  }
};

TEST_F(SqlTableReferencesTest, SetsOfConditionsAndJoinConditions) {
  struct Case {
    const char* where;
    const char* set;
    bool mixed;
    bool join;
  };
  // The AND row is unmixed because "t1;t2" already contains the "t1" of its second half. The sum
  // row is no join condition, since its right side holds no column.
  const Case cases[] = {
      {"a = 1", "t1", false, false},
      {"t1.a = t2.b", "t1;t2", false, true},
      {"t1.a + t2.b > 0", "", true, false},
      {"a IN (SELECT b FROM t2)", "", true, false},
      {"t1.a = t2.b AND t1.c = 5", "t1;t2", false, true},
      {"t1.a = t1.c", "t1", false, false},
      {"NOT (b = 2)", "t2", false, false},
      {"UPPER(t1.a) = 'X'", "t1", false, false},
  };
  for (const Case& c : cases) {
    TQueryStatement s(db_);
    TDataQuery& q = s.BeginPrepare(std::string("SELECT * FROM t1, t2 WHERE ") + c.where);
    q.ParseStatement(nullptr);
    // Parsing creates the source tables, so they can be opened only after it and before columns
    // are bound to them.
    OpenSourceTables(q, false);
    std::string set = "stale";
    EXPECT_EQ(q.TableReferences(set, TDataQuery::kMaxShortString, q.Where.get()), c.mixed) << c.where;
    // The set is left unchecked for mixed conditions, so the empty strings in those rows are
    // placeholders.
    if (!c.mixed) {
      EXPECT_EQ(set, c.set) << c.where;
    }
    EXPECT_EQ(q.IsJoinCondition(q.Where.get()), c.join) << c.where;
  }
}

}  // namespace
}  // namespace tarn::testing_support
