// MIN and MAX of an indexed column under a WHERE of key ranges on it, alone
// or ANDed with other conditions: the value read from the range's end is the
// one a scan of every passing row finds, for every range form, other
// conditions on indexed and unindexed columns, NULLs, a descending index and
// strings; and an answer near the range's end costs a few index pages, not
// the range's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

class ExtremeInRangeTest : public SqlStatementTest {
 public:
  void SetUp() override {
    SqlStatementTest::SetUp();
    session_->SetPrivateDir(dir_);
    // region: ascending index; rdesc: the same values under a descending
    // index; name: case-sensitive index; nname: the same texts under a
    // case-insensitive index alone; other: no index; id: the primary key.
    MakeTable("w",
              {{"id", T::Integer}, {"region", T::Integer}, {"rdesc", T::Integer}, {"name", T::String, 12},
               {"nname", T::String, 12}, {"other", T::Integer}},
              {{.Name = "ByRegion", .Fields = {2}},
               {.Name = "ByDesc", .Fields = {3}, .DescendingFields = {3}},
               {.Name = "ByName", .Fields = {4}},
               {.Name = "ByNoCase", .Fields = {5}, .CaseInsensitive = true}},
              {1});
    const std::vector<std::string> texts = {"ab", "Ab", "b", "B", "abc", "Zed", "a", "zz"};
    std::vector<TSqlRow> rows;
    for (int64_t i = 1; i <= 60; ++i) {
      const TSqlValue region = i % 5 == 0 ? TSqlValue{} : TSqlValue{(i * 7) % 11};
      const TSqlValue text = i % 6 == 0 ? TSqlValue{} : TSqlValue{texts[static_cast<std::size_t>(i) % texts.size()]};
      rows.push_back({i, region, region, text, text, TSqlValue{i % 9}});
    }
    Insert("w", rows);
  }

  // The aggregate alone (the MIN/MAX shortcut) and as the first of two
  // aggregates, which every passing row feeds.
  void ExpectSameAsScan(const std::string& aggregate, const std::string& where,
                        const TStatementParams& params = {}) {
    const auto alone = Query("SELECT " + aggregate + " FROM w WHERE " + where, params);
    const auto scanned = Query("SELECT " + aggregate + ", COUNT(*) FROM w WHERE " + where, params);
    ASSERT_EQ(alone.size(), 1u) << aggregate << " " << where;
    ASSERT_EQ(scanned.size(), 1u) << aggregate << " " << where;
    EXPECT_EQ(alone[0][0], scanned[0][0]) << aggregate << " WHERE " << where;
  }
};

