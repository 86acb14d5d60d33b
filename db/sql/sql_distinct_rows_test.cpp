// SELECT DISTINCT against rows worked out here from the table's own values:
// rows with NULLs, names alike but for their case, expressions, ORDER BY,
// TOP and a join, with the result's memory bound met or not; and which
// statements may skip looking for repeats because they show a unique key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/sql/sql_distinct_key.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

// One record of the table "d" as the test made it.
struct TDistinctRecord {
  int id;
  std::string code;  // unique ignoring case
  int v;
  std::string name;  // empty: NULL
};

class DistinctRowsTest : public SqlTest {
 public:
  static constexpr int kRecords = 700;

  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    MakeTable("d", {{"id", T::Integer}, {"code", T::String, 10}, {"v", T::Integer}, {"name", T::String, 10}},
              {{.Name = "ByCode", .Fields = {2}, .Unique = true, .CaseInsensitive = true, .DescendingFields = {}}},
              {1});
    // The ids come in an order of their own, so the records lie apart from
    // their key order.
    const char* const names[] = {"Ann", "ann", "ANN", "bob"};
    std::vector<TSqlRow> rows;
    for (int i = 1; i <= kRecords; ++i) {
      TDistinctRecord r;
      r.id = (i * 389) % (kRecords + 1);
      r.code = (r.id % 2 != 0 ? "C" : "c") + std::to_string(r.id);
      r.v = (r.id * 7) % 300;
      r.name = r.id % 9 == 0 ? "" : names[r.id % 4] + std::to_string(r.id % 3);
      records_.push_back(r);
      rows.push_back({int64_t{r.id}, r.code, int64_t{r.v}, r.name.empty() ? TSqlValue{} : TSqlValue{r.name}});
    }
    Insert("d", rows);
    MakeTable("u", {{"grp", T::Integer}, {"label", T::String, 10}});
    std::vector<TSqlRow> groups;
    for (int g = 0; g < 100; ++g)
      for (const char* label : {"x", "y"}) groups.push_back({int64_t{g}, std::string(label)});
    Insert("u", groups);
  }

  Rows Run(TQueryStatement& s) {
    TCursorBase* c = s.Execute();
    EXPECT_NE(c, nullptr);
    return c ? ResultRows(*c) : Rows{};
  }

  // Each distinct row that make gives for a record (none when it gives an
  // empty row): of repeats, the one of the record first in key order, which
  // the table is read in; ordered as the records were added (as their
  // RecordIDs, which the result's rows take, go), or with arrival as they
  // were read.
  Rows Expected(const std::function<std::vector<std::string>(const TDistinctRecord&)>& make,
                bool arrival = false) const {
    std::vector<std::size_t> by_id(records_.size());
    for (std::size_t k = 0; k < by_id.size(); ++k) by_id[k] = k;
    std::sort(by_id.begin(), by_id.end(), [this](auto a, auto b) { return records_[a].id < records_[b].id; });
    std::set<std::vector<std::string>> seen;
    std::vector<std::size_t> kept;
    for (const std::size_t k : by_id)
      if (std::vector<std::string> row = make(records_[k]); !row.empty() && seen.insert(row).second) kept.push_back(k);
    if (!arrival) std::sort(kept.begin(), kept.end());
    Rows rows;
    for (const std::size_t k : kept) rows.push_back(make(records_[k]));
    return rows;
  }

  static std::string NameText(const TDistinctRecord& r) { return r.name.empty() ? "NULL" : r.name; }

  std::vector<TDistinctRecord> records_;
};

Rows SortedDistinctRows(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The rows ordered by the numbers of their first columns (equal ones kept
// in their order).
Rows DistinctRowsByNumbers(Rows rows, std::size_t columns = 1, bool descending = false) {
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    for (std::size_t k = 0; k < columns; ++k) {
      const int x = std::stoi(a[k]), y = std::stoi(b[k]);
      if (x != y) return descending ? x > y : x < y;
    }
    return false;
  });
  return rows;
}

