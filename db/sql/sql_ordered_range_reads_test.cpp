// A key range on a secondary index with ORDER BY on the same column, few
// rows shown out of a table whose files nothing has cached yet: each row's
// record is read from the data file at most once, and the index file is read
// for the range's own pages, not once per row (the ids lie scattered over
// the primary index, whose order gives the ties).  The rows are the same, in
// the same order, whether the ORDER BY is served by the index (TOP, live) or
// by the result table's sort.  Reads are counted by the files' own counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db/sql/sql_select_test_support.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

constexpr int64_t kRangeRows = 6000;

class SqlOrderedRangeReadsTest : public SqlStatementTest {
 public:
  void SetUp() override {
    SqlStatementTest::SetUp();
    session_->SetPrivateDir(dir_);
    MakeTable("r",
              {{"id", T::Integer}, {"score", T::Integer}, {"grp", T::Integer}, {"city", T::String, 20},
               {"pad", T::String, 150}},
              {{.Name = "ByScoreDown", .Fields = {2}, .Unique = false, .CaseInsensitive = false, .DescendingFields = {2}},
               {.Name = "ByGrp", .Fields = {3}, .Unique = false, .CaseInsensitive = false, .DescendingFields = {}},
               {.Name = "ByCity", .Fields = {4}, .Unique = false, .CaseInsensitive = false, .DescendingFields = {}}},
              {1});
    std::vector<TSqlRow> rows;
    for (int64_t i = 1; i <= kRangeRows; ++i) {
      // Ids in an order of their own (neither the records' nor the scores').
      const int64_t id = i * 7919 % 10007;
      TRow row{id, id * 31 % 2999, i % 500, std::nullopt};
      if (i % 7 != 0) row.City = "Town" + std::to_string(id % 400);
      all_.push_back(row);
      rows.push_back({id, row.Score, row.Grp,
                      row.City ? TSqlValue{*row.City} : TSqlValue{}, std::string(140, 'a' + i % 26)});
    }
    Insert("r", rows);
  }

 protected:
  struct TRow {
    int64_t Id, Score, Grp;
    std::optional<std::string> City;
  };
  // The shown column of a case, as ResultRows gives it ("NULL" for none).
  enum class TColumn { Score, Grp, City };
  struct TCase {
    TColumn Column;
    std::string Low, High;  // the BETWEEN bounds, as SQL literals
    bool Descending;
  };

  static const char* Name(TColumn c) { return c == TColumn::Score ? "score" : c == TColumn::Grp ? "grp" : "city"; }

  static std::string Sql(const TCase& c, const std::string& tail = "") {
    return std::string("SELECT id, ") + Name(c.Column) + " FROM r WHERE " + Name(c.Column) + " BETWEEN " + c.Low +
           " AND " + c.High + " ORDER BY " + Name(c.Column) + (c.Descending ? " DESC" : "") + tail;
  }

  // The rows of the case by the ORDER BY, ties by id, each as id and value.
  std::vector<std::vector<std::string>> Expected(const TCase& c) const {
    struct TKept {
      int64_t Number;
      std::string Text;
      int64_t Id;
    };
    std::vector<TKept> kept;
    const auto unquoted = [](const std::string& s) { return s.front() == '\'' ? s.substr(1, s.size() - 2) : s; };
    for (const TRow& r : all_) {
      if (c.Column == TColumn::City) {
        if (!r.City || *r.City < unquoted(c.Low) || *r.City > unquoted(c.High)) continue;
        kept.push_back({0, *r.City, r.Id});
      } else {
        const int64_t v = c.Column == TColumn::Score ? r.Score : r.Grp;
        if (v < std::stoll(c.Low) || v > std::stoll(c.High)) continue;
        kept.push_back({v, std::to_string(v), r.Id});
      }
    }
    std::sort(kept.begin(), kept.end(), [&](const TKept& a, const TKept& b) {
      const int order = a.Text == b.Text ? 0 : (c.Column == TColumn::City ? (a.Text < b.Text ? -1 : 1)
                                                                           : (a.Number < b.Number ? -1 : 1));
      if (order != 0) return c.Descending ? order > 0 : order < 0;
      return a.Id < b.Id;
    });
    std::vector<std::vector<std::string>> out;
    for (const TKept& k : kept) out.push_back({std::to_string(k.Id), k.Text});
    return out;
  }

