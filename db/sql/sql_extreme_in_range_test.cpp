// MIN and MAX of an indexed column under a WHERE of key ranges on it: the
// value read at the range's end is the one a scan of every passing row
// finds, for every range form, NULLs, a descending index and strings; and
// the read costs a few index pages, not the range's.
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
    // case-insensitive index alone; other: no index.
    MakeTable("w",
              {{"id", T::Integer}, {"region", T::Integer}, {"rdesc", T::Integer}, {"name", T::String, 12},
               {"nname", T::String, 12}, {"other", T::Integer}},
              {{.Name = "ByRegion", .Fields = {2}},
               {.Name = "ByDesc", .Fields = {3}, .DescendingFields = {3}},
               {.Name = "ByName", .Fields = {4}},
               {.Name = "ByNoCase", .Fields = {5}, .CaseInsensitive = true}});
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
      // Forms that are not one range, and a condition on another column:
      // the WHERE filters as before.
      {"region", "$ <> 3"}, {"region", "$ IN (2, 9)"}, {"region", "$ NOT BETWEEN 2 AND 8"},
      {"region", "$ > 2 AND other > 5"}, {"region", "$ IS NULL"},
      // A descending index: MIN walks from its far end.
      {"rdesc", "$ > 3"}, {"rdesc", "$ < 3"}, {"rdesc", "$ BETWEEN 2 AND 6"}, {"rdesc", "$ = 0"},
      {"rdesc", "$ >= 4 AND $ < 9"}, {"rdesc", "$ > 100"},
      // Strings: a NULL text orders as the empty text, which MIN passes over.
      {"name", "$ > 'a'"}, {"name", "$ < 'b'"}, {"name", "$ <= 'B'"}, {"name", "$ >= 'B'"},
      {"name", "$ BETWEEN 'A' AND 'b'"}, {"name", "$ = 'Ab'"}, {"name", "$ < ''"}, {"name", "$ > 'zzz'"},
      {"name", "UPPER($) > 'A'"}, {"name", "$ LIKE 'a%'"},
      // A case-insensitive index alone takes no shortcut.
      {"nname", "$ > 'a'"}, {"nname", "$ = 'AB'"},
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
}

TEST_F(ExtremeInRangeTest, AValueAtTheRangesEndReadsAFewIndexPages) {
  // Enough rows that the range spans many leaves of 1 KiB.
  std::vector<TSqlRow> rows;
  for (int64_t i = 0; i < 4000; ++i) rows.push_back({1000 + i, i % 50, i % 50, TSqlValue{}, TSqlValue{}, TSqlValue{}});
  Insert("w", rows);
  struct TCase {
    std::string sql;
    std::string value;
  };
  const std::vector<TCase> cases = {{"SELECT MIN(region) FROM w WHERE region > 2", "3"},
                                    {"SELECT MAX(region) FROM w WHERE region < 45", "44"},
                                    {"SELECT MIN(rdesc) FROM w WHERE rdesc >= 5", "5"},
                                    {"SELECT MAX(rdesc) FROM w WHERE rdesc BETWEEN 1 AND 40", "40"}};
  for (const TCase& c : cases) {
    TQueryStatement s(db_);
    s.Prepare(c.sql);
    TDataCursor& source = *s.Query()->SourceTables.front()->Cursor;
    source.ResetPageReads();
    TCursorBase* result = s.Execute();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(ResultRows(*result), (std::vector<std::vector<std::string>>{{c.value}})) << c.sql;
    // A descent per end at most; a walk over the range would read every leaf
    // of its thousands of entries.
    EXPECT_LE(source.PageReads(), 8u) << c.sql;
  }
}

}  // namespace
}  // namespace tarn::testing_support
