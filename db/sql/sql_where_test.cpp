// WHERE conditions answered from indexes give the rows a full scan gives: one
// table with ascending, descending and case-insensitive indexes and a copy
// of it without secondary indexes, the same WHERE run on both, canned and
// live, and the plan telling which conditions the indexes answered.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support::sql_where_test {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

class WhereIndexTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    const std::vector<TSqlColumn> columns = {
        {"id", T::Integer}, {"grp", T::Integer}, {"qty", T::SmallInt}, {"name", T::String, 12}};
    MakeTable("ti", columns,
              {{.Name = "ByGrp", .Fields = {2}, .Unique = false, .CaseInsensitive = false, .DescendingFields = {}},
               {.Name = "ByQtyDown", .Fields = {3}, .Unique = false, .CaseInsensitive = false, .DescendingFields = {3}},
               {.Name = "ByName", .Fields = {4}, .Unique = false, .CaseInsensitive = false, .DescendingFields = {}},
               {.Name = "ByNameCI", .Fields = {4}, .Unique = false, .CaseInsensitive = true, .DescendingFields = {}}});
    MakeTable("tp", columns);
    static const char* const kNames[] = {"Smith", "smith", "SMITH", "Smythe", "Sm", "", "Brown", "brown",
                                         "\xC9mile", "\xE9mile", "a_b", "Zed"};
    std::vector<TSqlRow> rows;
    for (int64_t id = 1; id <= 60; ++id) {
      TSqlRow row{id};
      row.push_back(id % 7 == 0 ? TSqlValue{} : TSqlValue{id % 5});
      row.push_back(id % 11 == 0 ? TSqlValue{} : TSqlValue{(id * 7) % 9 - 4});
      row.push_back(id % 13 == 0 ? TSqlValue{} : TSqlValue{std::string(kNames[id % 12])});
      rows.push_back(row);
    }
    Insert("ti", rows);
    Insert("tp", rows);
  }

  // The ids the statement selects, sorted, and the plan of its run.
  std::vector<std::string> Ids(const std::string& sql, bool live, std::string& plan) {
    TQueryStatement s(db_);
    s.RequestLive = live;
    s.Prepare(sql);
    TCursorBase* c = s.Execute({}, true, plan);
    std::vector<std::string> ids;
    if (c == nullptr) return ids;
    for (const auto& row : ResultRows(*c)) ids.push_back(row.front());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

struct TWhereCase {
  const char* Where;
  // What the plan says of the condition on the indexed table.
  const char* Level;
};

const TWhereCase kCases[] = {
    {"grp = 3", "is OPTIMIZED"},
    {"grp < 2", "is OPTIMIZED"},
    {"grp <= 2", "is OPTIMIZED"},
    {"grp > 2", "is OPTIMIZED"},
    {"grp >= 2", "is OPTIMIZED"},
    {"grp BETWEEN 1 AND 3", "is OPTIMIZED"},
    {"grp BETWEEN 3 AND 1", "is OPTIMIZED"},
    {"grp = 9", "is OPTIMIZED"},
    {"grp IS NULL", "OPTIMIZED"},
    {"grp IN (0, 4)", "is OPTIMIZED"},
    {"qty > 0", "is OPTIMIZED"},
    {"qty BETWEEN -2 AND 1", "is OPTIMIZED"},
    {"qty <= -4", "is OPTIMIZED"},
    {"name = 'Smith'", "is OPTIMIZED"},
    {"name > 'Sm'", "is OPTIMIZED"},
    {"name LIKE 'Sm%'", "is OPTIMIZED"},
    {"name LIKE 'sm%'", "is OPTIMIZED"},
    {"name = ''", "is OPTIMIZED"},
    {"LOWER(name) = 'smith'", "is OPTIMIZED"},
    {"UPPER(name) = 'SMITH'", "is OPTIMIZED"},
    {"LOWER(name) = '\xE9mile'", "is OPTIMIZED"},
    {"LOWER(name) LIKE 'sm%'", "is OPTIMIZED"},
    {"LOWER(name) = 'Smith'", "is UN-OPTIMIZED"},
    {"grp = 3 AND qty > 0", "OPTIMIZED, covers"},
    {"grp = 3 AND id > 20", "PARTIALLY-OPTIMIZED"},
    {"id > 20 AND LOWER(name) = 'brown'", "PARTIALLY-OPTIMIZED"},
    {"grp = 1 OR qty < -2", "is OPTIMIZED"},
    {"grp = 1 OR id = 5", "is UN-OPTIMIZED"},
    {"NOT (grp = 2)", "PARTIALLY-OPTIMIZED"},
    {"name LIKE 'S%h'", "is UN-OPTIMIZED"},
};

TEST_F(WhereIndexTest, IndexAnswersGiveTheRowsOfAFullScan) {
  for (const TWhereCase& c : kCases) {
    for (bool live : {false, true}) {
      SCOPED_TRACE(std::string(c.Where) + (live ? " (live)" : " (canned)"));
      std::string indexed_plan, plain_plan;
      const std::vector<std::string> indexed = Ids(std::string("SELECT id FROM ti WHERE ") + c.Where, live,
                                                   indexed_plan);
      const std::vector<std::string> plain = Ids(std::string("SELECT id FROM tp WHERE ") + c.Where, live, plain_plan);
      EXPECT_EQ(indexed, plain);
      std::string flat;
      for (char ch : indexed_plan)
        if (ch != '\r' && ch != '\n') flat += ch;
      EXPECT_NE(flat.find(c.Level), std::string::npos) << indexed_plan;
      EXPECT_EQ(plain_plan.find(" OPTIMIZED"), std::string::npos) << plain_plan;
    }
  }
}

// The count the plan gives for one condition answered by an index is the
// number of rows the condition selects, on a table whose index spans several
// pages: a count off by one at either end of a key range shows.
TEST_F(WhereIndexTest, ThePlanCountsTheRowsOfEachIndexedConditionExactly) {
  MakeTable("tc", {{"id", T::Integer}, {"k", T::Integer}},
            {{.Name = "ByK", .Fields = {2}, .Unique = false, .CaseInsensitive = false, .DescendingFields = {}}});
  std::vector<TSqlRow> rows;
  for (int64_t id = 1; id <= 400; ++id) rows.push_back({id, id % 50 == 0 ? TSqlValue{} : TSqlValue{(id * 37) % 101}});
  Insert("tc", rows);
  const char* const conditions[] = {
      "k = 0",         "k = 50",         "k = 100",      "k = 101",      "k < 0",
      "k < 1",         "k <= 1",         "k > 99",       "k >= 99",      "k > 100",
      "k >= 0",        "k < 101",        "k <= 100",     "k < 51",       "k >= 51",
      "k BETWEEN 10 AND 20", "k BETWEEN 20 AND 10", "k BETWEEN 0 AND 0", "k IN (3, 4, 200)", "k IS NULL",
  };
  // Live and canned results count alike (a lone condition's count comes
  // from the walk that builds its record set).
  for (bool live : {false, true}) {
    for (const char* condition : conditions) {
      SCOPED_TRACE(std::string(condition) + (live ? " live" : " canned"));
      std::string plan;
      const std::size_t selected = Ids(std::string("SELECT id FROM tc WHERE ") + condition, live, plan).size();
      std::string flat;
      for (char ch : plan)
        if (ch != '\r' && ch != '\n') flat += ch;
      const std::size_t at = flat.find("OPTIMIZED, covers ");
      ASSERT_NE(at, std::string::npos) << plan;
      const std::size_t number = at + std::string("OPTIMIZED, covers ").size();
      EXPECT_EQ(std::stoul(flat.substr(number)), selected) << plan;
    }
  }
}

// A lone condition's count and cost come from the walk that builds its
// record set; the same condition twice over (an AND, whose sides are counted
// on the index pages) gives the figures the counting gives.
TEST_F(WhereIndexTest, ALoneConditionCostsWhatTheCountedConditionCosts) {
  MakeTable("tw", {{"id", T::Integer}, {"k", T::Integer}},
            {{.Name = "ByK", .Fields = {2}, .Unique = false, .CaseInsensitive = false, .DescendingFields = {}}});
  std::vector<TSqlRow> rows;
  for (int64_t id = 1; id <= 300; ++id) rows.push_back({id, TSqlValue{id % 40}});
  Insert("tw", rows);
  auto figures = [&](const std::string& where, bool live) {
    std::string plan, flat;
    Ids("SELECT id FROM tw WHERE " + where, live, plan);
    for (char ch : plan)
      if (ch != '\r' && ch != '\n') flat += ch;
    const std::size_t at = flat.find("covers ");
    const std::size_t end = flat.find(" bytes", at);
    EXPECT_NE(at, std::string::npos) << plan;
    return at == std::string::npos || end == std::string::npos ? std::string() : flat.substr(at, end - at);
  };
  for (bool live : {false, true}) {
    for (const char* c : {"k = 7", "k < 10", "k BETWEEN 5 AND 30", "k >= 35", "k = 99"}) {
      SCOPED_TRACE(std::string(c) + (live ? " live" : " canned"));
      const std::string lone = figures(c, live);
      EXPECT_FALSE(lone.empty());
      EXPECT_EQ(lone, figures(std::string(c) + " AND " + c, live));
    }
  }
}

// A single aggregate filters its source by each condition once a run: the
// second pass does not build the first pass's filter again.  The answer is
// the one a run with a plan gives (which shows, and makes, both).
TEST_F(WhereIndexTest, ASingleAggregateRunFiltersByEachConditionOnce) {
  for (const char* sql : {"SELECT COUNT(*) FROM tp WHERE grp = 1 AND name <> 'Zed'",
                          "SELECT COUNT(*) FROM ti WHERE name LIKE '%m%'", "SELECT MIN(grp) FROM ti WHERE qty + 0 > 0",
                          "SELECT MAX(qty) FROM ti WHERE grp = 2"}) {
    SCOPED_TRACE(sql);
    std::string plan, planned;
    TQueryStatement with_plan(db_);
    with_plan.Prepare(sql);
    TCursorBase* p = with_plan.Execute({}, true, plan);
    ASSERT_NE(p, nullptr);
    const Rows expected = ResultRows(*p);
    TQueryStatement s(db_);
    s.Prepare(sql);
    for (int run = 0; run < 2; ++run) {
      TCursorBase* c = s.Execute();
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(ResultRows(*c), expected);
      EXPECT_EQ(s.Query()->SourceTables.front()->Cursor->FilterCount(), 1);
    }
  }
}

// A range on a descending secondary index with ORDER BY, few rows shown:
// the canned rows come in the order of the walk of the primary index (ties
// by id), whether the walk goes by the list of the shown records or over the
// index.  The ids lie in an order of their own, not that of the records.
class OrderedRangeTest : public SqlStatementTest {
 public:
  void SetUp() override {
    SqlStatementTest::SetUp();
    session_->SetPrivateDir(dir_);
    MakeTable("w", {{"id", T::Integer}, {"score", T::Integer}, {"pad", T::String, 30}},
              {{.Name = "ByScoreDown", .Fields = {2}, .Unique = false, .CaseInsensitive = false,
                .DescendingFields = {2}}},
              {1});
    std::vector<TSqlRow> rows;
    for (int64_t i = 1; i <= kRows; ++i) {
      const int64_t id = i * 7919 % 1009;
      rows.push_back({id, id * 31 % 97, std::string("p") + std::to_string(i)});
      all_.push_back({id, id * 31 % 97});
    }
    Insert("w", rows);
  }
  // The ids of the rows with low <= score <= high, by score then id.
  std::vector<std::string> Expected(int64_t low, int64_t high, bool descending) const {
    std::vector<std::pair<int64_t, int64_t>> kept;
    for (const auto& [id, score] : all_)
      if (score >= low && score <= high) kept.push_back({descending ? -score : score, id});
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> ids;
    for (const auto& k : kept) ids.push_back(std::to_string(k.second));
    return ids;
  }
  static std::vector<std::string> Ids(const Rows& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.front());
    return ids;
  }

  static constexpr int64_t kRows = 600;
  std::vector<std::pair<int64_t, int64_t>> all_;
};

TEST_F(OrderedRangeTest, RowsComeByTheOrderThenByIdWithAndWithoutTheListOfShownRecords) {
  struct TCase {
    int64_t low, high;
    bool descending;
  };
  for (const TCase& c : {TCase{10, 12, true}, TCase{10, 12, false}, TCase{40, 40, true}, TCase{0, 3, false}}) {
    const std::string sql = "SELECT * FROM w WHERE score BETWEEN " + std::to_string(c.low) + " AND " +
                            std::to_string(c.high) + " ORDER BY score" + (c.descending ? " DESC" : "");
    const std::vector<std::string> expected = Expected(c.low, c.high, c.descending);
    ASSERT_GE(expected.size(), 4u) << sql;
    for (uint8_t threshold : {uint8_t{0}, uint8_t{10}}) {
      TEngineSettingFor<uint8_t> listed(GetEngine().Settings.TableFilterIndexThreshhold, threshold);
      const Rows rows = Query(sql);
      EXPECT_EQ(Ids(rows), expected) << sql << " threshold " << int{threshold};
      for (const auto& row : rows) EXPECT_EQ(row.size(), 3u);
    }
  }
}

}  // namespace
}  // namespace tarn::testing_support::sql_where_test
