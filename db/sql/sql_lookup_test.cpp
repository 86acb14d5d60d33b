// Look-ups on indexed columns: the rows a condition answered from an index
// gives, live and canned, are the rows a full scan of the same data gives,
// over NULLs, repeated values, a descending and a case-insensitive index;
// a prepared statement run again with new parameter values answers anew; a
// small canned result stored in one go serves its cursor's operations as
// one filled a row at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/sql/sql_select_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;
namespace T = TEngineDataType;

using TRows = std::vector<std::vector<std::string>>;

constexpr int kLookupRows = 400;

// t and its copy s hold the same rows; t has an index on every column the
// conditions name (num ascending, numd descending, name ignoring case), s
// has none, so that s is always read whole.
class SqlLookupTest : public SqlStatementTest {
 public:
  void SetUp() override {
    SqlStatementTest::SetUp();
    const std::vector<TSqlColumn> columns = {
        {"id", T::Integer}, {"num", T::Integer}, {"numd", T::Integer}, {"name", T::String, 20}};
    MakeTable("t", columns,
              {{.Name = "ByNum", .Fields = {2}},
               {.Name = "ByNumDesc", .Fields = {3}, .DescendingFields = {3}},
               {.Name = "ByName", .Fields = {4}, .CaseInsensitive = true}},
              {1});
    MakeTable("s", columns);
    const char* names[] = {"alpha", "Alpha", "beta", "BETA", "gamma", "delta"};
    std::vector<TSqlRow> rows;
    for (int i = 1; i <= kLookupRows; ++i) {
      TSqlRow row{int64_t{i}};
      row.push_back(i % 11 == 0 ? TSqlValue{} : TSqlValue{int64_t{i % 17}});
      row.push_back(i % 13 == 0 ? TSqlValue{} : TSqlValue{int64_t{(i * 7) % 23}});
      row.push_back(i % 9 == 0 ? TSqlValue{} : TSqlValue{std::string(names[i % 6])});
      rows.push_back(row);
    }
    // The rows arrive out of key order, so that record numbers and keys
    // do not run together.
    std::reverse(rows.begin(), rows.end());
    std::rotate(rows.begin(), rows.begin() + 150, rows.end());
    Insert("t", rows);
    Insert("s", rows);
  }

