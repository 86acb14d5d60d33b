// Statement features: SELECT @@IDENTITY, the hidden columns of a result,
// SaveResult, and CREATE TABLE's full-text index settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/table/cursor_blobs.h"
#include "db/table/field_layout.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

// Each Run or Query call prepares and drops a statement of its own, so a test that must keep one
// statement over several runs, or look at its cursor, declares a TQueryStatement itself.
class SqlFeaturesTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    Run("CREATE TABLE t (id AUTOINC, amount INTEGER, name VARCHAR(10), PRIMARY KEY (id))");
    // A second AUTOINC table with its own counter lets a test tell the last value of the session
    // from the last value of one table.
    Run("CREATE TABLE u (n AUTOINC, x INTEGER)");
  }
  int32_t Run(const std::string& sql) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    s.Execute();
    return s.RowsAffected;
  }
  // The statement owns the cursor, so the rows are copied out as text before s goes out of scope.
  // A statement without a result gives the same empty Rows as a SELECT that finds nothing.
  Rows Query(const std::string& sql) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    TCursorBase* c = s.Execute();
    return c ? ResultRows(*c) : Rows{};
  }
};

TEST_F(SqlFeaturesTest, IdentityIsTheLastAutoincValueTheSessionsInsertsAssigned) {
  TQueryStatement identity(db_);
  // Prepared once, before any insert, and then only run again: the changing answers below show
  // that the value is read at Execute and not fixed by Prepare.
  identity.Prepare("SELECT @@IDENTITY");
  auto last = [&] { return ResultRows(*identity.Execute()); };
  EXPECT_EQ(last(), (Rows{{"0"}})) << "none assigned yet";
  Run("INSERT INTO t (amount, name) VALUES (5, 'a')");
  Run("INSERT INTO t (amount, name) VALUES (6, 'b')");
  EXPECT_EQ(last(), (Rows{{"2"}}));
  // The counter of u starts at 1, so the expected identity goes down from 2 to 1.
  Run("INSERT INTO u (x) VALUES (1)");
  EXPECT_EQ(last(), (Rows{{"1"}})) << "the last insert of any table";
  // A value given for the AUTOINC column is not one the engine assigned.
  Run("INSERT INTO u (n, x) VALUES (40, 2)");
  EXPECT_EQ(last(), (Rows{{"1"}}));
  // u holds two rows by now (x = 1 and x = 2), so t, which already has ids 1 and 2, assigns 3 and
  // 4 in this one statement.
  EXPECT_EQ(Run("INSERT INTO t (amount, name) SELECT x, 'c' FROM u"), 2);
  EXPECT_EQ(last(), (Rows{{"4"}}));
  // A result table does not count: it takes no values of its own.
  Query("SELECT * FROM t ORDER BY name");
  EXPECT_EQ(last(), (Rows{{"4"}}));
  EXPECT_EQ(identity.Execute()->GetFieldDef(1).Name(), "Identity");
}

