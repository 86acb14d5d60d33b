// COUNT(*) alone under a WHERE of index conditions: the count read from the
// index pages is the one the WHERE's filter and a scan of every record find,
// for every condition form, NULLs, a descending index, strings with and
// without case, empty and deleted records; and the count costs a few index
// pages, not the entries of its ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

class CountInRangeTest : public SqlStatementTest {
 public:
  // Each indexed column has an unindexed twin holding the same values, which
  // the same WHERE can only scan.
  void SetUp() override {
    SqlStatementTest::SetUp();
    session_->SetPrivateDir(dir_);
    // region: ascending index; rdesc: descending; name: case-sensitive;
    // nname: case-insensitive alone; band: 19, 20 and 21 rows of 1, 2 and 3,
    // about the count a set of 640 records keeps as a list before words.
    MakeTable("w",
              {{"id", T::Integer}, {"region", T::Integer}, {"rdesc", T::Integer}, {"name", T::String, 12},
               {"nname", T::String, 12}, {"band", T::Integer}, {"region_s", T::Integer}, {"rdesc_s", T::Integer},
               {"name_s", T::String, 12}, {"nname_s", T::String, 12}, {"band_s", T::Integer}},
              {{.Name = "ByRegion", .Fields = {2}},
               {.Name = "ByDesc", .Fields = {3}, .DescendingFields = {3}},
               {.Name = "ByName", .Fields = {4}},
               {.Name = "ByNoCase", .Fields = {5}, .CaseInsensitive = true},
               {.Name = "ByBand", .Fields = {6}}});
    const std::vector<std::string> texts = {"ab", "Ab", "b", "B", "abc", "Zed", "a", "zz", "aB", "abd"};
    std::vector<TSqlRow> rows;
    for (int64_t i = 1; i <= 660; ++i) {
      const TSqlValue region = i % 5 == 0 ? TSqlValue{} : TSqlValue{(i * 7) % 11};
      const TSqlValue text = i % 6 == 0 ? TSqlValue{} : TSqlValue{texts[static_cast<std::size_t>(i) % texts.size()]};
      const TSqlValue band = i <= 19 ? TSqlValue{int64_t{1}} : i <= 39 ? TSqlValue{int64_t{2}}
                             : i <= 60 ? TSqlValue{int64_t{3}} : TSqlValue{int64_t{4 + i % 3}};
      rows.push_back({i, region, region, text, text, band, region, region, text, text, band});
    }
    Insert("w", rows);
  }

  // The count alone (the shortcut), as the WHERE's filter counts it (two
  // aggregates), and with the WHERE on the unindexed twins (a scan).
  void ExpectSameCounts(const std::string& where, const TStatementParams& params = {}) {
    std::string scanned = where;
    for (const char* column : {"region", "rdesc", "nname", "name", "band"}) {
      const std::string from = std::string(column) + "$", to = std::string(column) + "_s";
      for (std::size_t at; (at = scanned.find(from)) != std::string::npos;) scanned.replace(at, from.size(), to);
    }
    std::string indexed = where;
    for (std::size_t at; (at = indexed.find('$')) != std::string::npos;) indexed.erase(at, 1);
    const auto alone = Query("SELECT COUNT(*) FROM w WHERE " + indexed, params);
    const auto filtered = Query("SELECT COUNT(*), COUNT(*) FROM w WHERE " + indexed, params);
    const auto scan = Query("SELECT COUNT(*) FROM w WHERE " + scanned, params);
    ASSERT_EQ(alone.size(), 1u) << where;
    ASSERT_EQ(filtered.size(), 1u) << where;
    ASSERT_EQ(scan.size(), 1u) << where;
    EXPECT_EQ(alone[0][0], filtered[0][0]) << "WHERE " << indexed;
    EXPECT_EQ(alone[0][0], scan[0][0]) << "WHERE " << indexed;
  }