TEST_F(ExtremeInRangeTest, TheRangesEndIsTheScansAnswer) {
  struct TCase {
    std::string column;
    std::string where;  // with $ for the column
  };
  const std::vector<TCase> cases = {
      // Each range form on an ascending index, empty ranges and ranges that
      // meet in one.
      {"region", "$ > 3"}, {"region", "$ >= 3"}, {"region", "$ < 3"}, {"region", "$ <= 3"},
      {"region", "$ BETWEEN 2 AND 6"}, {"region", "$ = 4"}, {"region", "$ > 100"}, {"region", "$ < 0"},
      {"region", "$ > 1 AND $ < 4"}, {"region", "$ >= 4 AND $ <= 2"}, {"region", "$ = 4 AND $ < 10"},
      {"region", "$ BETWEEN 0 AND 9 AND $ >= 8"},
      // Forms that are not one range, alone or ORed: the WHERE filters as
      // before.
      {"region", "$ <> 3"}, {"region", "$ IN (2, 9)"}, {"region", "$ NOT BETWEEN 2 AND 8"},
      {"region", "$ IS NULL"}, {"region", "$ > 2 OR other > 5"},
      // A range ANDed with conditions on other columns: unindexed, indexed
      // (the key, a descending index, a string index), one that no row
      // passes, one that only a row far into the range passes.
      {"region", "$ > 2 AND other > 5"}, {"region", "$ <= 9 AND other = 0"}, {"region", "$ > 2 AND id > 30"},
      {"region", "$ < 8 AND id BETWEEN 10 AND 20"}, {"region", "$ > 1 AND rdesc < 5"},
      {"region", "$ >= 0 AND name = 'ab'"}, {"region", "$ > 2 AND other > 100"}, {"region", "$ > 2 AND id < 0"},
      {"region", "$ >= 0 AND id = 58"}, {"region", "$ >= 0 AND id = 1"}, {"region", "other = 4 AND $ BETWEEN 1 AND 9"},
      // NULLs of the other column, and NOT over them.
      {"region", "$ > 2 AND name IS NULL"}, {"region", "$ > 0 AND name < 'b'"},
      {"region", "$ > 0 AND NOT (name > 'b')"}, {"region", "$ < 10 AND NOT (nname = 'ab')"},
      // Other conditions on the column itself that are not one range.
      {"region", "$ > 2 AND $ <> 3"}, {"region", "$ < 9 AND $ NOT BETWEEN 2 AND 8"},
      {"region", "$ > 0 AND $ IN (3, 5, 9)"},
      // OR inside the other condition; column-free conditions.
      {"region", "$ > 2 AND (other = 1 OR id > 50)"}, {"region", "$ < 9 AND (name = 'b' OR nname IS NULL)"},
      {"region", "($ > 2 AND other > 3) AND ($ < 9 OR id = 4)"}, {"region", "$ > 2 AND 1 = 0"},
      {"region", "$ > 2 AND 1 = 1"},
      // A descending index: MIN walks from its far end.
      {"rdesc", "$ > 3"}, {"rdesc", "$ < 3"}, {"rdesc", "$ BETWEEN 2 AND 6"}, {"rdesc", "$ = 0"},
      {"rdesc", "$ >= 4 AND $ < 9"}, {"rdesc", "$ > 100"}, {"rdesc", "$ > 2 AND other > 5"},
      {"rdesc", "$ BETWEEN 1 AND 9 AND id > 40"}, {"rdesc", "$ < 9 AND region IS NULL"},
      {"rdesc", "$ >= 0 AND id = 58"},
      // Strings: a NULL text orders as the empty text, which MIN passes over.
      {"name", "$ > 'a'"}, {"name", "$ < 'b'"}, {"name", "$ <= 'B'"}, {"name", "$ >= 'B'"},
      {"name", "$ BETWEEN 'A' AND 'b'"}, {"name", "$ = 'Ab'"}, {"name", "$ < ''"}, {"name", "$ > 'zzz'"},
      {"name", "UPPER($) > 'A'"}, {"name", "$ LIKE 'a%'"}, {"name", "$ > 'a' AND other < 4"},
      {"name", "$ >= 'A' AND UPPER($) = 'AB'"}, {"name", "$ < 'z' AND nname = 'ab'"},
      {"name", "$ > 'A' AND $ LIKE 'a%'"}, {"name", "$ > 'A' AND nname LIKE '%b%'"},
      {"name", "$ <= 'b' AND (region > 8 OR other = 0)"},
      // A case-insensitive index alone takes no shortcut.
      {"nname", "$ > 'a'"}, {"nname", "$ = 'AB'"}, {"nname", "$ > 'a' AND other > 2"},
  };
  for (const TCase& c : cases) {
    std::string where = c.where;
    for (std::size_t at; (at = where.find('$')) != std::string::npos;) where.replace(at, 1, c.column);
    ExpectSameAsScan("MIN(" + c.column + ")", where);
    ExpectSameAsScan("MAX(" + c.column + ")", where);
  }
}

TEST_F(ExtremeInRangeTest, EachRunReadsWithItsOwnParameters) {
  TQueryStatement s(db_);
  s.Prepare("SELECT MIN(name) FROM w WHERE name > ?");
  for (const std::string value : {"a", "abc", "Zed", "", "zz"}) {
    TCursorBase* c = s.Execute(TextParam(value));
    ASSERT_NE(c, nullptr);
    const auto rows = ResultRows(*c);
    const auto scanned = Query("SELECT MIN(name), COUNT(*) FROM w WHERE name > ?", TextParam(value));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], scanned[0][0]) << "name > '" << value << "'";
  }
  // The other condition's constant is this run's as well.
  TQueryStatement t(db_);
  t.Prepare("SELECT MAX(name) FROM w WHERE name < ? AND nname <> ?");
  for (const std::vector<std::string>& values :
       std::vector<std::vector<std::string>>{{"zz", "Zed"}, {"zz", "zed"}, {"b", "abc"}, {"B", "Ab"}, {"a", "x"}}) {
    TCursorBase* c = t.Execute(TextParams(values));
    ASSERT_NE(c, nullptr);
    const auto rows = ResultRows(*c);
    const auto scanned = Query("SELECT MAX(name), COUNT(*) FROM w WHERE name < ? AND nname <> ?", TextParams(values));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], scanned[0][0]) << values[0] << " " << values[1];
  }
}