TEST_F(SqlFeaturesTest, HiddenColumnsHoldAggregatesAndSystemValuesButAreNotShown) {
  Run("INSERT INTO t (amount, name) VALUES (5, 'a')");
  Run("INSERT INTO t (amount, name) VALUES (7, 'a')");
  TQueryStatement s(db_);
  // Both rows fall into group 'a': SUM is 5 + 7 = 12, total is 12 + 1 = 13 and AVG is 12 / 2 = 6.
  s.Prepare("SELECT name, SUM(amount) + 1 AS total, AVG(amount) FROM t GROUP BY name");
  TCursorBase& c = *s.Execute();
  std::vector<std::string> visible, hidden;
  // Field numbers run from 1 up to and including the count, and the count takes in the hidden
  // fields.
  for (int n = 1; n <= c.GetFieldCount(); ++n) {
    const TFieldDescriptor& f = c.GetFieldDef(n);
    (f.GetByte(TFieldDescriptor::kHiddenOffset) != 0 ? hidden : visible).push_back(f.Name());
  }
  EXPECT_EQ(visible, (std::vector<std::string>{"name", "total", "Average Of amount"}));
  // An ASSERT, because the next lines index hidden[0] to hidden[2] and must not run on a shorter
  // vector.
  ASSERT_EQ(hidden.size(), 3u);
  EXPECT_EQ(hidden[0], "Sum Of amount");
  // rfind with position 0 tests for a prefix only; whatever follows the prefix in the name is left
  // open.
  EXPECT_EQ(hidden[1].rfind("Sys__Avg__Count", 0), 0u);
  EXPECT_EQ(hidden[2].rfind("Sys__Avg__Sum", 0), 0u);
  // The hidden column feeds the expression over it.
  std::vector<uint8_t> row(c.GetRecordSize());
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(row.data()), rrOk);
  uint8_t total[16] = {};
  // The memcpy below takes exactly 8 bytes into an int64_t, so any other field size has to stop
  // the test here.
  ASSERT_EQ(c.GetFieldDef(2).PhysicalSize(), 8);
  c.GetFieldValue(2, row.data(), total);
  int64_t value = 0;
  std::memcpy(&value, total, 8);
  EXPECT_EQ(value, 13);
  // INSERT ... SELECT pairs only the visible columns with its target's.
  Run("CREATE TABLE g (name VARCHAR(10), total INTEGER, average FLOAT)");
  // The result has six fields and g has three, so the insert only fits when the three hidden ones
  // are left out.
  EXPECT_EQ(Run("INSERT INTO g SELECT name, SUM(amount) + 1, AVG(amount) FROM t GROUP BY name"), 1);
  EXPECT_EQ(Query("SELECT * FROM g"), (Rows{{"a", "13", "6"}}));
}