  // Every form; $ follows each indexed column name.
  void ExpectSameCountsForEveryForm() {
    const std::vector<std::string> wheres = {
        // Each comparison on an ascending index, empty ranges and NULLs.
        "region$ = 4", "region$ <> 4", "region$ > 3", "region$ >= 3", "region$ < 3", "region$ <= 3",
        "region$ BETWEEN 2 AND 6", "region$ NOT BETWEEN 2 AND 6", "region$ > 100", "region$ < 0",
        "region$ IS NULL", "region$ IS NOT NULL", "region$ = 11",
        // Ranges joined by AND, meeting in one, empty, and with another column.
        "region$ > 1 AND region$ < 4", "region$ >= 4 AND region$ <= 2", "region$ = 4 AND region$ < 10",
        "region$ BETWEEN 0 AND 9 AND region$ >= 8 AND region$ <> 5", "region$ > 2 AND band$ = 2",
        // Lists: items counted once each, and repeated.
        "region$ IN (2, 9)", "region$ IN (2, 2, 9)", "region$ NOT IN (2, 9)",
        // A descending index.
        "rdesc$ > 3", "rdesc$ < 3", "rdesc$ BETWEEN 2 AND 6", "rdesc$ = 0", "rdesc$ >= 4 AND rdesc$ < 9",
        "rdesc$ IS NULL", "rdesc$ <> 6",
        // Strings: a NULL text orders as the empty text; prefixes.
        "name$ > 'a'", "name$ < 'b'", "name$ <= 'B'", "name$ >= 'B'", "name$ BETWEEN 'A' AND 'b'",
        "name$ = 'Ab'", "name$ < ''", "name$ > 'zzz'", "name$ LIKE 'a%'", "name$ LIKE 'ab%'", "name$ LIKE 'q%'",
        "name$ NOT LIKE 'a%'", "name$ IS NULL", "name$ <> 'ab'", "name$ = ''",
        "name$ LIKE 'a%' AND name$ < 'abc'",
        // Without regard to case: the case-insensitive index.
        "UPPER(nname$) = UPPER('ab')", "UPPER(nname$) LIKE UPPER('ab%')", "UPPER(nname$) > 'A'",
        "LOWER(nname$) = 'abd'", "UPPER(nname$) LIKE 'Q%'", "nname$ IS NULL",
        // About the list's limit: 19, 20, 21 and 41 matches.
        "band$ = 1", "band$ = 2", "band$ = 3", "band$ BETWEEN 2 AND 3", "band$ >= 4",
    };
    for (const std::string& where : wheres) ExpectSameCounts(where);
  }

  void DeleteWhere(const std::string& where) {
    TQueryStatement s(db_);
    s.Prepare("DELETE FROM w WHERE " + where);
    s.Execute();
  }
};

TEST_F(CountInRangeTest, TheIndexCountIsTheFiltersAndTheScans) { ExpectSameCountsForEveryForm(); }

TEST_F(CountInRangeTest, DeletedAndEmptyTablesCountAlike) {
  // Deleted slots lie among the records (and stay in the table's files).
  DeleteWhere("id < 30 OR id > 600 OR region_s = 7");
  ExpectSameCountsForEveryForm();
  DeleteWhere("id > 0");
  for (const std::string where : {"region$ = 4", "region$ IS NULL", "name$ LIKE 'a%'", "band$ > 0"})
    ExpectSameCounts(where);
}

TEST_F(CountInRangeTest, EachRunCountsWithItsOwnParameters) {
  TQueryStatement s(db_);
  s.Prepare("SELECT COUNT(*) FROM w WHERE name LIKE ?");
  for (const std::string value : {"a%", "ab%", "Zed", "", "zz%", "%"}) {
    TCursorBase* c = s.Execute(TextParam(value));
    ASSERT_NE(c, nullptr);
    const auto rows = ResultRows(*c);
    const auto scanned = Query("SELECT COUNT(*) FROM w WHERE name_s LIKE ?", TextParam(value));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], scanned[0]) << "name LIKE '" << value << "'";
  }
}

TEST_F(CountInRangeTest, ACountReadsAFewIndexPages) {
  // Enough rows that each range spans many leaves of 1 KiB.
  std::vector<TSqlRow> rows;
  for (int64_t i = 0; i < 4000; ++i) {
    const TSqlValue text = i % 4 == 0 ? TSqlValue{} : TSqlValue{std::string(i % 2 ? "town" : "towns") + "x"};
    rows.push_back({1000 + i, i % 3, i % 3, text, text, int64_t{9}, i % 3, i % 3, text, text, int64_t{9}});
  }
  Insert("w", rows);
  const std::vector<std::string> wheres = {"region$ = 1", "region$ >= 1", "rdesc$ BETWEEN 0 AND 1",
                                           "name$ LIKE 'town%'", "name$ = 'townx'", "name$ IS NULL",
                                           "UPPER(nname$) LIKE 'TOWNS%'", "band$ > 8 AND band$ < 10"};
  for (const std::string& where : wheres) {
    std::string indexed = where, scanned = where;
    for (std::size_t at; (at = indexed.find('$')) != std::string::npos;) indexed.erase(at, 1);
    for (std::size_t at; (at = scanned.find('$')) != std::string::npos;) scanned.replace(at, 1, "_s");
    const std::string sql = "SELECT COUNT(*) FROM w WHERE " + indexed;
    TQueryStatement s(db_);
    s.Prepare(sql);
    TDataCursor& source = *s.Query()->SourceTables.front()->Cursor;
    source.ResetPageReads();
    TCursorBase* result = s.Execute();
    ASSERT_NE(result, nullptr);
    const auto counted = ResultRows(*result);
    EXPECT_EQ(counted, Query("SELECT COUNT(*) FROM w WHERE " + scanned)) << sql;
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_GT(std::stoi(counted[0][0]), 900) << sql;
    // A descent per range end; a walk over the range would read every leaf
    // of its thousands of entries.
    EXPECT_LE(source.PageReads(), 10u) << sql;
  }
}

}  // namespace
}  // namespace tarn::testing_support
