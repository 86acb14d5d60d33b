// Joins end to end: the rows of join statements over indexed tables equal the
// rows of the same statements over copies without indexes (so every index a
// join filter uses answers exactly what evaluating the condition gives), the
// join ordering and its plan sections, RIGHT OUTER chains turned round, and
// the parts of join conditions applied as filters or own conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

class JoinTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    const std::vector<std::string> names = {"ann", "Ann", "BOB", "bob", "cy", "Dee", "dee", "eve"};
    std::vector<TSqlRow> a, b, c;
    for (int64_t i = 1; i <= 60; ++i)
      a.push_back({i, i % 11 == 0 ? TSqlValue{} : TSqlValue{i % 13}, names[static_cast<std::size_t>(i) % names.size()],
                   i % 7});
    for (int64_t i = 1; i <= 40; ++i)
      b.push_back({i, i % 9 == 0 ? TSqlValue{} : TSqlValue{i % 17}, names[static_cast<std::size_t>(i * 3) % names.size()],
                   i % 5, static_cast<double>(i % 17) + (i % 4 == 0 ? 0.5 : 0.0)});
    for (int64_t i = 0; i < 5; ++i) c.push_back({i, i * 2, std::string("c") + std::to_string(i)});
    for (const std::string suffix : {"", "0"}) {
      const bool indexed = suffix.empty();
      auto index = [&](std::vector<TIndexSpec> specs) { return indexed ? specs : std::vector<TIndexSpec>{}; };
      MakeTable("a" + suffix, {{"id", T::Integer}, {"k", T::Integer}, {"name", T::String, 10}, {"v", T::Integer}},
                index({{.Name = "ByK", .Fields = {2}, .DescendingFields = {}}, {.Name = "ByName", .Fields = {3}, .DescendingFields = {}}}));
      MakeTable("b" + suffix,
                {{"id", T::Integer}, {"k", T::Integer}, {"name", T::String, 10}, {"v", T::Integer}, {"f", T::Float}},
                index({{.Name = "ByK", .Fields = {2}, .DescendingFields = {}},
                       {.Name = "ByName", .Fields = {3}, .CaseInsensitive = true, .DescendingFields = {}},
                       {.Name = "ByF", .Fields = {5}, .DescendingFields = {}}}));
      MakeTable("c" + suffix, {{"id", T::Integer}, {"k", T::Integer}, {"label", T::String, 10}},
                index({{.Name = "ByK", .Fields = {2}, .DescendingFields = {}}}));
      Insert("a" + suffix, a);
      Insert("b" + suffix, b);
      Insert("c" + suffix, c);
    }
  }

  // The statement with {a}, {b} and {c} naming the indexed tables or their
  // copies; rows sorted unless the statement orders them.
  Rows Run(const std::string& sql, bool copies, std::string* plan = nullptr) {
    std::string text = sql;
    for (const char* t : {"a", "b", "c"}) {
      const std::string mark = std::string("{") + t + "}";
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), std::string(t) + (copies ? "0" : ""));
    }
    TQueryStatement s(db_);
    s.Prepare(text);
    std::string unused;
    TCursorBase* c = s.Execute({}, plan != nullptr, plan != nullptr ? *plan : unused);
    EXPECT_NE(c, nullptr) << text;
    Rows rows = c ? ResultRows(*c) : Rows{};
    if (text.find("ORDER BY") == std::string::npos) std::sort(rows.begin(), rows.end());
    return rows;
  }

  static std::string Flat(const std::string& plan) {
    std::string flat;
    for (char ch : plan)
      if (ch != '\r' && ch != '\n') flat += ch;
    return flat;
  }
};