TEST_F(SqlFeaturesTest, SaveResultWritesTheResultAsATableWithItsIndexes) {
  for (int i = 0; i < 4; ++i) Run("INSERT INTO t (amount, name) VALUES (" + std::to_string(i) + ", 'n')");
  std::vector<uint16_t> progress;
  TQueryStatement s(db_);
  // The handler is a plain function pointer, so the lambda captures nothing and reaches the vector
  // through data. The vector is declared before s and therefore outlives it.
  s.SetProgressHandler(&progress, [](void* data, uint16_t p) { static_cast<std::vector<uint16_t>*>(data)->push_back(p); });
  EXPECT_EQ(ErrorOf([&] { s.SaveResult("", "nothing", false); }), TARN_SQLEXEC) << "an unprepared statement";
  // Of the amounts 0 to 3 the filter keeps 2 and 3, and DESC puts 3 first. The query on the saved
  // table names no order, so it shows that the table kept the result's.
  s.Prepare("SELECT amount, name FROM t WHERE amount >= 2 ORDER BY amount DESC");
  s.Execute();
  s.SaveResult("", "saved", true);
  EXPECT_EQ(Query("SELECT * FROM saved"), (Rows{{"3", "n"}, {"2", "n"}}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // A live result is saved from the source table's cursor, through its filter.
  TQueryStatement live(db_);
  // Must be set before Prepare, which is where the result is decided live or canned.
  live.RequestLive = true;
  live.Prepare("SELECT * FROM t WHERE amount < 2");
  live.Execute();
  ASSERT_TRUE(live.LiveResult);
  // The database is given as a directory here, not as the empty name used above. The filter leaves
  // amounts 0 and 1, hence two rows.
  live.SaveResult(dir_, "live_copy", false);
  EXPECT_EQ(Query("SELECT amount FROM live_copy").size(), 2u);
  TQueryStatement insert(db_);
  insert.Prepare("INSERT INTO t (amount) VALUES (9)");
  insert.Execute();
  // This statement has been prepared and run, yet it is refused like the unprepared one because it
  // has no SELECT result.
  EXPECT_EQ(ErrorOf([&] { insert.SaveResult("", "x", false); }), TARN_SQLEXEC);
}

TEST_F(SqlFeaturesTest, CreateTableTakesTheFullTextSettingsItNames) {
  Run("CREATE TABLE notes (id INTEGER, body MEMO, TEXT INDEX (body) STOP WORDS 'the and' SPACE CHARS ' ,' "
      "INCLUDE CHARS '_')");
  Run("CREATE TABLE spaced (id INTEGER, body MEMO, TEXT INDEX (body) SPACE CHARS ' ')");
  Run("CREATE TABLE plain (id INTEGER, body MEMO, TEXT INDEX (body))");
  // Reads the settings back from the table itself. The inner block destroys the blob object before
  // the cursor it was built on is closed.
  auto params = [&](const std::string& table) {
    TDataCursor c(db_);
    c.SetTableName(table);
    c.OpenCursor();
    TTextIndexParams p;
    {
      TCursorBlobs blobs(c);
      p = blobs.LoadTextIndexParams();
      blobs.Close();
    }
    c.CloseCursor();
    return p;
  };
  const TTextIndexParams notes = params("notes");
  std::vector<std::string> words = notes.StopWords;
  // Sorted so that the test does not depend on the order in which the stop words come back.
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (std::vector<std::string>{"and", "the"}));
  EXPECT_TRUE(notes.Space.Contains(',') && notes.Space.Contains(' '));
  EXPECT_TRUE(notes.Include.Contains('_'));
  EXPECT_TRUE(params("spaced").StopWords.empty()) << "SPACE CHARS alone gives no stop words";
  // With no setting named the index gets the engine's defaults, unlike "spaced", where naming one
  // setting leaves the stop words empty.
  EXPECT_EQ(params("plain"), TTextIndexParams::EngineDefaults());
}

// TEXTSEARCH and TEXTOCCURS over a statement's table, answered from its
// full-text index where it has one and row by row where not.
TEST_F(SqlFeaturesTest, TextSearchInAWhereKeepsTheRowsHoldingTheWords) {
  // Row 1 has "bird" as a word, row 3 only as the start of "birdsong", and row 4 has no text at
  // all.
  Run("CREATE TABLE notes (id INTEGER, body MEMO, TEXT INDEX (body))");
  Run("INSERT INTO notes (id, body) VALUES (1, 'a bird in the hand')");
  Run("INSERT INTO notes (id, body) VALUES (2, 'two in the bush')");
  Run("INSERT INTO notes (id, body) VALUES (3, 'birdsong at dawn')");
  Run("INSERT INTO notes (id, body) VALUES (4, NULL)");
  EXPECT_EQ(Query("SELECT id FROM notes WHERE TEXTSEARCH('bird' IN body) ORDER BY id"), (Rows{{"1"}}));
  EXPECT_EQ(Query("SELECT id FROM notes WHERE TEXTSEARCH('bird*' IN body) ORDER BY id"), (Rows{{"1"}, {"3"}}));
  // Row 4 is kept: a NULL body counts as not holding the word, so NOT makes the condition true and
  // not unknown.
  EXPECT_EQ(Query("SELECT id FROM notes WHERE NOT TEXTSEARCH('bush' IN body) ORDER BY id"),
            (Rows{{"1"}, {"3"}, {"4"}}));
  // The same search on a table without a text index must give the same kind of answer.
  Run("CREATE TABLE plain (id INTEGER, body MEMO)");
  Run("INSERT INTO plain (id, body) VALUES (1, 'a bird in the hand')");
  Run("INSERT INTO plain (id, body) VALUES (2, 'two in the bush')");
  EXPECT_EQ(Query("SELECT id FROM plain WHERE TEXTSEARCH('bird' IN body)"), (Rows{{"1"}}));
  EXPECT_EQ(Query("SELECT id, TEXTOCCURS('bird' IN body) FROM plain ORDER BY id"), (Rows{{"1", "1"}, {"2", "0"}}));
}

TEST_F(SqlFeaturesTest, LastAutoIncReadsTheNamedTablesCounterAtEachRun) {
  Run("CREATE TABLE d (master INTEGER, note VARCHAR(10))");
  TQueryStatement detail(db_);
  // Prepared while t is still empty. The two runs store 1 and then 2, so the counter is read anew
  // by each Execute.
  detail.Prepare("INSERT INTO d VALUES (LASTAUTOINC('t'), 'x')");
  Run("INSERT INTO t (amount, name) VALUES (1, 'a')");
  detail.Execute();
  Run("INSERT INTO t (amount, name) VALUES (2, 'b')");
  detail.Execute();
  EXPECT_EQ(Query("SELECT master FROM d ORDER BY master"), (Rows{{"1"}, {"2"}}));
  // d only supplies the number of rows: both show 2, the present counter of t, whatever their
  // master value is.
  EXPECT_EQ(Query("SELECT IDENT_CURRENT('t') FROM d"), (Rows{{"2"}, {"2"}}));
  EXPECT_EQ(ErrorOf([&] { Query("SELECT LASTAUTOINC('missing') FROM d"); }), 11010);
}

// A canned result whose primary index is the default one, on RecordID, shows
// each plain or distinct row of its one source table under the RecordID of
// the source record it came from; rows merged in, rows of joins, groups and
// results in an order of their own are numbered by the result.
TEST_F(SqlFeaturesTest, ResultRowsOfOneTableKeepTheirSourceRecordIDs) {
  Run("CREATE TABLE c (k INTEGER, name VARCHAR(10))");
  Run("CREATE TABLE d (k INTEGER)");
  const char* names = "bbacbd";
  for (int k = 1; k <= 6; ++k)
    Run("INSERT INTO c VALUES (" + std::to_string(k) + ", '" + std::string(1, names[k - 1]) + "')");
  // The gaps matter: without them the source's RecordIDs would equal a fresh numbering from 1 and
  // the cases could not tell the two apart.
  Run("DELETE FROM c WHERE k IN (1, 3)");  // RecordIDs 2, 4, 5 and 6 stay
  // 5 goes in before 2, which is the order the join case expects its rows in.
  Run("INSERT INTO d VALUES (5)");
  Run("INSERT INTO d VALUES (2)");
  // Takes the RecordID straight from the record image, since it is not a column that ResultRows
  // would show.
  auto ids_of = [](TCursorBase& c) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == rrOk) {
      int32_t id = 0;
      std::memcpy(&id, record.data() + kRecordIDOffset, 4);
      ids.push_back(id);
    }
    return ids;
  };
  struct TCase {
    const char* select;
    std::vector<int32_t> ids;
    Rows rows;
  };
  // DISTINCT meets "b" in records 2 and 5 and keeps the first, giving 2, 4, 6. In the UNION ALL
  // case records 5 and 6 keep their ids, and the merged row, though it is record 2 in c, gets the
  // next number, 7.
  const TCase cases[] = {
      {"SELECT name FROM c", {2, 4, 5, 6}, {{"b"}, {"c"}, {"b"}, {"d"}}},
      {"SELECT k FROM c WHERE name = 'b'", {2, 5}, {{"2"}, {"5"}}},
      {"SELECT DISTINCT name FROM c", {2, 4, 6}, {{"b"}, {"c"}, {"d"}}},
      {"SELECT name FROM c TOP 2", {2, 4}, {{"b"}, {"c"}}},
      {"SELECT k FROM c WHERE k > 4 UNION ALL SELECT k FROM c WHERE k = 2", {5, 6, 7}, {{"5"}, {"6"}, {"2"}}},
      {"SELECT k FROM c ORDER BY k DESC", {1, 2, 3, 4}, {{"6"}, {"5"}, {"4"}, {"2"}}},
      {"SELECT c.k FROM c, d WHERE c.k = d.k", {1, 2}, {{"5"}, {"2"}}},
      {"SELECT COUNT(*), MAX(k) FROM c", {1}, {{"4", "6"}}},
  };
  for (const TCase& t : cases) {
    TQueryStatement s(db_);
    s.Prepare(t.select);
    // A live result would show the source's own records anyway and prove nothing about the copied
    // ids.
    ASSERT_FALSE(s.LiveResult) << t.select;
    // The second run must fill the result again with the same ids, not carry on numbering after
    // the first run's rows.
    for (int run = 1; run <= 2; ++run) {
      TCursorBase* c = s.Execute();
      ASSERT_NE(c, nullptr) << t.select;
      EXPECT_EQ(ResultRows(*c), t.rows) << t.select << " run " << run;
      EXPECT_EQ(ids_of(*c), t.ids) << t.select << " run " << run;
      EXPECT_FALSE(c->KeepRecordIDs) << t.select;
    }
  }
}

}  // namespace
}  // namespace tarn::testing_support