  TRows Run(TQueryStatement& s, const TStatementParams& params = {}) {
    TCursorBase* c = s.Execute(params);
    EXPECT_NE(c, nullptr);
    TRows rows = c ? ResultRows(*c) : TRows{};
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  TRows Select(const std::string& table, const std::string& where, bool live) {
    TQueryStatement s(db_);
    s.RequestLive = live;
    s.Prepare("SELECT id, num, numd, name FROM " + table + " WHERE " + where);
    EXPECT_EQ(s.LiveResult, live) << where;
    return Run(s);
  }
};

// Integer parameters, one after the other; nullopt is NULL.
TStatementParams IntegerParams(const std::vector<std::optional<int32_t>>& values) {
  TStatementParams p;
  p.Buffer.assign(values.size() * 8, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    TFieldDescriptor d = MakeField(static_cast<int16_t>(i + 1), "p", T::Integer);
    d.SetOffset(static_cast<uint16_t>(i * 8));
    d.SetPhysicalSize(4);
    p.Descriptors.push_back(d);
    if (!values[i]) continue;
    p.Buffer[i * 8] = 1;
    std::memcpy(&p.Buffer[i * 8 + 1], &*values[i], 4);
  }
  return p;
}

// Each condition gives on t, live and canned, the rows a full scan of s
// gives.
void ExpectIndexedRowsOfAFullScan(SqlLookupTest& test);

TEST_F(SqlLookupTest, IndexedConditionsGiveTheRowsOfAFullScan) { ExpectIndexedRowsOfAFullScan(*this); }

// With a record cache of a few records, the runs of records each condition
// reads evict one another, and every cached record is a reused buffer.
class SqlLookupSmallCacheTest : public SqlLookupTest {
  TEngineSettingFor<int32_t> cache_{GetEngine().Settings.MaxTableDataBufferSize, 2048};
};

TEST_F(SqlLookupSmallCacheTest, IndexedConditionsGiveTheRowsOfAFullScanThroughASmallRecordCache) {
  TQueryStatement s(db_);
  s.Prepare("SELECT id FROM t WHERE id > 0");
  ASSERT_LT(Data(s.Query()->FirstSourceTable()->Cursor->Table())->CacheCapacity() * 8, std::size_t{kLookupRows});
  ExpectIndexedRowsOfAFullScan(*this);
}

void ExpectIndexedRowsOfAFullScan(SqlLookupTest& test) {
  const char* conditions[] = {
      "id = 150",
      "id BETWEEN 20 AND 40",
      "id > 390",
      "id >= 3",  // more rows than a small result keeps in memory
      // The most rows a result stores in one go, and one more.
      "id <= 256",
      "id <= 257",
      // At most 1% of the rows: a live result walks the sorted list of their
      // keys, taken from the index range the condition walked.
      "id BETWEEN 20 AND 23",
      "id > 396",
      "id >= 150 AND id < 153",
      "num = 5",
      "num = 99",
      "num < 3",
      "num <= 3",
      "num > 14",
      "num >= 14",
      "num BETWEEN 4 AND 6",
      "num >= 4 AND num < 7",
      "num >= 5 AND num <= 5",
      "num > 5 AND num >= 5",
      "num < 9 AND num <= 9",
      "num >= 5 AND num < 5",
      "num BETWEEN 2 AND 8 AND num > 6",
      "num = 5 AND id > 200",
      "num < 2 AND name = 'beta'",
      "num = 5 OR num = 9",
      "num <> 5",
      "NOT (num > 3)",
      "numd = 4",
      "numd < 4",
      "numd <= 4",
      "numd > 20",
      "numd >= 20",
      "numd BETWEEN 2 AND 5",
      "numd >= 4 AND numd < 9",
      "numd > 4 AND numd <= 4",
      "numd < 12 AND numd <= 12",
      "numd > 10 AND num < 4",
      "name = 'alpha'",
      "UPPER(name) = 'ALPHA'",
      "LOWER(name) = 'beta'",
      "name < 'b'",
      "name >= 'beta'",
      "UPPER(name) BETWEEN 'B' AND 'D'",
      "UPPER(name) >= 'BETA' AND UPPER(name) < 'DELTA'",
      "UPPER(name) > 'BETA' AND id < 100",
      // Walks that end in the leaf they start in and walks that go on past
      // it (the name index's entries fill more than one leaf).
      "name = 'beta'",
      "name >= 'alpha' AND name <= 'beta'",
      "name > 'alpha'",
      "id BETWEEN 1 AND 400",
      // No index answers these: each is tested row by row, beside or
      // instead of an indexed condition.
      "numd + 0 = 4",
      "num = 5 OR numd + 0 = 4",
      "num = 5 AND numd + 0 < 9",
  };
  for (const char* where : conditions) {
    SCOPED_TRACE(where);
    const TRows expected = test.Select("s", where, false);
    EXPECT_EQ(test.Select("t", where, false), expected);
    EXPECT_EQ(test.Select("t", where, true), expected);
  }
  // The cases above are not all empty or all full.
  EXPECT_EQ(test.Select("s", "num = 5", false).size(), 21u);
  EXPECT_TRUE(test.Select("s", "num = 99", false).empty());
}

// An ORDER BY that takes in the whole primary key leaves no two rows tied,
// so the table may be read in any order: the rows come out in the order of
// the full scan's sort, whatever index the condition walks.
TEST_F(SqlLookupTest, AnOrderByOverTheKeyGivesTheOrderOfAFullScan) {
  const char* cases[] = {
      "num = 5 ORDER BY id",
      "num = 5 ORDER BY id DESC",
      "num < 3 ORDER BY numd, id",
      "num BETWEEN 4 AND 6 ORDER BY name DESC, id",
      "numd > 20 ORDER BY num DESC, id DESC",
      "name = 'beta' ORDER BY id",
      "id > 380 ORDER BY id DESC",
      "num <> 5 ORDER BY id",
  };
  for (const char* where : cases) {
    SCOPED_TRACE(where);
    const auto rows = [&](const std::string& table) {
      TQueryStatement s(db_);
      s.Prepare("SELECT id, num, numd, name FROM " + table + " WHERE " + where);
      TCursorBase* c = s.Execute();
      return c ? ResultRows(*c) : TRows{};
    };
    const TRows expected = rows("s");
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(rows("t"), expected);
  }
}

TEST_F(SqlLookupTest, APreparedLookupRunAgainAnswersForItsNewValues) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TQueryStatement point(db_), range(db_), descending(db_);
    for (TQueryStatement* s : {&point, &range, &descending}) s->RequestLive = live;
    point.Prepare("SELECT id, num, numd, name FROM t WHERE num = ?");
    range.Prepare("SELECT id, num, numd, name FROM t WHERE id >= ? AND id < ?");
    descending.Prepare("SELECT id, num, numd, name FROM t WHERE numd BETWEEN ? AND ?");
    for (int v : {5, 0, 16, 5, 40}) {
      SCOPED_TRACE(v);
      EXPECT_EQ(Run(point, IntegerParams({v})), Select("s", "num = " + std::to_string(v), false));
      const std::string low = std::to_string(v * 9), high = std::to_string(v * 9 + 30);
      EXPECT_EQ(Run(range, IntegerParams({v * 9, v * 9 + 30})),
                Select("s", "id >= " + low + " AND id < " + high, false));
      EXPECT_EQ(Run(descending, IntegerParams({v % 23, v % 23 + 3})),
                Select("s", "numd BETWEEN " + std::to_string(v % 23) + " AND " + std::to_string(v % 23 + 3), false));
    }
    // A NULL value finds what a scan with it finds.
    TQueryStatement scan(db_);
    scan.Prepare("SELECT id, num, numd, name FROM s WHERE num = ?");
    EXPECT_EQ(Run(point, IntegerParams({std::nullopt})), Run(scan, IntegerParams({std::nullopt})));
    EXPECT_EQ(Run(point, IntegerParams({7})), Select("s", "num = 7", false));
  }
}

