// col IN (SELECT ...) answered through an index of the driving table: the
// rows are those the test of every row gives (a run that writes a plan
// tests every row), for NULLs, repeats, empty and filtered sub-queries,
// NOT IN, AND, OR, joins, grouping and each key type; and the run walks the
// rows under the sub-query's values, not the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

using TRows = std::vector<std::vector<std::string>>;

class SubQueryFilterTest : public SqlStatementTest {
 public:
  void SetUp() override {
    SqlStatementTest::SetUp();
    session_->SetPrivateDir(dir_);
    // w: id, grp, code (case-sensitive index), ncode (the same texts under
    // a case-insensitive index alone), big, day, amount (indexed FLOAT),
    // other (no index).
    MakeTable("w",
              {{"id", T::Integer}, {"grp", T::SmallInt}, {"code", T::String, 8}, {"ncode", T::String, 8},
               {"big", T::LargeInt}, {"day", T::Date}, {"amount", T::Float}, {"other", T::Integer}},
              {{.Name = "ById", .Fields = {1}},
               {.Name = "ByGrp", .Fields = {2}},
               {.Name = "ByCode", .Fields = {3}},
               {.Name = "ByNoCase", .Fields = {4}, .CaseInsensitive = true},
               {.Name = "ByBig", .Fields = {5}},
               {.Name = "ByDay", .Fields = {6}},
               {.Name = "ByAmount", .Fields = {7}}});
    const std::vector<std::string> texts = {"ab", "Ab", "b", "", "abc", "Zed"};
    std::vector<TSqlRow> rows;
    for (int64_t i = 1; i <= 48; ++i) {
      const TSqlValue id = i % 16 == 0 ? TSqlValue{} : TSqlValue{i};
      const TSqlValue grp = i % 7 == 0 ? TSqlValue{} : TSqlValue{i % 5};
      const TSqlValue text = i % 9 == 0 ? TSqlValue{} : TSqlValue{texts[static_cast<std::size_t>(i) % texts.size()]};
      rows.push_back({id, grp, text, text, TSqlValue{i * 1000000000LL}, TSqlValue{700000 + i % 6},
                      TSqlValue{static_cast<double>(i % 4) / 2}, TSqlValue{i % 3}});
    }
    Insert("w", rows);
    // s: the sub-queries' values, with repeats and NULLs; e: no rows.
    const std::vector<TSqlColumn> keys = {{"k", T::Integer}, {"g", T::SmallInt}, {"t", T::String, 8},
                                          {"b", T::LargeInt}, {"d", T::Date},    {"f", T::Float}};
    MakeTable("s", keys);
    MakeTable("e", keys);
    Insert("s", {{3, 1, "ab", 3000000000LL, 700002, 0.5},
                 {5, TSqlValue{}, "Zed", 5000000000LL, 700004, 1.0},
                 {3, 2, TSqlValue{}, TSqlValue{}, TSqlValue{}, TSqlValue{}},
                 {17, 1, "b", 17000000000LL, 700002, 0.0},
                 {TSqlValue{}, 4, "ab", 99LL, 800000, 7.5},
                 {40, 4, "zed", 40000000000LL, 700005, 1.5},
                 {99, 9, "abcdefgh", 48000000000LL, 700001, 0.5}});
  }

  // The rows of sql run without and with a plan (the plan's run tests every
  // row).
  TRows Run(const std::string& sql, bool plan, const TStatementParams& params = {}) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    std::string plan_text;
    TCursorBase* c = s.Execute(params, plan, plan_text);
    EXPECT_NE(c, nullptr) << sql;
    return c ? ResultRows(*c) : TRows{};
  }
};