TEST_F(JoinTest, JoinsOverIndexesGiveTheRowsOfUnindexedCopies) {
  const std::vector<std::string> cases = {
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON a.k = b.k WHERE a.v > 2",
      "SELECT a.id, b.id FROM {a} a, {b} b WHERE a.k = b.k AND b.v = 1",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k < a.k WHERE a.id < 20",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k >= a.k AND b.v = 3",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k BETWEEN a.k AND a.v",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.name = a.name",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON UPPER(b.name) = UPPER(a.name)",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON LOWER(b.name) = LOWER(a.name) AND b.k = a.k",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.f = a.k",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k + 1",
      "SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k - 2",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON a.v * 3 - a.k = b.k",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k IN (a.k, a.v)",
      "SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k",
      "SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k AND b.v = 2",
      "SELECT a.id, b.id FROM {a} a RIGHT OUTER JOIN {b} b ON b.k = a.k",
      "SELECT a.id, b.id, c.id FROM {a} a JOIN {b} b ON b.k = a.k JOIN {c} c ON c.k = b.k",
      "SELECT a.id, b.id, c.id FROM {a} a JOIN {b} b ON b.k = a.k LEFT OUTER JOIN {c} c ON c.k = b.k",
      "SELECT a.id, c.id, b.id FROM {a} a JOIN {c} c ON c.k = a.k JOIN {b} b ON b.k = a.k AND b.v = c.id",
      "SELECT a.id, b.id, c.id FROM {a} a, {b} b, {c} c WHERE c.k = a.k AND b.k = c.k",
      "SELECT a.id, b.id, c.id FROM {a} a RIGHT OUTER JOIN {b} b ON b.k = a.k RIGHT OUTER JOIN {c} c ON c.k = b.k",
      "SELECT c.id, COUNT(*) FROM {a} a JOIN {c} c ON c.k = a.k GROUP BY c.id",
      "SELECT DISTINCT b.name FROM {a} a JOIN {b} b ON b.k = a.k WHERE a.name = 'ann'",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k ORDER BY a.id DESC, b.id",
      "SELECT a.id, x.id FROM {a} a JOIN {a} x ON x.k = a.v AND x.name <> a.name",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k NOJOINOPTIMIZE",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k JOINOPTIMIZECOSTS",
      // Join conditions with parts that are not the join proper.
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k AND b.name = 'bob'",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k AND a.v = 3 AND b.f > 4",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k AND (a.v = 1 OR b.v = 1)",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k AND b.v + a.v = 4",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON (b.k = a.k OR b.v = a.v) AND b.id < 10",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k AND NOT (b.v = 1)",
      "SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k AND b.name = 'bob'",
      "SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k AND a.v = 3",
      "SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k AND (a.v = 1 OR b.v = 1)",
      "SELECT a.id, b.id, c.id FROM {a} a JOIN {b} b ON b.k = a.k AND a.v < 3 LEFT OUTER JOIN {c} c ON c.k = b.k "
      "AND c.id > 1",
      "SELECT a.id, b.id, c.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k JOIN {c} c ON c.k = b.k AND c.id > 1",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k AND b.v = 2 WHERE a.v > 1",
      // Few outer rows, each looked up in the joined table's index by its
      // value (NULL among them), and no row of the joined table at all.
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k WHERE a.id BETWEEN 9 AND 14",
      "SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON a.k = b.k WHERE a.id BETWEEN 20 AND 23",
      "SELECT a.id, c.id, b.id FROM {a} a JOIN {c} c ON c.k = a.k JOIN {b} b ON b.k = c.id WHERE a.id < 9",
      // Few outer rows looked up by arithmetic over their columns (NULL
      // among its values, the joined column on either side), the joined
      // keys repeated.
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k + 1 WHERE a.id BETWEEN 8 AND 15",
      "SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON a.v * 2 - 1 = b.k WHERE a.id BETWEEN 8 AND 15",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = 12 - a.v WHERE a.id < 8",
      "SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = -a.k + 14 WHERE a.id BETWEEN 20 AND 24",
      "SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k + a.v WHERE a.id BETWEEN 30 AND 36",
  };
  for (const std::string& sql : cases) {
    const Rows expected = Run(sql, true);
    EXPECT_FALSE(expected.empty()) << sql;
    EXPECT_EQ(Run(sql, false), expected) << sql;
  }
}

// One driving row joined to many rows of two tables gives every pair of
// them, worked out here from the rows the fixture stored: more rows than the
// driving table shows, and more than a small result holds.
TEST_F(JoinTest, FewDrivingRowsGiveEveryRowTheirJoinsBring) {
  for (const int w : {7, 12}) {
    const int v = w % 7;
    Rows expected;
    for (int x = 1; x <= 60; ++x)
      for (int y = 1; y <= 40; ++y)
        if (x % 7 >= v && y % 5 >= v - 3) expected.push_back({std::to_string(x), std::to_string(y)});
    std::sort(expected.begin(), expected.end());
    ASSERT_GT(expected.size(), 300u);
    const std::string sql = "SELECT x.id, y.id FROM {a} w JOIN {a} x ON x.v >= w.v JOIN {b} y ON y.v >= w.v - 3 "
                            "WHERE w.id = " + std::to_string(w);
    EXPECT_EQ(Run(sql, false), expected) << sql;
    EXPECT_EQ(Run(sql, true), expected) << sql;
  }
}