TEST_F(DistinctRowsTest, GiveEachRowOnceInTheirOrderWithinOrPastTheirMemory) {
  struct TCase {
    std::string sql;
    Rows expected;
    bool ordered;  // the result's order is defined: compare it as it is
  };
  auto id_text = [](const TDistinctRecord& r) { return std::to_string(r.id); };
  auto v_text = [](const TDistinctRecord& r) { return std::to_string(r.v); };
  std::vector<TCase> cases = {
      // Ordered by the key they show.
      {"SELECT DISTINCT id, name FROM d",
       DistinctRowsByNumbers(Expected([&](auto& r) { return std::vector{id_text(r), NameText(r)}; })), true},
      {"SELECT DISTINCT id FROM d WHERE v < 100",
       DistinctRowsByNumbers(
           Expected([&](auto& r) { return r.v < 100 ? std::vector{id_text(r)} : std::vector<std::string>{}; })),
       true},
      {"SELECT DISTINCT v, id FROM d ORDER BY v, id",
       DistinctRowsByNumbers(Expected([&](auto& r) { return std::vector{v_text(r), id_text(r)}; }), 2),
       true},
      {"SELECT DISTINCT code, v FROM d", Expected([&](auto& r) { return std::vector{r.code, v_text(r)}; }), true},
      {"SELECT DISTINCT v FROM d ORDER BY v DESC",
       DistinctRowsByNumbers(Expected([&](auto& r) { return std::vector{v_text(r)}; }), 1, true), true},
      // Rows of equal v in the order they came.
      {"SELECT DISTINCT v, name FROM d ORDER BY v",
       DistinctRowsByNumbers(Expected([&](auto& r) { return std::vector{v_text(r), NameText(r)}; }, true)), true},
      {"SELECT DISTINCT name FROM d", Expected([&](auto& r) { return std::vector{NameText(r)}; }), true},
      {"SELECT DISTINCT v, name FROM d", Expected([&](auto& r) { return std::vector{v_text(r), NameText(r)}; }),
       true},
      {"SELECT DISTINCT UPPER(name) FROM d", Expected([&](auto& r) {
         std::string upper = NameText(r);
         std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
         return std::vector{upper};
       }),
       true},
      {"SELECT DISTINCT v FROM d ORDER BY v TOP 5",
       [&] {
         Rows all = DistinctRowsByNumbers(Expected([&](auto& r) { return std::vector{v_text(r)}; }));
         return Rows(all.begin(), all.begin() + 5);
       }(),
       true},
      {"SELECT DISTINCT d.id, d.name FROM d JOIN u ON u.grp = d.v",
       Expected([&](auto& r) { return r.v < 100 ? std::vector{id_text(r), NameText(r)} : std::vector<std::string>{}; }),
       false},
      {"SELECT DISTINCT v FROM d WHERE v < 280 UNION ALL SELECT grp FROM u",
       [&] {
         Rows rows = Expected([&](auto& r) { return r.v < 280 ? std::vector{v_text(r)} : std::vector<std::string>{}; });
         for (int g = 0; g < 100; ++g) rows.insert(rows.end(), 2, {std::to_string(g)});
         return rows;
       }(),
       false},
  };
  for (TCase& c : cases)
    if (!c.ordered) c.expected = SortedDistinctRows(c.expected);
  struct TBatchSize {
    int64_t kept = GetEngine().Settings.MaxResultSortBatchSize;
    ~TBatchSize() { GetEngine().Settings.MaxResultSortBatchSize = kept; }
  } restore;
  // The default bound holds every row in memory; the smallest knows 256
  // digests, fewer than most of these results' rows, and sorts in runs.
  for (const int64_t batch : {restore.kept, int64_t{256 * 64}}) {
    GetEngine().Settings.MaxResultSortBatchSize = batch;
    for (const TCase& c : cases) {
      TQueryStatement s(db_);
      s.Prepare(c.sql);
      for (int run = 0; run < 2; ++run) {
        const Rows got = Run(s);
        EXPECT_EQ(c.ordered ? got : SortedDistinctRows(got), c.expected) << c.sql << ", batch " << batch << ", run " << run;
      }
    }
  }
}

TEST_F(DistinctRowsTest, OnlyRowsShowingAUniqueKeyWhole) {
  MakeTable("pair", {{"a", T::Integer}, {"b", T::Integer}, {"c", T::Integer}}, {}, {1, 2});
  const struct {
    const char* sql;
    bool distinct_already;
  } cases[] = {
      {"SELECT DISTINCT id FROM d", true},
      {"SELECT DISTINCT name, id FROM d", true},
      {"SELECT DISTINCT code FROM d", true},
      {"SELECT DISTINCT v, name FROM d", false},
      {"SELECT DISTINCT id + 0 FROM d", false},
      {"SELECT DISTINCT UPPER(code) FROM d", false},
      {"SELECT DISTINCT d.id FROM d JOIN u ON u.grp = d.v", false},
      {"SELECT DISTINCT a FROM pair", false},
      {"SELECT DISTINCT b, c, a FROM pair", true},
  };
  for (const auto& c : cases) {
    TQueryStatement s(db_);
    s.Prepare(c.sql);
    ASSERT_NE(s.Query(), nullptr) << c.sql;
    EXPECT_EQ(DistinctRowsShowUniqueKey(*s.Query()), c.distinct_already) << c.sql;
  }
}

}  // namespace
}  // namespace tarn::testing_support