TEST_F(SubQueryFilterTest, RowsAreThoseOfTheTestOfEveryRow) {
  const std::vector<std::string> cases = {
      // The plain form; the same values repeated; NULL among the values
      // (an outer NULL then holds); no values at all.
      "SELECT id FROM w WHERE id IN (SELECT k FROM s)",
      "SELECT id, grp FROM w WHERE grp IN (SELECT g FROM s)",
      "SELECT id FROM w WHERE id IN (SELECT k FROM e)",
      "SELECT id FROM w WHERE grp IN (SELECT g FROM s WHERE g IS NOT NULL)",
      "SELECT id FROM w WHERE grp IN (SELECT g FROM s WHERE g IS NULL)",
      // Sub-queries with their own WHERE, DISTINCT, grouping and a
      // sub-query of the outer table.
      "SELECT id FROM w WHERE id IN (SELECT k FROM s WHERE k > 4)",
      "SELECT id FROM w WHERE id IN (SELECT DISTINCT k FROM s)",
      "SELECT id FROM w WHERE grp IN (SELECT MAX(g) FROM s)",
      "SELECT id FROM w WHERE id IN (SELECT id FROM w WHERE other = 1)",
      "SELECT id FROM w WHERE id IN (SELECT k FROM s WHERE k IN (SELECT id FROM w WHERE grp = 3))",
      // NOT IN, NOT, OR and AND with other conditions and a second IN.
      "SELECT id FROM w WHERE id NOT IN (SELECT k FROM s)",
      "SELECT id FROM w WHERE grp NOT IN (SELECT g FROM s)",
      "SELECT id FROM w WHERE NOT (id IN (SELECT k FROM s))",
      "SELECT id FROM w WHERE id IN (SELECT k FROM s) OR other = 2",
      "SELECT id FROM w WHERE id IN (SELECT k FROM s) AND other = 2",
      "SELECT id FROM w WHERE other < 2 AND grp IN (SELECT g FROM s) AND id > 10",
      "SELECT id FROM w WHERE grp IN (SELECT g FROM s) AND code IN (SELECT t FROM s)",
      "SELECT id FROM w WHERE grp IN (SELECT g FROM s) AND (id IN (SELECT k FROM s) OR other = 0)",
      // Each key type: texts by a case-sensitive index (an empty text, a
      // NULL, a text as long as the field), texts with a case-insensitive
      // index alone, LARGEINT, DATE, and FLOAT and a type that differs,
      // which the test answers alone.
      "SELECT id, code FROM w WHERE code IN (SELECT t FROM s)",
      "SELECT id, code FROM w WHERE code IN (SELECT t FROM s WHERE t <> 'abcdefgh')",
      "SELECT id, ncode FROM w WHERE ncode IN (SELECT t FROM s)",
      "SELECT id FROM w WHERE big IN (SELECT b FROM s)",
      "SELECT id FROM w WHERE day IN (SELECT d FROM s)",
      "SELECT id FROM w WHERE amount IN (SELECT f FROM s)",
      "SELECT id FROM w WHERE id IN (SELECT g FROM s)",
      "SELECT id FROM w WHERE UPPER(code) IN (SELECT UPPER(t) FROM s)",
      // The outer statement's own forms.
      "SELECT id FROM w WHERE id IN (SELECT k FROM s) ORDER BY id TOP 3",
      "SELECT id, other FROM w WHERE grp IN (SELECT g FROM s) ORDER BY other TOP 4",
      "SELECT id FROM w WHERE grp IN (SELECT g FROM s) ORDER BY id DESC",
      "SELECT DISTINCT grp FROM w WHERE grp IN (SELECT g FROM s)",
      "SELECT grp, COUNT(*) FROM w WHERE grp IN (SELECT g FROM s) GROUP BY grp",
      "SELECT COUNT(*) FROM w WHERE id IN (SELECT k FROM s)",
      "SELECT MIN(id) FROM w WHERE grp IN (SELECT g FROM s)",
      // Joins: the driving table's column, a joined table's column, and
      // the target of an outer join.
      "SELECT w.id, s.t FROM w, s WHERE w.id = s.k AND w.grp IN (SELECT g FROM s)",
      "SELECT w.id, s.k FROM w INNER JOIN s ON s.g = w.grp WHERE s.k IN (SELECT id FROM w WHERE other = 0)",
      "SELECT w.id, s.k FROM w LEFT OUTER JOIN s ON s.k = w.id WHERE s.k IN (SELECT k FROM s)",
      "SELECT s.k, w.id FROM s LEFT OUTER JOIN w ON w.id = s.k WHERE w.id IN (SELECT k FROM s)",
  };
  int answered = 0;
  for (const std::string& sql : cases) {
    const TRows tested = Run(sql, true);
    EXPECT_EQ(Run(sql, false), tested) << sql;
    if (!tested.empty()) ++answered;
  }
  // Most cases have rows to compare.
  EXPECT_GE(answered, 30);
}

TEST_F(SubQueryFilterTest, EachRunTakesItsOwnValues) {
  TQueryStatement s(db_);
  s.Prepare("SELECT id FROM w WHERE id IN (SELECT k FROM s WHERE k > ?) ORDER BY id");
  struct TCase {
    int32_t above;
    TRows rows;
  };
  const std::vector<TCase> cases = {{0, {{"3"}, {"5"}, {"17"}, {"40"}}}, {4, {{"5"}, {"17"}, {"40"}}},
                                    {20, {{"40"}}}, {100, {}}, {3, {{"5"}, {"17"}, {"40"}}}};
  for (const TCase& c : cases) {
    TStatementParams p;
    p.Buffer.assign(5, 0);
    TFieldDescriptor d = MakeField(1, "p", T::Integer, 0, 0);
    d.SetOffset(0);
    p.Descriptors.push_back(d);
    p.Buffer[0] = 1;
    std::memcpy(&p.Buffer[1], &c.above, 4);
    TCursorBase* result = s.Execute(p);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(ResultRows(*result), c.rows) << "k > " << c.above;
  }
}

TEST_F(SubQueryFilterTest, TheRunWalksTheRowsUnderTheValuesOnly) {
  // Many more rows, few of which the sub-query's values name.
  std::vector<TSqlRow> rows;
  for (int64_t i = 1000; i < 5000; ++i)
    rows.push_back({i, i % 5, "x" + std::to_string(i % 997), TSqlValue{}, i, 700000, 0.0, i % 3});
  Insert("w", rows);
  struct TCase {
    std::string sql;
    int32_t walked;  // the driving table's rows the run walks
  };
  const std::vector<TCase> cases = {
      // 3, 5, 17 and 40, and the three NULL ids for the NULL value.
      {"SELECT id FROM w WHERE id IN (SELECT k FROM s)", 7},
      // Six "ab", eight "Zed" and eight "b".
      {"SELECT id FROM w WHERE code IN (SELECT t FROM s WHERE t IS NOT NULL)", 22},
      {"SELECT id FROM w WHERE big IN (SELECT b FROM s)", 5},
      {"SELECT id FROM w WHERE id IN (SELECT k FROM s) AND other = 0", 7},
      {"SELECT w.id, s.t FROM w LEFT OUTER JOIN s ON s.k = w.id WHERE w.id IN (SELECT k FROM e)", 0},
  };
  for (const TCase& c : cases) {
    TQueryStatement s(db_);
    s.Prepare(c.sql);
    TCursorBase* result = s.Execute();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(ResultRows(*result), Run(c.sql, true)) << c.sql;
    // The driving cursor still shows what the run walked.
    EXPECT_EQ(s.Query()->SourceTables.front()->Cursor->GetRecordCount(), c.walked) << c.sql;
  }
}

}  // namespace
}  // namespace tarn::testing_support