// The rows a join statement must give, worked out here from the rows the
// fixture stored: the split of a join condition must not change them.
TEST_F(JoinTest, PartsOfAJoinConditionAppliedElsewhereKeepTheJoinsRows) {
  struct TA {
    int id;
    std::optional<int> k;
    int v;
  };
  std::vector<TA> as, bs;
  for (int i = 1; i <= 60; ++i) as.push_back({i, i % 11 == 0 ? std::nullopt : std::optional<int>(i % 13), i % 7});
  for (int i = 1; i <= 40; ++i) bs.push_back({i, i % 9 == 0 ? std::nullopt : std::optional<int>(i % 17), i % 5});
  const std::vector<int> c_k = {0, 2, 4, 6, 8};
  // Comparisons have two outcomes: NULL = NULL holds.
  auto same = [](std::optional<int> x, std::optional<int> y) { return x == y; };
  using TOn = std::function<bool(const TA&, const TA&)>;
  // a joined to b, LEFT OUTER when outer.
  auto two = [&](bool outer, const TOn& on) {
    Rows rows;
    for (const TA& a : as) {
      bool matched = false;
      for (const TA& b : bs)
        if (on(a, b)) {
          rows.push_back({std::to_string(a.id), std::to_string(b.id)});
          matched = true;
        }
      if (outer && !matched) rows.push_back({std::to_string(a.id), "NULL"});
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  struct TCase {
    std::string sql;
    Rows expected;
  };
  const std::vector<TCase> cases = {
      {"SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k AND b.v = 2",
       two(false, [&](const TA& a, const TA& b) { return same(a.k, b.k) && b.v == 2; })},
      {"SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k AND b.v = 2",
       two(true, [&](const TA& a, const TA& b) { return same(a.k, b.k) && b.v == 2; })},
      {"SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k AND a.v = 2",
       two(true, [&](const TA& a, const TA& b) { return same(a.k, b.k) && a.v == 2; })},
      {"SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k AND (a.v = 1 OR b.v = 1)",
       two(true, [&](const TA& a, const TA& b) { return same(a.k, b.k) && (a.v == 1 || b.v == 1); })},
      {"SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k AND (a.v = 1 OR b.v = 1)",
       two(false, [&](const TA& a, const TA& b) { return same(a.k, b.k) && (a.v == 1 || b.v == 1); })},
      {"SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k OR b.v = a.v",
       two(false, [&](const TA& a, const TA& b) { return same(a.k, b.k) || b.v == a.v; })},
      {"SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k AND b.v + a.v = 4",
       two(true, [&](const TA& a, const TA& b) { return same(a.k, b.k) && b.v + a.v == 4; })},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Run(c.sql, false), c.expected) << c.sql;
    EXPECT_EQ(Run(c.sql, true), c.expected) << c.sql;
  }
  // An INNER join below a LEFT OUTER join keeps its single-table part: the
  // outer row whose joined rows all fail it still appears once, with NULLs.
  Rows expected;
  for (const TA& a : as) {
    bool matched = false;
    for (const TA& b : bs)
      for (int ci = 0; ci < 5; ++ci)
        if (same(a.k, b.k) && same(b.k, c_k[static_cast<std::size_t>(ci)]) && ci > 1) {
          expected.push_back({std::to_string(a.id), std::to_string(b.id), std::to_string(ci)});
          matched = true;
        }
    if (!matched) expected.push_back({std::to_string(a.id), "NULL", "NULL"});
  }
  std::sort(expected.begin(), expected.end());
  const std::string sql =
      "SELECT a.id, b.id, c.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k JOIN {c} c ON c.k = b.k AND c.id > 1";
  EXPECT_EQ(Run(sql, false), expected);
  EXPECT_EQ(Run(sql, true), expected);
}

// A joined table that many outer rows look up (here read once and kept,
// grouped by its joined column) gives each outer row its matching records in
// record order, NULL joined values matching NULLs, as the nested loop written
// here does; a change between two runs of one prepared statement is seen.
TEST_F(JoinTest, AJoinedTableLookedUpByManyOuterRowsGivesTheirRowsInRecordOrder) {
  struct TA {
    int id;
    std::optional<int> k;
    int v;
  };
  std::vector<TA> as, bs;
  for (int i = 1; i <= 60; ++i) as.push_back({i, i % 11 == 0 ? std::nullopt : std::optional<int>(i % 13), i % 7});
  for (int i = 1; i <= 40; ++i) bs.push_back({i, i % 9 == 0 ? std::nullopt : std::optional<int>(i % 17), i % 5});
  using TOn = std::function<bool(const TA&)>;
  // a in record order joined to b's records in record order, unsorted.
  auto nested = [&](bool outer, const TOn& keep_b) {
    Rows rows;
    for (const TA& a : as) {
      bool matched = false;
      for (const TA& b : bs)
        if (a.k == b.k && keep_b(b)) {
          rows.push_back({std::to_string(a.id), std::to_string(b.id)});
          matched = true;
        }
      if (outer && !matched) rows.push_back({std::to_string(a.id), "NULL"});
    }
    return rows;
  };
  struct TCase {
    std::string sql;
    bool outer;
    TOn keep_b;
  };
  const TOn all = [](const TA&) { return true; };
  const std::vector<TCase> cases = {
      {"SELECT a.id, b.id FROM a a JOIN b b ON b.k = a.k NOJOINOPTIMIZE", false, all},
      {"SELECT a.id, b.id FROM a a JOIN b b ON b.k = a.k WHERE b.v > 1 NOJOINOPTIMIZE", false,
       [](const TA& b) { return b.v > 1; }},
      {"SELECT a.id, b.id FROM a a LEFT OUTER JOIN b b ON b.k = a.k NOJOINOPTIMIZE", true, all},
  };
  for (const TCase& c : cases) {
    TQueryStatement s(db_);
    s.Prepare(c.sql);
    for (int run = 0; run < 2; ++run) {
      const int moved = 3 + run;
      TQueryStatement change(db_);
      change.Prepare("UPDATE b SET k = " + std::to_string(moved) + " WHERE id = 1");
      change.Execute();
      bs[0].k = moved;
      TCursorBase* r = s.Execute();
      ASSERT_NE(r, nullptr) << c.sql;
      EXPECT_EQ(ResultRows(*r), nested(c.outer, c.keep_b)) << c.sql << ", run " << run;
    }
  }
}

// A statement prepared once and run with new parameters gives each run the
// rows of the statement with that value written in.
TEST_F(JoinTest, ParametersInEveryPartOfASplitJoinConditionTakeEachRunsValue) {
  const std::vector<std::string> cases = {
      "SELECT a.id, b.id FROM a a JOIN b b ON b.k = a.k AND (a.name = {p} OR b.name = 'bob')",
      "SELECT a.id, b.id FROM a a LEFT OUTER JOIN b b ON b.k = a.k AND (b.name = {p} OR a.v = 1)",
      "SELECT a.id, b.id FROM a a JOIN b b ON b.k = a.k AND b.name = {p}",
      "SELECT a.id, b.id FROM a a LEFT OUTER JOIN b b ON b.k = a.k AND b.name = {p}",
  };
  auto with = [](std::string sql, const std::string& value) {
    sql.replace(sql.find("{p}"), 3, value);
    return sql;
  };
  for (const std::string& sql : cases) {
    TQueryStatement s(db_);
    s.Prepare(with(sql, "?"));
    for (const std::string value : {"ann", "cy", "Dee"}) {
      TCursorBase* c = s.Execute(TextParam(value));
      ASSERT_NE(c, nullptr) << sql;
      Rows rows = ResultRows(*c);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, Run(with(sql, "'" + value + "'"), false)) << sql << " with " << value;
    }
  }
}

