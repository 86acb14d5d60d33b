// GROUP BY an indexed column with COUNTs: the groups read from the index
// are the rows, names, types and order the general path gives (the same
// statement with a condition on another column that holds for every row),
// for each key type, NULLs, HAVING, ORDER BY either way, TOP, WHERE ranges,
// parameters, deleted records, an empty table and a transaction's own
// changes; and the groups cost a few index pages, not a read of every entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// A statement's result: the name, type and size of each field it shows,
// then its rows.
struct TShownResult {
  std::vector<std::string> Fields;
  std::vector<std::vector<std::string>> Rows;
  bool operator==(const TShownResult&) const = default;
};

class IndexGroupsTest : public SqlStatementTest {
 public:
  // region: ascending index; rdesc: descending; name: case-sensitive;
  // nname: case-insensitive; small: SMALLINT with few NULLs; day: DATE;
  // amount: FLOAT (a key that holds -0.0 and 0.0 alike).
  void SetUp() override {
    SqlStatementTest::SetUp();
    session_->SetPrivateDir(dir_);
    MakeTable("w",
              {{"id", T::Integer}, {"region", T::Integer}, {"rdesc", T::Integer}, {"name", T::String, 12},
               {"nname", T::String, 12}, {"small", T::SmallInt}, {"day", T::Date}, {"amount", T::Float}},
              {{.Name = "ByRegion", .Fields = {2}},
               {.Name = "ByDesc", .Fields = {3}, .DescendingFields = {3}},
               {.Name = "ByName", .Fields = {4}},
               {.Name = "ByNoCase", .Fields = {5}, .CaseInsensitive = true},
               {.Name = "BySmall", .Fields = {6}},
               {.Name = "ByDay", .Fields = {7}},
               {.Name = "ByAmount", .Fields = {8}}});
    Insert("w", Rows(1, 700));
  }

  static std::vector<TSqlRow> Rows(int64_t from, int64_t to) {
    const std::vector<std::string> texts = {"ab", "Ab", "b", "B", "abc", "Zed", "a", "zz", "aB", "abd", ""};
    std::vector<TSqlRow> rows;
    for (int64_t i = from; i <= to; ++i) {
      const TSqlValue region = i % 5 == 0 ? TSqlValue{} : TSqlValue{(i * 7) % 11 - 3};
      const TSqlValue text = i % 6 == 0 ? TSqlValue{} : TSqlValue{texts[static_cast<std::size_t>(i * 3) % texts.size()]};
      const TSqlValue day = i % 7 == 0 ? TSqlValue{} : TSqlValue{int64_t{738000} + (i * 5) % 13};
      const TSqlValue amount = i % 4 == 0 ? TSqlValue{-0.0} : i % 4 == 1 ? TSqlValue{0.0} : TSqlValue{1.5};
      // A few NULLs, which share a leaf.
      const TSqlValue small = i % 97 == 0 ? TSqlValue{} : TSqlValue{(i * 5) % 9 - 2};
      rows.push_back({i, region, region, text, text, small, day, amount});
    }
    return rows;
  }

  TShownResult Run(const std::string& sql, const TStatementParams& params = {}) {
    TShownResult shown;
    TQueryStatement s(db_);
    TCursorBase* c = nullptr;
    // A statement refused is refused alike on both paths.
    try {
      s.Prepare(sql);
      c = s.Execute(params);
    } catch (const ETarnEngineError& e) {
      shown.Fields.push_back(std::to_string(e.ErrorCode()));
      return shown;
    }
    EXPECT_NE(c, nullptr) << sql;
    if (c == nullptr) return shown;
    for (int n = 1; n <= c->GetFieldCount(); ++n) {
      const TFieldDescriptor& f = c->GetFieldDef(n);
      shown.Fields.push_back(f.Name() + " " + std::to_string(f.DataType()) + " " + std::to_string(f.PhysicalSize()));
    }
    shown.Rows = ResultRows(*c);
    return shown;
  }

  // The statement with "id > 0" (true of every row) added to its WHERE,
  // which leaves it to the general path.
  static std::string OnGeneralPath(const std::string& sql) {
    const std::size_t group = sql.find(" GROUP BY ");
    const std::size_t where = sql.find(" WHERE ");
    std::string general = sql;
    if (where != std::string::npos && where < group) general.insert(group, " AND id > 0");
    else general.insert(group, " WHERE id > 0");
    return general;
  }