// A change between two runs of a prepared look-up shows in the second.
TEST_F(SqlLookupTest, ARunAfterAChangeSeesTheChangedRows) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TQueryStatement point(db_);
    point.RequestLive = live;
    point.Prepare("SELECT id, num, numd, name FROM t WHERE num = ?");
    const std::size_t before = Run(point, IntegerParams({3})).size();
    TQueryStatement change(db_);
    change.Prepare(live ? "UPDATE t SET num = 3 WHERE id = 1" : "UPDATE t SET num = 3 WHERE id = 2");
    change.Execute();
    const TRows after = Run(point, IntegerParams({3}));
    EXPECT_EQ(after.size(), before + 1);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                            [&](const auto& row) { return row[0] == (live ? "1" : "2"); }));
  }
}

// A canned look-up run again shows exactly the rows of its new values,
// whether they are more, fewer or none than the last run's (its result table
// is emptied and filled again with the buffers of the last run), and what
// another session changed in the table between two runs.
TEST_F(SqlLookupTest, ARepeatedCannedLookupShowsOnlyItsNewRowsAndOthersChanges) {
  TQueryStatement range(db_), point(db_), live(db_);
  range.Prepare("SELECT id, num, numd, name FROM t WHERE id >= ? AND id < ?");
  point.Prepare("SELECT id, num, numd, name FROM t WHERE id = ?");
  live.RequestLive = true;
  live.Prepare("SELECT id, num, numd, name FROM t WHERE id >= ? AND id < ?");
  ASSERT_TRUE(live.LiveResult);
  ASSERT_FALSE(range.LiveResult);
  ASSERT_FALSE(point.LiveResult);
  // From more rows than a small result keeps in memory to a few, none and
  // back; each run after one with more rows, fewer rows or none.
  const std::pair<int, int> ranges[] = {{1, 401}, {100, 104}, {500, 600}, {5, 300}, {7, 8}, {200, 200}, {30, 330}};
  for (const auto& [low, high] : ranges) {
    SCOPED_TRACE(std::to_string(low) + ".." + std::to_string(high));
    const TRows expected =
        Select("s", "id >= " + std::to_string(low) + " AND id < " + std::to_string(high), false);
    EXPECT_EQ(Run(range, IntegerParams({low, high})), expected);
    EXPECT_EQ(Run(live, IntegerParams({low, high})), expected);
    EXPECT_EQ(Run(point, IntegerParams({low})), Select("s", "id = " + std::to_string(low), false));
  }
  EXPECT_EQ(Run(point, IntegerParams({1000})), TRows{});

  TDataSession* session = NewSession();
  TDataDirectory* other_db = session->OpenDataDir("", dir_, {});
  for (const char* change : {"UPDATE t SET name = 'omega' WHERE id >= 100 AND id < 103", "DELETE FROM t WHERE id = 101",
                             "INSERT INTO t (id, num, numd, name) VALUES (1000, 1, 2, 'late')"}) {
    TQueryStatement other(other_db);
    other.Prepare(change);
    other.Execute();
    EXPECT_EQ(other.RowsAffected, 1 + (change[0] == 'U' ? 2 : 0)) << change;
  }
  session->CloseDataDir(other_db);
  const TRows changed = Run(range, IntegerParams({100, 104}));
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(changed[0][0], "100");
  EXPECT_EQ(changed[0][3], "omega");
  EXPECT_EQ(changed[1][0], "102");
  EXPECT_EQ(changed[1][3], "omega");
  EXPECT_EQ(changed[2][0], "103");
  EXPECT_EQ(changed[2][3], Select("s", "id = 103", false).front()[3]);
  EXPECT_EQ(Run(live, IntegerParams({100, 104})), changed);
  EXPECT_EQ(Run(point, IntegerParams({1000})), (TRows{{"1000", "1", "2", "late"}}));
  EXPECT_EQ(Run(point, IntegerParams({101})), TRows{});
}