TEST_F(JoinTest, RightOuterChainsGiveTheRowsOfTheLeftOuterChainWrittenTheOtherWay) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT a.id, b.id FROM {a} a RIGHT OUTER JOIN {b} b ON b.k = a.k",
       "SELECT a.id, b.id FROM {b} b LEFT OUTER JOIN {a} a ON a.k = b.k"},
      {"SELECT a.id, b.id, c.id FROM {a} a RIGHT OUTER JOIN {b} b ON b.k = a.k RIGHT OUTER JOIN {c} c ON c.k = b.k",
       "SELECT a.id, b.id, c.id FROM {c} c LEFT OUTER JOIN {b} b ON b.k = c.k LEFT OUTER JOIN {a} a ON a.k = b.k"},
      {"SELECT a.id, b.id, c.id FROM {a} a JOIN {b} b ON b.k = a.k RIGHT OUTER JOIN {c} c ON c.k = b.k",
       "SELECT a.id, b.id, c.id FROM {c} c LEFT OUTER JOIN {b} b ON b.k = c.k JOIN {a} a ON a.k = b.k"},
  };
  for (const auto& [right, left] : cases) {
    const Rows expected = Run(left, true);
    EXPECT_EQ(Run(right, false), expected) << right;
    EXPECT_EQ(Run(right, true), expected) << right;
  }
}