TEST_F(ExtremeInRangeTest, AValueAtTheRangesEndReadsAFewIndexPages) {
  // Enough rows that the range spans many leaves of 1 KiB.
  std::vector<TSqlRow> rows;
  for (int64_t i = 0; i < 4000; ++i) rows.push_back({1000 + i, i % 50, i % 50, TSqlValue{}, TSqlValue{}, TSqlValue{}});
  Insert("w", rows);
  struct TCase {
    std::string sql;
    std::string value;
    // Index pages: the descent to the walk's start, and those that count an
    // indexed other condition (two for each of its key ranges).
    uint32_t pages = 8;
  };
  const std::vector<TCase> cases = {
      {"SELECT MIN(region) FROM w WHERE region > 2", "3"},
      {"SELECT MAX(region) FROM w WHERE region < 45", "44"},
      {"SELECT MIN(rdesc) FROM w WHERE rdesc >= 5", "5"},
      {"SELECT MAX(rdesc) FROM w WHERE rdesc BETWEEN 1 AND 40", "40"},
      // Other conditions that a record near the range's end passes.
      {"SELECT MIN(region) FROM w WHERE region > 2 AND other IS NULL", "3"},
      {"SELECT MIN(rdesc) FROM w WHERE rdesc >= 5 AND (name IS NULL OR other > 3)", "5"},
      {"SELECT MAX(region) FROM w WHERE region < 45 AND id > 1000", "44", 12},
      {"SELECT MAX(rdesc) FROM w WHERE id <> 1040 AND rdesc BETWEEN 1 AND 40", "40", 16}};
  for (const TCase& c : cases) {
    TQueryStatement s(db_);
    s.Prepare(c.sql);
    TDataCursor& source = *s.Query()->SourceTables.front()->Cursor;
    source.ResetPageReads();
    TCursorBase* result = s.Execute();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(ResultRows(*result), (std::vector<std::vector<std::string>>{{c.value}})) << c.sql;
    // A walk over the range would read every leaf of its thousands of
    // entries.
    EXPECT_LE(source.PageReads(), c.pages) << c.sql;
  }
}

TEST_F(ExtremeInRangeTest, AnAnswerFarIntoTheRangeIsTheScans) {
  // Thousands of rows between the range's ends and the rows that pass.
  std::vector<TSqlRow> rows;
  for (int64_t i = 0; i < 4000; ++i) rows.push_back({1000 + i, i % 50, i % 50, TSqlValue{}, TSqlValue{}, TSqlValue{}});
  for (int64_t i = 9000; i < 9070; ++i) rows.push_back({i, 49, 49, TSqlValue{}, TSqlValue{}, 77});
  Insert("w", rows);
  const std::vector<std::string> wheres = {
      // An index answers for a few records: the WHERE filters.
      "$ >= 0 AND id = 9000", "$ >= 0 AND id = 1000", "$ >= 0 AND (id = 9000 OR id = 1001)",
      // Unindexed, or an index answers for many records, all far into the
      // range from one end: from there the walk gives up and the WHERE
      // filters.
      "$ >= 0 AND other = 77", "$ BETWEEN 0 AND 49 AND other = 77", "$ >= 0 AND id >= 9000", "$ <= 49 AND id BETWEEN 9000 AND 9100", "$ >= 0 AND other = 77 AND id >= 9000",
      // No row passes.
      "$ > 0 AND other = 1000", "$ > 0 AND id = 123456", "$ < 49 AND id >= 9000"};
  for (const std::string column : {"region", "rdesc"}) {
    for (std::string where : wheres) {
      for (std::size_t at; (at = where.find('$')) != std::string::npos;) where.replace(at, 1, column);
      ExpectSameAsScan("MIN(" + column + ")", where);
      ExpectSameAsScan("MAX(" + column + ")", where);
    }
  }
}

}  // namespace
}  // namespace tarn::testing_support
