// Joins end to end: the rows of join statements over indexed tables equal the
// rows of the same statements over copies without indexes (so every index a
// join filter uses answers exactly what evaluating the condition gives), the
// join ordering and its plan sections, and RIGHT OUTER chains turned round.
#include <gtest/gtest.h>

#include <algorithm>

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
    TDataCursor* c = s.Execute({}, plan != nullptr, plan != nullptr ? *plan : unused);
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
  };
  for (const std::string& sql : cases) {
    const Rows expected = Run(sql, true);
    EXPECT_FALSE(expected.empty()) << sql;
    EXPECT_EQ(Run(sql, false), expected) << sql;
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

}  // namespace
}  // namespace tarn::testing_support