TEST_F(JoinTest, ASmallerJoinedTableBecomesTheDriver) {
  struct TCase {
    std::string sql;
    std::vector<std::string> wanted;
  };
  const std::vector<TCase> cases = {
      {"SELECT a.id, c.id FROM {a} a JOIN {c} c ON c.k = a.k",
       {"Join Ordering-------------",
        "The driver table is the a table (a)The a table (a) is joined to the c table (c) with the INNER JOIN "
        "expression:a.k = c.k",
        "Optimizer will attempt to re-order the joins to a more optimal order",
        "Optimized Join Ordering-----------------------",
        "The driver table is the c table (c)The c table (c) is joined to the a table (a) with the INNER JOIN "
        "expression:c.k = a.k",
        "The expression:c.k = a.kis OPTIMIZED"}},
      {"SELECT a.id, c.id FROM {a} a JOIN {c} c ON c.k = a.k NOJOINOPTIMIZE",
       {"The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause",
        "The expression:a.k = c.kis OPTIMIZED"}},
      {"SELECT a.id, c.id FROM {c} c JOIN {a} a ON a.k = c.k",
       {"The joins are already in optimal order and cannot be optimized any further"}},
      {"SELECT a.id, c.id FROM {a} a LEFT OUTER JOIN {c} c ON c.k = a.k",
       {"The joins are already in optimal order and cannot be optimized any further",
        "with the LEFT OUTER JOIN expression:a.k = c.k"}},
      {"SELECT a.id, c.id FROM {a} a JOIN {c} c ON c.k = a.k JOINOPTIMIZECOSTS",
       {"The expression:c.k = a.kis OPTIMIZED and is estimated to cost "}},
  };
  for (const TCase& c : cases) {
    std::string plan;
    Run(c.sql, false, &plan);
    const std::string flat = Flat(plan);
    for (const std::string& w : c.wanted) EXPECT_NE(flat.find(w), std::string::npos) << c.sql << "\n" << w << "\n" << plan;
  }
}

// A table larger than its record cache read through an index at random
// costs more than read in order: the smaller table drives only while its
// join reads few of the larger table's records, and a smaller driver
// written first gives way to the larger table otherwise.
TEST_F(JoinTest, AJoinReadingMostOfALargerTableLetsThatTableDrive) {
  TEngineSettingFor<int32_t> small_cache(GetEngine().Settings.MaxTableDataBufferSize, 4096);
  std::vector<TSqlRow> big, small;
  for (int64_t i = 1; i <= 600; ++i) big.push_back({i, i % 20, i % 7});
  for (int64_t i = 0; i < 20; ++i) small.push_back({i, i * 3});
  MakeTable("big", {{"id", T::Integer}, {"k", T::Integer}, {"v", T::Integer}},
            {{.Name = "ByK", .Fields = {2}, .DescendingFields = {}}}, {1});
  MakeTable("small", {{"k", T::Integer}, {"w", T::Integer}}, {{.Name = "ByK", .Fields = {1}, .DescendingFields = {}}});
  Insert("big", big);
  Insert("small", small);
  struct TCase {
    std::string sql;
    std::string order;
  };
  const std::vector<TCase> cases = {
      // Every big record has a partner: big drives, whichever is written first.
      {"SELECT big.id, small.w FROM small JOIN big ON big.k = small.k",
       "Optimized Join Ordering-----------------------The driver table is the big table (big)"},
      {"SELECT big.id, small.w FROM big JOIN small ON small.k = big.k",
       "The joins are already in optimal order and cannot be optimized any further"},
      // Under a WHERE the join reads only the records it leaves: the
      // smaller table drives as before.
      {"SELECT big.id, small.w FROM big JOIN small ON small.k = big.k WHERE big.v < 3",
       "Optimized Join Ordering-----------------------The driver table is the small table (small)"},
      // Each small record finds one big record: small drives.
      {"SELECT big.id, small.w FROM big JOIN small ON small.k = big.id",
       "Optimized Join Ordering-----------------------The driver table is the small table (small)"},
      {"SELECT big.id, small.w FROM small JOIN big ON big.id = small.k",
       "The joins are already in optimal order and cannot be optimized any further"},
  };
  for (const TCase& c : cases) {
    std::string plan;
    TQueryStatement s(db_);
    s.Prepare(c.sql);
    TCursorBase* r = s.Execute({}, true, plan);
    ASSERT_NE(r, nullptr) << c.sql;
    Rows rows = ResultRows(*r);
    std::sort(rows.begin(), rows.end());
    EXPECT_NE(Flat(plan).find(c.order), std::string::npos) << c.sql << "\n" << plan;
    // The rows of the order as written.
    TQueryStatement u(db_);
    u.Prepare(c.sql + " NOJOINOPTIMIZE");
    TCursorBase* declared = u.Execute();
    ASSERT_NE(declared, nullptr);
    Rows wanted = ResultRows(*declared);
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(rows, wanted) << c.sql;
    EXPECT_FALSE(rows.empty()) << c.sql;
  }
}

