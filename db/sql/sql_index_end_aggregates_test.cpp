// Several MIN/MAX and COUNT(*) aggregates of a SELECT without WHERE, read
// from the ends of the indexes their columns lead: the row is the one the
// walk over every record merges (the same statement under a WHERE every
// record passes), field for field, in name, type, size and value, for each
// type an index orders, a descending index, a case-insensitive index, NULLs,
// deleted records, uncommitted changes and an empty table; and the row
// costs a few index pages and records, not the table's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// What a result shows: per field its name, type, size and value bytes
// ("NULL" for NULL; a string up to its end), one entry per row.
std::vector<std::string> ShownRows(TCursorBase& c) {
  std::vector<std::string> rows;
  std::vector<uint8_t> record(c.GetRecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == rrOk) {
    std::string row;
    for (int n = 1; n <= c.GetFieldCount(); ++n) {
      const TFieldDescriptor& f = c.GetFieldDef(n);
      row += f.Name() + ":" + std::to_string(f.DataType()) + "/" + std::to_string(f.PhysicalSize()) + "=";
      std::vector<uint8_t> v(std::size_t{f.PhysicalSize()} + 9, 0);
      if (c.GetFieldValue(n, record.data(), v.data())) {
        row += "NULL; ";
        continue;
      }
      const std::size_t length =
          f.DataType() == T::String ? std::strlen(reinterpret_cast<const char*>(v.data())) : f.PhysicalSize();
      for (std::size_t k = 0; k < length; ++k) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", v[k]);
        row += hex;
      }
      row += "; ";
    }
    rows.push_back(row);
  }
  return rows;
}

// The table's texts collated by their bytes (locale 0) or under locale 1033;
// a statement's LOCALE clause may name the other.
class IndexEndAggregatesTest : public SqlStatementTest, public ::testing::WithParamInterface<int32_t> {
 public:
  void SetUp() override {
    SqlStatementTest::SetUp();
    session_->SetPrivateDir(dir_);
    // Every column but plain leads an index: name a case-sensitive one,
    // nname a case-insensitive one, sdesc a descending one.
    MakeTable("w",
              {{"id", T::Integer}, {"score", T::Float}, {"sdesc", T::Integer}, {"name", T::String, 12},
               {"nname", T::String, 12}, {"none", T::Integer}, {"born", T::Date}, {"small", T::SmallInt},
               {"big", T::LargeInt}, {"word", T::Word}, {"ts", T::TimeStamp}, {"flag", T::Boolean},
               {"plain", T::Integer}, {"price", T::Bcd, 2}},
              {{.Name = "ByScore", .Fields = {2}},
               {.Name = "BySdesc", .Fields = {3}, .DescendingFields = {3}},
               {.Name = "ByName", .Fields = {4}},
               {.Name = "ByNName", .Fields = {5}, .CaseInsensitive = true},
               {.Name = "ByNone", .Fields = {6}},
               {.Name = "ByBorn", .Fields = {7, 2}},
               {.Name = "BySmall", .Fields = {8}},
               {.Name = "ByBig", .Fields = {9}, .DescendingFields = {9}},
               {.Name = "ByWord", .Fields = {10}},
               {.Name = "ByTs", .Fields = {11}},
               {.Name = "ByFlag", .Fields = {12}},
               {.Name = "ByPrice", .Fields = {14}}},
              {1}, GetParam());
    Insert("w", Rows(1, 60));
    RunStatement(db_, "UPDATE w SET price = (id - 30) * 1.25 WHERE small IS NOT NULL");
  }

  // Rows first..last, their values spread above and below zero, a NULL in
  // each column now and then (the first row's among them), and texts that
  // differ in case and in bytes above 127.
  static std::vector<TSqlRow> Rows(int64_t first, int64_t last) {
    const std::vector<std::string> texts = {"ab", "Ab", "b", "B", "abc", "Zed", "a", "zz", "\xc5se", "AB"};
    std::vector<TSqlRow> rows;
    for (int64_t i = first; i <= last; ++i) {
      const auto sometimes = [i](int64_t every, TSqlValue v) { return i % every == 1 ? TSqlValue{} : v; };
      const int64_t spread = (i * 37) % 61 - 30;
      rows.push_back({i, sometimes(5, static_cast<double>(spread) / 4), sometimes(6, spread * 3),
                      sometimes(4, texts[static_cast<std::size_t>(i) % texts.size()]),
                      sometimes(7, texts[static_cast<std::size_t>(i * 3) % texts.size()]), TSqlValue{},
                      sometimes(3, 40000 + spread), sometimes(8, -spread), sometimes(9, spread * 1000000000000),
                      sometimes(5, spread + 30), sometimes(6, 45000.5 + spread), sometimes(4, i % 2), spread});
    }
    return rows;
  }