// A result whose columns lie as in its source table (SELECT *, or the
// table's first columns in their order) takes each row's fields in one copy;
// it shows the values, NULLs included, that a result of the same columns in
// another order, copied column by column, shows.
TEST_F(SqlLookupTest, ARowCopiedWholeGivesTheValuesOfOneCopiedColumnByColumn) {
  for (const std::string where : {"id BETWEEN 20 AND 119", "num = 5", "numd < 4", "id >= 3", "id = 99"}) {
    SCOPED_TRACE(where);
    TQueryStatement reordered(db_);
    reordered.Prepare("SELECT name, numd, num, id FROM t WHERE " + where);
    TRows by_column;
    for (const auto& row : Run(reordered)) by_column.push_back({row[3], row[2], row[1], row[0]});
    std::sort(by_column.begin(), by_column.end());
    ASSERT_FALSE(by_column.empty());
    EXPECT_EQ(Select("t", where, false), by_column);
    TQueryStatement all(db_), first_two(db_);
    all.Prepare("SELECT * FROM t WHERE " + where);
    EXPECT_EQ(Run(all), by_column);
    first_two.Prepare("SELECT id, num FROM t WHERE " + where);
    TRows two;
    for (const auto& row : by_column) two.push_back({row[0], row[1]});
    EXPECT_EQ(Run(first_two), two);
  }
  // Among them, rows with NULLs in each column.
  const TRows some = Select("t", "id >= 3", false);
  for (int column = 1; column <= 3; ++column)
    EXPECT_TRUE(std::any_of(some.begin(), some.end(), [&](const auto& row) { return row[column] == "NULL"; })) << column;
}

// Shows the rows whose num is at most 5.
class TSmallNumFilter : public TCursorFilter {
 public:
  explicit TSmallNumFilter(TDataCursor& c) : c_(c) {}
  bool Accepts(const uint8_t* record, int32_t) override {
    int32_t v = 0;
    return !c_.GetFieldValue(2, record, &v) && v <= 5;
  }

 private:
  TDataCursor& c_;
};

// What a canned result shows through the operations its cursor offers: a
// walk back, a bookmark, a filter, a range on its key, an index added to it
// and an edit, insert and delete, each step written down as text.
std::vector<std::string> UseResult(TDataCursor& c) {
  std::vector<std::string> seen;
  std::vector<uint8_t> rec(c.GetRecordSize());
  const auto row = [&] {
    std::string text;
    for (int n = 1; n <= 4; ++n) text += ShownFieldText(c, rec.data(), n) + ",";
    return text + ";";
  };
  const auto walk = [&](const std::string& what) {
    std::string text = what + " " + std::to_string(c.GetRecordCount()) + ":";
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) text += row();
    seen.push_back(text);
  };
  walk("rows");
  std::string back = "back:";
  c.SetToEnd();
  while (c.GetPriorRecord(rec.data()) == rrOk) back += row();
  seen.push_back(back);

  c.SetToBegin();
  for (int i = 0; i < 30; ++i) c.GetNextRecord(rec.data());
  const std::string marked = row();
  const std::vector<uint8_t> mark = c.GetBookmark();
  c.SetToEnd();
  const bool found = c.SetToBookmark(mark.data(), false);
  c.GetCurRecord(rec.data(), false);
  seen.push_back("bookmark " + std::to_string(found) + " " + std::to_string(row() == marked) + " " + row());

  TCursorFilter* filter = c.AddFilter(std::make_unique<TSmallNumFilter>(c));
  c.ActivateFilter(filter);
  walk("filtered");
  c.DropFilter(filter);

  std::vector<uint8_t> low(c.GetRecordSize()), high(c.GetRecordSize());
  const int32_t from = 40, to = 49;
  c.SetFieldValue(1, low.data(), &from);
  c.SetFieldValue(1, high.data(), &to);
  c.SetRange({low.data(), TDataCursor::TKeySource::Record, 1}, {high.data(), TDataCursor::TKeySource::Record, 1});
  walk("range");
  c.ResetRange();

  std::vector<TFieldDescriptor> fields;
  for (int n = 1; n <= c.GetFieldCount(); ++n) fields.push_back(c.GetFieldDef(n));
  try {
    c.AddSecondaryIndex(MakeIndex({.Name = "ByNumd", .Fields = {3}}, fields));
    c.SelectIndex(1);
    walk("by numd");
    c.SelectIndex(0);
  } catch (const ETarnEngineError& e) {
    seen.push_back("index refused " + std::to_string(static_cast<int>(e.ErrorCode())));
  }

  const auto attempt = [&](const std::string& what, const std::function<void()>& edit) {
    try {
      edit();
      walk(what);
    } catch (const ETarnEngineError& e) {
      seen.push_back(what + " refused " + std::to_string(static_cast<int>(e.ErrorCode())));
    }
  };
  attempt("edited", [&] {
    c.SetToBegin();
    c.GetNextRecord(rec.data());
    c.GetCurRecord(rec.data(), true);
    c.SetFieldValue(4, rec.data(), "changed");
    c.ModifyRecord(rec.data());
  });
  attempt("deleted", [&] {
    c.SetToBegin();
    c.GetNextRecord(rec.data());
    c.DeleteRecord(rec.data());
  });
  attempt("inserted", [&] {
    c.InitNewRecord(rec.data());
    const int32_t id = 1000;
    c.SetFieldValue(1, rec.data(), &id);
    c.AppendRecord(rec.data());
  });
  return seen;
}