TEST_F(JoinTest, ThePlanShowsWhereEachPartOfAJoinConditionWent) {
  struct TCase {
    std::string sql;
    std::vector<std::string> wanted;
    std::vector<std::string> unwanted;
    // A note the run writes exactly once.
    std::string once;
  };
  const std::vector<TCase> cases = {
      // INNER: the part about b alone is b's filter, from its index, before any join.
      {"SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k AND b.f > 4 NOJOINOPTIMIZE",
       {"with the INNER JOIN expression:a.k = b.kThe joins have not been attempted",
        "The expression:b.f > 4is OPTIMIZED, covers ", "will be applied to the b table (b) before any joins",
        "The expression:a.k = b.kis OPTIMIZED"},
       {"a.k = b.k AND b.f > 4"},
       ""},
      // LEFT OUTER: the part stays in the join and filters the joined rows only.
      {"SELECT a.id, b.id FROM {a} a LEFT OUTER JOIN {b} b ON b.k = a.k AND b.f > 4",
       {"with the LEFT OUTER JOIN expression:a.k = b.k AND b.f > 4Optimizer",
        "The expression:a.k = b.k AND b.f > 4is OPTIMIZED"},
       {"WHERE Clause Execution", "before any joins"},
       ""},
      // An OR across the two tables is the joined table's own condition,
      // tested on its records; the join is then never reordered.
      {"SELECT a.id, c.id FROM {a} a JOIN {c} c ON c.k = a.k AND (a.v = 1 OR c.id = 1)",
       {"with the INNER JOIN expression:a.k = c.k AND a.v = 1 OR c.id = 1Optimizer",
        "The joins are already in optimal order and cannot be optimized any further",
        "The expression:a.k = c.kis OPTIMIZED"},
       {"Optimized Join Ordering"},
       "The expression:a.v = 1 OR c.id = 1is UN-OPTIMIZED"},
      // An OR of join comparisons holds together in the join.
      {"SELECT a.id, b.id FROM {a} a JOIN {b} b ON b.k = a.k OR b.v = a.v NOJOINOPTIMIZE",
       {"with the INNER JOIN expression:a.k = b.k OR a.v = b.vThe joins",
        "The expression:a.k = b.k OR a.v = b.vis UN-OPTIMIZED"},
       {"WHERE Clause Execution"},
       ""},
  };
  for (const TCase& c : cases) {
    std::string plan;
    Run(c.sql, false, &plan);
    const std::string flat = Flat(plan);
    for (const std::string& w : c.wanted) EXPECT_NE(flat.find(w), std::string::npos) << c.sql << "\n" << w << "\n" << plan;
    for (const std::string& u : c.unwanted) EXPECT_EQ(flat.find(u), std::string::npos) << c.sql << "\n" << u << "\n" << plan;
    if (c.once.empty()) continue;
    const std::size_t first = flat.find(c.once);
    EXPECT_NE(first, std::string::npos) << c.sql << "\n" << plan;
    EXPECT_EQ(flat.find(c.once, first + 1), std::string::npos) << c.sql << "\n" << plan;
  }
}

}  // namespace
}  // namespace tarn::testing_support