  void ExpectAsGeneralPath(const std::string& sql, const TStatementParams& params = {}) {
    EXPECT_EQ(Run(sql, params), Run(OnGeneralPath(sql), params)) << sql;
  }

  // Every case on every column; in a case, $ is the column, and lo, hi and
  // eq stand for constants of its type.
  void ExpectEveryCaseAsGeneralPath() {
    struct TColumn {
      std::string Name, Lo, Hi, Eq;
    };
    const std::vector<TColumn> columns = {{"region", "-1", "4", "2"},     {"rdesc", "-1", "4", "2"},
                                          {"name", "'B'", "'b'", "'ab'"}, {"nname", "'B'", "'b'", "'ab'"},
                                          {"small", "-1", "4", "2"},      {"day", "738003", "738009", "738005"},
                                          {"amount", "0.0", "1.0", "0.0"}};
    const std::vector<std::string> cases = {
        "SELECT $, COUNT(*) FROM w GROUP BY $",
        "SELECT COUNT(*) AS n, $ FROM w GROUP BY $",
        "SELECT $ AS g FROM w GROUP BY $",
        "SELECT $, COUNT(*), COUNT(*) AS again FROM w GROUP BY $",
        "SELECT $, COUNT($) FROM w GROUP BY $",
        "SELECT COUNT($), $, COUNT(*) FROM w GROUP BY $ HAVING COUNT($) < 70",
        "SELECT $, COUNT($) FROM w WHERE $ IS NULL OR $ > lo GROUP BY $",
        "SELECT $, COUNT(id), COUNT(*) FROM w GROUP BY $",
        "SELECT $, COUNT(*) + 1 FROM w GROUP BY $",
        "SELECT $, COUNT(*) FROM w GROUP BY $ HAVING COUNT(*) > 60",
        "SELECT $, COUNT(*) FROM w GROUP BY $ HAVING $ IS NULL OR COUNT(*) < 50",
        "SELECT $, COUNT(*) FROM w GROUP BY $ ORDER BY $",
        "SELECT $, COUNT(*) FROM w GROUP BY $ ORDER BY $ DESC",
        "SELECT $, COUNT(*) FROM w GROUP BY $ ORDER BY 1 DESC TOP 3",
        "SELECT $, COUNT(*) FROM w GROUP BY $ TOP 2",
        "SELECT $, COUNT(*) FROM w GROUP BY $ ORDER BY 2 DESC",
        "SELECT $, COUNT(*) FROM w WHERE $ IS NOT NULL GROUP BY $ HAVING COUNT(*) > 20",
        "SELECT $, COUNT(*) FROM w WHERE $ IS NULL GROUP BY $",
        "SELECT $, COUNT(*) FROM w WHERE $ > lo GROUP BY $",
        "SELECT $, COUNT(*) FROM w WHERE $ <= hi GROUP BY $ ORDER BY $ DESC",
        "SELECT $, COUNT(*) FROM w WHERE $ BETWEEN lo AND hi GROUP BY $",
        "SELECT $, COUNT(*) FROM w WHERE $ >= lo AND $ < hi AND $ IS NOT NULL GROUP BY $",
        "SELECT $, COUNT(*) FROM w WHERE $ = eq GROUP BY $",
        "SELECT $, COUNT(*) FROM w WHERE $ > hi AND $ < lo GROUP BY $",
        "SELECT $, COUNT(*) FROM w WHERE $ <> eq GROUP BY $",
        "SELECT $, COUNT(*) FROM w WHERE $ IN (lo, hi) GROUP BY $",
    };
    for (const TColumn& column : columns) {
      for (std::string sql : cases) {
        const std::pair<std::string, std::string> names[] = {
            {"$", column.Name}, {"lo", column.Lo}, {"hi", column.Hi}, {"eq", column.Eq}};
        for (const auto& [from, to] : names)
          for (std::size_t at; (at = sql.find(from)) != std::string::npos;) sql.replace(at, from.size(), to);
        ExpectAsGeneralPath(sql);
      }
    }
    ExpectAsGeneralPath("SELECT name, COUNT(*) FROM w WHERE name LIKE 'a%' GROUP BY name");
    ExpectAsGeneralPath("SELECT w.region AS r, COUNT(*) AS c FROM w GROUP BY w.region HAVING COUNT(*) >= 10");
  }
};