// A small canned result, stored in one go, answers every operation of its
// cursor as one filled a row at a time does, and a run after those changes
// shows only the rows of its own values.
TEST_F(SqlLookupTest, ASmallResultBehavesAsOneFilledARowAtATime) {
  const TRows expected = Select("s", "id BETWEEN 20 AND 119", false);
  ASSERT_EQ(expected.size(), 100u);
  std::vector<std::string> ways[2];
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "in one go" : "a row at a time");
    std::optional<TSortBatchSize> bound;
    if (way == 1) bound.emplace(1);
    TQueryStatement range(db_);
    range.Prepare("SELECT id, num, numd, name FROM t WHERE id BETWEEN ? AND ?");
    ASSERT_FALSE(range.LiveResult);
    // The result used below follows a run of more rows, whose records and
    // pages lie past its end in the table it reuses.
    EXPECT_EQ(Run(range, IntegerParams({1, 250})), Select("s", "id BETWEEN 1 AND 250", false));
    auto* c = dynamic_cast<TDataCursor*>(range.Execute(IntegerParams({20, 119})));
    ASSERT_NE(c, nullptr);
    ways[way] = UseResult(*c);
    EXPECT_EQ(Run(range, IntegerParams({20, 119})), expected);
    EXPECT_EQ(Run(range, IntegerParams({300, 302})), Select("s", "id BETWEEN 300 AND 302", false));
    EXPECT_EQ(Run(range, IntegerParams({500, 600})), TRows{});
    EXPECT_EQ(Run(range, IntegerParams({290, 330})), Select("s", "id BETWEEN 290 AND 330", false));
  }
  EXPECT_EQ(ways[0], ways[1]);
  ASSERT_GE(ways[0].size(), 8u);
  EXPECT_EQ(ways[0][0].substr(0, 9), "rows 100:");
  EXPECT_EQ(ways[0][2].substr(0, 11), "bookmark 1 ");
  EXPECT_EQ(ways[0][4].substr(0, 9), "range 10:");
}

// An encrypted result is stored batch by batch as each batch fills: the
// first into the empty table in one go, the later ones appended to it, so a
// result grows past what is stored in one go within one run and still gives
// every row, run after run.
TEST_F(SqlLookupTest, AResultGrownPastItsFirstBatchGivesEveryRow) {
  TSortBatchSize bound(700);
  for (const std::string where : {"id BETWEEN 20 AND 119", "num < 9", "id = 7"}) {
    SCOPED_TRACE(where);
    const TRows expected = Select("s", where, false);
    TQueryStatement s(db_);
    s.Prepare("SELECT id, num, numd, name FROM t WHERE " + where + " ENCRYPTED WITH 'secret'");
    EXPECT_EQ(Run(s), expected);
    EXPECT_EQ(Run(s), expected);
  }
}

}  // namespace
}  // namespace tarn