  // Rows in the order of their values, ties put in id order: what an order
  // served by an index gives (its ties lie in the index's own order).
  static std::vector<std::vector<std::string>> TiesById(std::vector<std::vector<std::string>> rows) {
    for (std::size_t at = 0; at < rows.size();) {
      std::size_t end = at + 1;
      while (end < rows.size() && rows[end][1] == rows[at][1]) ++end;
      std::sort(rows.begin() + static_cast<std::ptrdiff_t>(at), rows.begin() + static_cast<std::ptrdiff_t>(end),
                [](const auto& a, const auto& b) { return std::stoll(a[0]) < std::stoll(b[0]); });
      at = end;
    }
    return rows;
  }

  // Each row's id and the named column, however many fields the cursor shows.
  static std::vector<std::vector<std::string>> IdAndValue(TCursorBase& c, const std::string& column) {
    int id = 0, value = 0;
    for (int n = 1; n <= c.GetFieldCount(); ++n) {
      if (c.GetFieldDef(n).Name() == "id") id = n;
      if (c.GetFieldDef(n).Name() == column) value = n;
    }
    EXPECT_TRUE(id != 0 && value != 0) << column;
    std::vector<std::vector<std::string>> rows;
    if (id == 0 || value == 0) return rows;
    std::vector<uint8_t> record(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == rrOk)
      rows.push_back({ShownFieldText(c, record.data(), id), ShownFieldText(c, record.data(), value)});
    return rows;
  }

  static const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        {TColumn::Score, "100", "109", true},  {TColumn::Score, "100", "109", false},
        {TColumn::Score, "2990", "3100", true}, {TColumn::Grp, "5", "6", false},
        {TColumn::Grp, "5", "6", true},         {TColumn::City, "'Town40'", "'Town41'", false},
        {TColumn::City, "'Town40'", "'Town41'", true},
    };
    return cases;
  }

  std::vector<TRow> all_;
};

TEST_F(SqlOrderedRangeReadsTest, EachRowsRecordIsReadOnceAndTheIndexForTheRangeAlone) {
  for (const TCase& c : Cases()) {
    const std::string sql = Sql(c);
    SCOPED_TRACE(sql);
    const auto expected = Expected(c);
    // Few enough rows for the list of shown records, enough that a read per
    // row would show.
    ASSERT_GE(expected.size(), 15u);
    ASSERT_LE(expected.size() * 100, static_cast<std::size_t>(kRangeRows));
    Reopen();
    session_->SetPrivateDir(dir_);
    TQueryStatement s(db_);
    s.Prepare(sql);
    TDataTable* table = s.Query()->FirstSourceTable()->Cursor->Table();
    TDataFile& data = *Data(table);
    TIndexFile& index = *Index(table);
    const uint32_t data_before = data.RunsRead, index_before = index.RunsRead;
    TCursorBase* result = s.Execute();
    ASSERT_NE(result, nullptr);
    const uint32_t data_reads = data.RunsRead - data_before, index_reads = index.RunsRead - index_before;
    EXPECT_EQ(ResultRows(*result), expected);
    EXPECT_LE(data_reads, expected.size()) << data_reads << " data reads";
    // The range's pages and the path to them: a handful, whatever the rows.
    EXPECT_LE(index_reads * 3, expected.size()) << index_reads << " index reads";
  }
}

TEST_F(SqlOrderedRangeReadsTest, AnOrderServedByTheIndexGivesTheSortedRows) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(Sql(c));
    const auto expected = Expected(c);
    EXPECT_EQ(Query(Sql(c)), expected);
    EXPECT_EQ(TiesById(Query(Sql(c, " TOP 1000"))), expected);
    TQueryStatement live(db_);
    live.RequestLive = true;
    live.Prepare(Sql(c));
    TCursorBase* rows = live.Execute();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(TiesById(IdAndValue(*rows, Name(c.Column))), expected);
  }
  // An empty range, and one that only NULLs would lie in were they values.
  for (const char* sql : {"SELECT id, score FROM r WHERE score BETWEEN 3000 AND 4000 ORDER BY score DESC",
                          "SELECT id, city FROM r WHERE city BETWEEN 'A' AND 'B' ORDER BY city",
                          "SELECT id, city FROM r WHERE city BETWEEN 'A' AND 'B' ORDER BY city TOP 5"}) {
    EXPECT_TRUE(Query(sql).empty()) << sql;
  }
}

}  // namespace
}  // namespace tarn::testing_support