TEST_F(IndexGroupsTest, EveryShapeGivesWhatTheGeneralPathGives) { ExpectEveryCaseAsGeneralPath(); }

TEST_F(IndexGroupsTest, DeletedRecordsAndAnEmptyTableGroupAlike) {
  RunStatement(db_, "DELETE FROM w WHERE id < 40 OR id > 650 OR region = 1 OR name = 'zz'");
  ExpectEveryCaseAsGeneralPath();
  RunStatement(db_, "DELETE FROM w");
  EXPECT_TRUE(Run("SELECT region, COUNT(*) FROM w GROUP BY region").Rows.empty());
  ExpectEveryCaseAsGeneralPath();
}

TEST_F(IndexGroupsTest, ATransactionsOwnChangesAreGrouped) {
  RunStatement(db_, "START TRANSACTION");
  RunStatement(db_, "DELETE FROM w WHERE region = 2 OR id < 100");
  RunStatement(db_, "UPDATE w SET region = 40, name = 'new' WHERE id > 600");
  RunStatement(db_, "INSERT INTO w (id, region, name) VALUES (9000, NULL, 'Zed')");
  ExpectEveryCaseAsGeneralPath();
  RunStatement(db_, "ROLLBACK");
  ExpectEveryCaseAsGeneralPath();
}

TEST_F(IndexGroupsTest, EachRunGroupsWithItsOwnParameters) {
  TQueryStatement s(db_);
  s.Prepare("SELECT name, COUNT(*) FROM w WHERE name >= ? GROUP BY name");
  for (const std::string value : {"a", "ab", "B", "zzz", ""}) {
    TCursorBase* c = s.Execute(TextParam(value));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ResultRows(*c), Query("SELECT name, COUNT(*) FROM w WHERE name >= ? AND id > 0 GROUP BY name",
                                    TextParam(value)))
        << "name >= '" << value << "'";
  }
}

TEST_F(IndexGroupsTest, TheGroupsCostAFewIndexPages) {
  // Thousands of entries in three large groups and NULLs: 1 KiB leaves
  // hold a few dozen entries each, so a walk over them reads a hundred.
  RunStatement(db_, "DELETE FROM w");
  std::vector<TSqlRow> rows;
  for (int64_t i = 0; i < 4000; ++i) {
    const TSqlValue region = i % 4 == 0 ? TSqlValue{} : TSqlValue{i % 3};
    const TSqlValue text = i % 4 == 0 ? TSqlValue{} : TSqlValue{std::string(i % 2 ? "town" : "towns")};
    rows.push_back({1000 + i, region, region, text, text, region, TSqlValue{}, TSqlValue{}});
  }
  Insert("w", rows);
  const std::vector<std::string> statements = {
      "SELECT region, COUNT(*) FROM w GROUP BY region",
      "SELECT region, COUNT(*) FROM w WHERE region IS NOT NULL GROUP BY region HAVING COUNT(*) > 900",
      "SELECT name, COUNT(*) FROM w GROUP BY name ORDER BY name DESC",
      "SELECT name, COUNT(*) FROM w WHERE name BETWEEN 'town' AND 'townz' GROUP BY name",
  };
  for (const std::string& sql : statements) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    TDataCursor& source = *s.Query()->SourceTables.front()->Cursor;
    source.ResetPageReads();
    TCursorBase* result = s.Execute();
    ASSERT_NE(result, nullptr);
    const uint32_t reads = source.PageReads();
    const auto rows_read = ResultRows(*result);
    EXPECT_EQ(rows_read, Query(OnGeneralPath(sql))) << sql;
    EXPECT_FALSE(rows_read.empty()) << sql;
    // Read from the index (the general path reads the records alone, or
    // every leaf of a WHERE's range), a descent or two per large group.
    EXPECT_GT(reads, 0u) << sql;
    EXPECT_LE(reads, 30u) << sql;
  }
}

}  // namespace
}  // namespace tarn::testing_support