  // Each select list against the same statement under a WHERE every record
  // passes, which merges the row from every record.
  void ExpectEachListAsTheWalk(const std::string& state) {
    struct TCase {
      std::string List;
      std::string Tail = "";  // clauses after FROM (and the WHERE)
    };
    // A LOCALE clause naming another locale than the table's.
    const std::string other_locale = std::string(" LOCALE CODE ") + (GetParam() == 0 ? "1033" : "0");
    const std::vector<TCase> cases = {
        // One aggregate alone.
        {"MIN(score)"},
        {"MAX(score)"},
        {"MIN(sdesc)"},
        {"MIN(name)"},
        {"MAX(none)"},
        {"MIN(big)"},
        {"MIN(score), MAX(score)"},
        {"MAX(score), MIN(score), COUNT(*)"},
        {"MIN(score), MIN(score), MAX(score), MAX(score)"},
        {"COUNT(*), MIN(id), MAX(id)"},
        {"MIN(sdesc), MAX(sdesc)"},
        {"MIN(score), MAX(sdesc), COUNT(*), MIN(sdesc)"},
        {"MIN(name), MAX(name), COUNT(*)"},
        {"MIN(name), MAX(name), COUNT(*)", other_locale},
        {"MIN(score), MAX(name)", other_locale},
        {"MIN(nname), MAX(nname)"},
        {"MIN(name), MAX(nname)"},
        {"MIN(none), MAX(none), COUNT(*)"},
        {"MIN(none), MAX(score)"},
        {"MIN(born), MAX(born)"},
        {"MIN(small), MAX(small), MIN(big), MAX(big)"},
        {"MIN(word), MAX(word), MIN(ts), MAX(ts)"},
        {"MIN(price), MAX(price)"},
        {"MIN(plain), MAX(score)"},
        {"COUNT(*), COUNT(*)"},
        {"MIN(score) AS lo, MAX(score) AS hi, COUNT(*) AS n"},
        {"MIN(score), MAX(score), COUNT(*)", " TOP 1"},
        {"MIN(score) + 1, MAX(score)"},
        {"AVG(score), MIN(score)"},
        {"COUNT(name), MIN(name)"},
        {"SUM(sdesc), MAX(sdesc)"},
    };
    for (const TCase& c : cases) {
      const std::string sql = "SELECT " + c.List + " FROM w";
      TQueryStatement read(db_), walked(db_);
      read.Prepare(sql + c.Tail);
      walked.Prepare(sql + " WHERE 1 = 1" + c.Tail);
      TCursorBase* a = read.Execute();
      TCursorBase* b = walked.Execute();
      ASSERT_NE(a, nullptr) << sql << c.Tail;
      ASSERT_NE(b, nullptr) << sql << c.Tail;
      const std::vector<std::string> rows = ShownRows(*a);
      EXPECT_EQ(rows.size(), 1u) << state << ": " << sql << c.Tail;
      EXPECT_EQ(rows, ShownRows(*b)) << state << ": " << sql << c.Tail;
    }
  }
};

TEST_P(IndexEndAggregatesTest, TheRowIsTheWalksInEveryState) {
  ExpectEachListAsTheWalk("loaded");
  // Records holding extremes (the least and greatest spreads lie at ids
  // 5 and 28 and their neighbours) and others go.
  RunStatement(db_, "DELETE FROM w WHERE id IN (5, 10, 15, 20, 25, 28, 30, 35, 44, 11, 2, 60)");
  ExpectEachListAsTheWalk("after deletes");
  // Uncommitted changes are seen by the statement of the same session, and
  // gone again after the rollback.
  RunStatement(db_, "START TRANSACTION");
  Insert("w", Rows(100, 104));
  RunStatement(db_, "UPDATE w SET score = 1000, sdesc = -1000, name = '~', small = -999 WHERE id = 7");
  // The records that now hold the least and greatest spreads among them.
  RunStatement(db_, "DELETE FROM w WHERE id IN (3, 33, 56)");
  ExpectEachListAsTheWalk("in a transaction");
  RunStatement(db_, "ROLLBACK");
  ExpectEachListAsTheWalk("rolled back");
  RunStatement(db_,
               "UPDATE w SET score = NULL, sdesc = NULL, name = NULL, nname = NULL, born = NULL, small = NULL, "
               "big = NULL, word = NULL, ts = NULL, flag = NULL, plain = NULL, price = NULL");
  ExpectEachListAsTheWalk("every value NULL");
  RunStatement(db_, "DELETE FROM w");
  ExpectEachListAsTheWalk("empty");
}

TEST_P(IndexEndAggregatesTest, TheRowReadsAFewPagesAndRecords) {
  // Enough records that a walk over them reads hundreds of blocks.
  Insert("w", Rows(1000, 5000));
  const std::vector<std::string> statements = {
      "SELECT MIN(score), MAX(score) FROM w",
      "SELECT MIN(score), MAX(sdesc), COUNT(*) FROM w",
      "SELECT MIN(big), MAX(big), MAX(born), MIN(born) FROM w",
      "SELECT MAX(name), MIN(name), MAX(big), COUNT(*) FROM w",
      // One aggregate whose end of the index holds the NULLs: a fifth of
      // the records, or all of them.
      "SELECT MIN(score) FROM w",
      "SELECT MIN(big) FROM w",
      "SELECT MIN(none) FROM w",
  };
  for (const std::string& sql : statements) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    TDataCursor& source = *s.Query()->SourceTables.front()->Cursor;
    TDataFile& data = *Data(source.Table());
    source.ResetPageReads();
    const uint32_t requests_before = data.Requests;
    TCursorBase* result = s.Execute();
    ASSERT_NE(result, nullptr) << sql;
    ASSERT_EQ(ShownRows(*result).size(), 1u) << sql;
    const uint32_t requests = data.Requests - requests_before;
    // A descent per index end and the first record with a value there.
    EXPECT_LE(source.PageReads(), 40u) << sql;
    EXPECT_LE(requests, 20u) << sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, IndexEndAggregatesTest, ::testing::Values(0, 1033));

}  // namespace
}  // namespace tarn::testing_support
