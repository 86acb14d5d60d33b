// INSERT, UPDATE and DELETE run through prepared statements: rows affected,
// joins, transactions, batched commits and the failures that leave a table
// as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/expr/exp_test_support.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/table/field_layout.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

class SqlChangeTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    // t(id, grp, name) with a unique index on grp.
    TIndexSpec by_grp;
    by_grp.Name = "bygrp";
    by_grp.Fields = {2};
    by_grp.Unique = true;
    MakeTable("t", {{"id", T::Integer}, {"grp", T::Integer}, {"name", T::String, 20}}, {by_grp});
    Insert("t", {{1, 10, "a"}, {2, 20, "b"}, {3, 30, "c"}, {4, 40, "d"}, {5, 50, "e"}, {6, 55, "f"}});
  }
  std::int32_t Run(const std::string& text) {
    TQueryStatement s(db_);
    s.Prepare(text);
    s.Execute();
    return s.RowsAffected;
  }
  std::string RunError(const std::string& text, int* code = nullptr) {
    return test::EngineErrorText([&] { Run(text); }, code);
  }
  Rows Select(const std::string& text) {
    TQueryStatement s(db_);
    s.Prepare(text);
    TCursorBase* c = s.Execute();
    return ResultRows(*c);
  }
  // Rows 1 .. count, each holding its number in every one of its columns.
  static std::vector<TSqlRow> Numbers(std::int64_t count, std::size_t columns) {
    std::vector<TSqlRow> rows;
    for (std::int64_t id = 1; id <= count; ++id) rows.push_back(TSqlRow(columns, TSqlValue{id}));
    return rows;
  }
  // Records of the table whose RecordHash is not the digest of their stored
  // bytes (BLOB fields left out), as a cursor of `db` reads them.
  static std::int32_t WrongHashes(TDataDirectory* db, const std::string& table) {
    TDataCursor c(db);
    c.SetTableName(table);
    c.OpenCursor();
    std::vector<const TFieldDescriptor*> fields;
    bool masked = false;
    for (int i = 1; i <= c.GetTableFieldCount(); ++i) {
      fields.push_back(&c.GetTableFieldDef(i));
      masked = masked || fields.back()->DataType() == T::Blob;
    }
    const auto stored = static_cast<std::uint32_t>(c.GetStoredRecordSize());
    std::vector<std::uint8_t> record(c.GetRecordSize());
    std::int32_t wrong = 0;
    while (c.GetNextRecord(record.data()) == rrOk) {
      const TDigest digest = ComputeRecordHash(fields, record.data(), stored, masked);
      if (std::memcmp(digest.data(), record.data() + kRecordHashOffset, 16) != 0) ++wrong;
    }
    return wrong;
  }
  // The error code a lock of record n through `other` raises (0: it took the
  // lock, and has given it back).
  static int LockError(TDataCursor& other, std::int32_t n) {
    int code = 0;
    test::EngineErrorText([&] { other.LockRecord(n); }, &code);
    if (code == 0) other.UnlockRecord(n);
    return code;
  }
};

TEST_F(SqlChangeTest, DeletePreparedOnceRunTwiceReportsEachRunsCount) {
  TQueryStatement s(db_);
  s.Prepare("delete from t");
  s.Execute();
  EXPECT_EQ(s.RowsAffected, 6);
  EXPECT_FALSE(db_->InTransaction);
  s.Execute();
  EXPECT_EQ(s.RowsAffected, 0);
  EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), (Rows{{"0"}}));
}

TEST_F(SqlChangeTest, RowsAffectedAndResults) {
  struct Case {
    const char* change;
    std::int32_t rows;
    const char* select;
    Rows want;
  };
  const Case cases[] = {
      {"UPDATE t SET name = name || '!', grp = grp + 1 WHERE id <= 2", 2, "SELECT name, grp FROM t WHERE id <= 3",
       {{"a!", "11"}, {"b!", "21"}, {"c", "30"}}},
      {"DELETE FROM t WHERE grp > 40", 2, "SELECT id FROM t", {{"1"}, {"2"}, {"3"}, {"4"}}},
      {"INSERT INTO t (id, grp) VALUES (7, 70)", 1, "SELECT name FROM t WHERE id = 7", {{"NULL"}}},
      {"INSERT INTO t (grp, id, name) SELECT grp + 100, id + 10, 'copy' FROM t WHERE id < 3", 2,
       "SELECT id, grp, name FROM t WHERE id > 10", {{"11", "110", "copy"}, {"12", "120", "copy"}}},
      {"UPDATE t SET grp = -grp", 6, "SELECT MIN(grp), MAX(grp) FROM t", {{"-55", "-10"}}},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.change), c.rows) << c.change;
    EXPECT_EQ(Select(c.select), c.want) << c.change;
    TearDown();
  }
}

TEST_F(SqlChangeTest, UpdateFromCountsEveryMatchingRow) {
  MakeTable("u", {{"id", T::Integer}, {"v", T::Integer}});
  Insert("u", {{2, 1}, {2, 2}, {2, 3}, {9, 4}});
  EXPECT_EQ(Run("UPDATE t SET name = 'x' FROM t, u WHERE t.id = u.id"), 3);
  EXPECT_EQ(Select("SELECT id FROM t WHERE name = 'x'"), (Rows{{"2"}}));
}

TEST_F(SqlChangeTest, TheOwnPartsOfAJoinConditionChooseTheChangedRowsAsTheWholeConditionWould) {
  struct Case {
    const char* change;
    std::int32_t rows;
    Rows changed;
  };
  // u's part of an INNER join condition filters u once; in a LEFT OUTER join
  // it only decides which u rows match, so every row of t is changed.
  const Case cases[] = {
      {"UPDATE t SET name = 'x' FROM t INNER JOIN u ON u.id = t.id AND u.v > 1", 2, {{"2"}}},
      {"UPDATE t SET name = 'x' FROM t INNER JOIN u ON u.id = t.id AND t.grp < 20", 0, {}},
      {"UPDATE t SET name = 'x' FROM t LEFT OUTER JOIN u ON u.id = t.id AND u.v > 5", 6,
       {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}}},
      {"DELETE FROM t INNER JOIN u ON u.id = t.id AND (u.v = 4 OR t.grp = 20)", 1, {{"1"}, {"3"}, {"4"}, {"5"}, {"6"}}},
  };
  for (const Case& c : cases) {
    SetUp();
    MakeTable("u", {{"id", T::Integer}, {"v", T::Integer}});
    Insert("u", {{2, 1}, {2, 2}, {2, 3}, {9, 4}});
    EXPECT_EQ(Run(c.change), c.rows) << c.change;
    const bool deleting = std::string(c.change).starts_with("DELETE");
    EXPECT_EQ(Select(deleting ? "SELECT id FROM t" : "SELECT id FROM t WHERE name = 'x'"), c.changed) << c.change;
    TearDown();
  }
}

TEST_F(SqlChangeTest, UpdateFailingOnItsFifthRowLeavesTheTableUnchanged) {
  // grp 50 + 5 meets the 55 of the sixth row in the unique index.
  int code = 0;
  RunError("UPDATE t SET grp = grp + 5", &code);
  EXPECT_EQ(code, 9729);
  EXPECT_FALSE(db_->InTransaction);
  EXPECT_EQ(Select("SELECT grp FROM t"), (Rows{{"10"}, {"20"}, {"30"}, {"40"}, {"50"}, {"55"}}));
}

TEST_F(SqlChangeTest, StartTransactionAndRollbackUndoEverything) {
  Run("START TRANSACTION");
  EXPECT_EQ(Run("DELETE FROM t WHERE id > 1"), 5);
  EXPECT_EQ(Run("INSERT INTO t (id, grp) VALUES (8, 80)"), 1);
  EXPECT_EQ(Run("UPDATE t SET name = 'z'"), 2);
  EXPECT_TRUE(db_->InTransaction);
  Run("ROLLBACK");
  EXPECT_EQ(Select("SELECT id, name FROM t WHERE id IN (1, 6, 8)"), (Rows{{"1", "a"}, {"6", "f"}}));
  int code = 0;
  EXPECT_EQ(RunError("COMMIT", &code).substr(0, 64), "SQL execution error - No transaction in progress for " +
                                                         db_->GetDisplayName().substr(0, 11));
  EXPECT_EQ(code, 11950);
}

TEST_F(SqlChangeTest, AbortedInsertSelectKeepsItsFinishedIntervals) {
  MakeTable("t2", {{"id", T::Integer}, {"grp", T::Integer}, {"name", T::String, 20}});
  TQueryStatement s(db_);
  s.SetQueryProgressHandler(nullptr, [](void*, std::uint16_t percent, bool& abort) { abort = percent >= 80; });
  s.Prepare("INSERT INTO t2 SELECT * FROM t COMMIT INTERVAL 2");
  s.Execute();
  EXPECT_FALSE(db_->InTransaction);
  EXPECT_EQ(s.RowsAffected, 4);
  EXPECT_EQ(Select("SELECT id FROM t2"), (Rows{{"1"}, {"2"}, {"3"}, {"4"}}));
}

// Every record an INSERT ... SELECT writes holds the digest of its stored
// bytes, whether the target's layout is the source's (whose rows give their
// hashes) or not, and whether the rows are taken whole or changed.
TEST_F(SqlChangeTest, InsertSelectStoresEachRecordsOwnHash) {
  MakeTable("same", {{"id", T::Integer}, {"grp", T::Integer}, {"name", T::String, 20}});
  MakeTable("wider", {{"id", T::Integer}, {"grp", T::Integer}, {"name", T::String, 40}});
  struct Case {
    const char* insert;
    const char* target;
    std::int32_t rows;
  };
  const Case cases[] = {
      {"INSERT INTO same SELECT * FROM t", "same", 6},
      {"INSERT INTO same SELECT id, grp + 1, name FROM t WHERE id <= 3", "same", 3},
      {"INSERT INTO wider SELECT * FROM t", "wider", 6},
  };
  for (const Case& c : cases) {
    Run(std::string("DELETE FROM ") + c.target);
    EXPECT_EQ(Run(c.insert), c.rows) << c.insert;
    TDataCursor target(db_);
    target.SetTableName(c.target);
    target.OpenCursor();
    std::vector<std::uint8_t> record(target.GetRecordSize());
    std::int32_t checked = 0;
    while (target.GetNextRecord(record.data()) == rrOk) {
      const TDigest digest = ComputeRecordHash({}, record.data(), target.GetStoredRecordSize(), false);
      EXPECT_EQ(std::memcmp(digest.data(), record.data() + kRecordHashOffset, 16), 0) << c.insert;
      ++checked;
    }
    EXPECT_EQ(checked, c.rows) << c.insert;
  }
}

TEST_F(SqlChangeTest, ValuesThatDoNotFitTheirColumnFail) {
  MakeTable("s", {{"n", T::SmallInt}});
  int code = 0;
  EXPECT_EQ(RunError("INSERT INTO s (n) VALUES (70000)", &code),
            "SQL execution error - Internal error: type mismatch between column n and constant value 70000 in INSERT "
            "statement");
  EXPECT_EQ(code, 11950);
  Insert("s", {{1}});
  EXPECT_EQ(RunError("UPDATE s SET n = n + 40000", &code),
            "SQL execution error - Internal error: type mismatch between column n and constant value n + 40000 in "
            "UPDATE statement");
  EXPECT_EQ(Select("SELECT n FROM s"), (Rows{{"1"}}));
}

// An INTEGER column moved by a constant is stored without its expression
// being evaluated: each form gives what the expression gives (the same
// statement with its sum multiplied by 1, which is evaluated), NULL stays
// NULL and the sum wraps around in 32 bits.
TEST_F(SqlChangeTest, AnIntegerColumnMovedByAConstantGetsWhatItsExpressionGives) {
  struct Case {
    const char* change;
    const char* evaluated;
    Rows want;
  };
  const Case cases[] = {
      {"UPDATE n SET qty = qty + 1", "UPDATE n SET qty = (qty + 1) * 1",
       {{"1", "NULL"}, {"2", "-2147483648"}, {"3", "-2147483647"}, {"4", "6"}}},
      {"UPDATE n SET qty = 1 + qty", "UPDATE n SET qty = (1 + qty) * 1",
       {{"1", "NULL"}, {"2", "-2147483648"}, {"3", "-2147483647"}, {"4", "6"}}},
      {"UPDATE n SET qty = qty - 1", "UPDATE n SET qty = (qty - 1) * 1",
       {{"1", "NULL"}, {"2", "2147483646"}, {"3", "2147483647"}, {"4", "4"}}},
      {"UPDATE n SET qty = id + 10 WHERE id > 2", "UPDATE n SET qty = (id + 10) * 1 WHERE id > 2",
       {{"1", "NULL"}, {"2", "2147483647"}, {"3", "13"}, {"4", "14"}}},
      // The second value reads the first one's result from the record.
      {"UPDATE n SET id = qty + 1, qty = id + 1", "UPDATE n SET id = (qty + 1) * 1, qty = (id + 1) * 1",
       {{"NULL", "NULL"}, {"-2147483648", "-2147483647"}, {"-2147483647", "-2147483646"}, {"6", "7"}}},
  };
  for (const Case& c : cases) {
    for (const char* change : {c.change, c.evaluated}) {
      SCOPED_TRACE(change);
      Run("DROP TABLE IF EXISTS n");
      Run("CREATE TABLE n (id INTEGER, qty INTEGER)");
      Run("INSERT INTO n (id) VALUES (1)");
      Run("INSERT INTO n VALUES (2, 2147483647)");
      Run("INSERT INTO n VALUES (3, -2147483647 - 1)");
      Run("INSERT INTO n VALUES (4, 5)");
      EXPECT_EQ(Run(change), 4 - (std::string(change).find("WHERE") != std::string::npos ? 2 : 0));
      EXPECT_EQ(Select("SELECT id, qty FROM n"), c.want);
    }
  }
}

TEST_F(SqlChangeTest, DeleteWithASubQueryOverItsOwnTableSeesTheRowsAsTheyWereBefore) {
  TIndexSpec by_a;
  by_a.Name = "bya";
  by_a.Fields = {1};
  MakeTable("p", {{"a", T::Integer}, {"b", T::Integer}}, {by_a});
  Insert("p", {{1, 2}, {2, 1}});
  EXPECT_EQ(Run("DELETE FROM p WHERE a IN (SELECT b FROM p)"), 2);
  EXPECT_EQ(Select("SELECT COUNT(*) FROM p"), (Rows{{"0"}}));
}

// A DELETE of a table whose records lie in another order than its primary
// index's (keys added out of order) takes exactly the rows its WHERE
// matches, under an unindexed condition alone and under a key range too,
// and reads no record at its index entry: the records are read as they lie.
TEST_F(SqlChangeTest, ADeleteReadsTheRecordsAsTheyLie) {
  MakeTable("u", {{"id", T::Integer}, {"v", T::Integer}}, {}, {1});
  constexpr int kRows = 3000;
  std::vector<TSqlRow> rows;
  std::map<int, int> kept;  // id: v
  for (int k = 0; k < kRows; ++k) {
    const int id = static_cast<int>(std::int64_t{k} * 1237 % kRows) + 1;
    rows.push_back({std::int64_t{id}, std::int64_t{id % 7}});
    kept[id] = id % 7;
  }
  Insert("u", rows);
  struct TCase {
    std::string sql;
    bool (*matches)(int id, int v);
  };
  const std::vector<TCase> cases = {
      {"DELETE FROM u WHERE v = 3", [](int, int v) { return v == 3; }},
      {"DELETE FROM u WHERE id BETWEEN 100 AND 2000 AND v = 5",
       [](int id, int v) { return id >= 100 && id <= 2000 && v == 5; }},
  };
  for (const TCase& c : cases) {
    std::int32_t expected = 0;
    for (auto at = kept.begin(); at != kept.end();) {
      if (c.matches(at->first, at->second)) {
        at = kept.erase(at);
        ++expected;
      } else {
        ++at;
      }
    }
    TQueryStatement s(db_);
    s.Prepare(c.sql);
    TDataCursor& table = *s.Query()->SourceTables.front()->Cursor;
    table.ResetIndexRecordReads();
    s.Execute();
    EXPECT_EQ(s.RowsAffected, expected) << c.sql;
    EXPECT_LE(table.IndexRecordReads(), 8u) << c.sql;
    Rows left;
    for (const auto& [id, v] : kept) left.push_back({std::to_string(id), std::to_string(v)});
    EXPECT_EQ(Select("SELECT id, v FROM u ORDER BY id"), left) << c.sql;
  }
}

// INSERT ... SELECT of a whole table whose records lie in another order
// than its primary index's appends its rows in the index's order (their
// RecordIDs in the target ascend with the source's keys), reading the
// source as its records lie: in one window of ranks, in several, and, when
// the windows would be too many, in the walk along the index.
TEST_F(SqlChangeTest, AnInsertSelectAppendsInIndexOrderWhateverItReads) {
  MakeTable("u", {{"id", T::Integer}, {"v", T::Integer}}, {}, {1});
  constexpr int kRows = 3000;
  std::vector<TSqlRow> rows;
  for (int k = 0; k < kRows; ++k) {
    const int id = static_cast<int>(std::int64_t{k} * 1237 % kRows) + 1;
    rows.push_back({std::int64_t{id}, std::int64_t{id % 7}});
  }
  Insert("u", rows);
  std::int64_t record_size = 0;
  {
    TDataCursor c(db_);
    c.SetTableName("u");
    c.OpenCursor();
    record_size = c.GetRecordSize();
    c.CloseCursor();
  }
  struct TCase {
    std::int64_t bound_rows;
    bool as_records_lie;
  };
  int made = 0;
  for (const TCase& c : {TCase{kRows * 2, true}, TCase{1000, true}, TCase{100, false}}) {
    const std::string target = "w" + std::to_string(made++);
    Run("CREATE TABLE " + target + " (id INTEGER, v INTEGER)");
    TQueryStatement s(db_);
    s.Prepare("INSERT INTO " + target + " SELECT id, v FROM u");
    TDataCursor& source = *s.Query()->SubQueries.at(0)->SourceTables.front()->Cursor;
    source.ResetIndexRecordReads();
    {
      const TSortBatchSize bound(c.bound_rows * record_size);
      s.Execute();
    }
    EXPECT_EQ(s.RowsAffected, kRows) << c.bound_rows;
    if (c.as_records_lie) EXPECT_LE(source.IndexRecordReads(), 8u) << c.bound_rows;
    else EXPECT_GE(source.IndexRecordReads(), static_cast<std::uint32_t>(kRows)) << c.bound_rows;
    // The target's records in RecordID order: ids 1, 2, ... with their v.
    TDataCursor w(db_);
    w.SetTableName(target);
    w.OpenCursor();
    std::vector<std::pair<std::int32_t, std::int32_t>> stored;  // RecordID, id
    std::vector<std::uint8_t> record(w.GetRecordSize());
    while (w.GetNextRecord(record.data()) == rrOk) {
      std::int32_t id = 0, v = -1;
      w.GetFieldValue(1, record.data(), &id);
      w.GetFieldValue(2, record.data(), &v);
      EXPECT_EQ(v, id % 7);
      stored.emplace_back(GetLE32s(record.data() + kRecordIDOffset), id);
    }
    w.CloseCursor();
    std::sort(stored.begin(), stored.end());
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(kRows)) << c.bound_rows;
    for (std::size_t k = 0; k < stored.size(); ++k) EXPECT_EQ(stored[k].second, static_cast<std::int32_t>(k + 1)) << k;
  }
}

TEST_F(SqlChangeTest, EveryRecordIsChangedOnceWhateverItsNewPlaceInTheWalk) {
  Run("CREATE TABLE k (id INTEGER, PRIMARY KEY (id))");
  for (int i = 1; i <= 5; ++i) Run("INSERT INTO k VALUES (" + std::to_string(i) + ")");
  EXPECT_EQ(Run("UPDATE k SET id = id + 100"), 5);
  EXPECT_EQ(Select("SELECT id FROM k"), (Rows{{"101"}, {"102"}, {"103"}, {"104"}, {"105"}}));
  // Rows this statement adds are not read again by its own SELECT.
  EXPECT_EQ(Run("INSERT INTO k SELECT id + 1000 FROM k"), 5);
  EXPECT_EQ(Select("SELECT COUNT(*) FROM k"), (Rows{{"10"}}));
}

// The same over more rows than the statement notes one by one before it
// marks its changed records in a table-sized set: each row still changes
// once, those noted before the switch as those after it.
TEST_F(SqlChangeTest, EveryRecordOfAManyRowUpdateIsChangedOnce) {
  Run("CREATE TABLE k (id INTEGER, grp INTEGER, PRIMARY KEY (id))");
  Run("CREATE INDEX k_grp ON k (grp)");
  Run("START TRANSACTION");
  for (int i = 1; i <= 100; ++i)
    Run("INSERT INTO k VALUES (" + std::to_string(i) + ", " + std::to_string(i % 7) + ")");
  Run("COMMIT");
  EXPECT_EQ(Run("UPDATE k SET id = id + 1000, grp = grp + 10"), 100);
  EXPECT_EQ(Select("SELECT COUNT(*), MIN(id), MAX(id), SUM(id), SUM(grp) FROM k"),
            (Rows{{"100", "1001", "1100", "105050", "1297"}}));
  // A single row, and then rows on both sides of the switch, once more.
  EXPECT_EQ(Run("UPDATE k SET grp = grp + 1 WHERE id = 1050"), 1);
  EXPECT_EQ(Run("UPDATE k SET grp = grp - 1 WHERE id > 1010"), 90);
  EXPECT_EQ(Select("SELECT SUM(grp) FROM k"), (Rows{{"1208"}}));
}

// Each changed row leaves the WHERE filter; the row after it still matches
// and must be changed too.
TEST_F(SqlChangeTest, AnUpdateThatTakesRowsOutOfItsWhereChangesEveryMatchingRow) {
  struct Case {
    const char* change;
    std::int32_t rows;
    Rows want;
  };
  const Case cases[] = {
      {"UPDATE t SET grp = grp + 100 WHERE grp < 50", 4,
       {{"1", "110"}, {"2", "120"}, {"3", "130"}, {"4", "140"}, {"5", "50"}, {"6", "55"}}},
      {"UPDATE t SET grp = -grp WHERE id BETWEEN 2 AND 5", 4,
       {{"1", "10"}, {"2", "-20"}, {"3", "-30"}, {"4", "-40"}, {"5", "-50"}, {"6", "55"}}},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.change), c.rows) << c.change;
    EXPECT_EQ(Select("SELECT id, grp FROM t ORDER BY id"), c.want) << c.change;
    TearDown();
  }
}

// A prepared UPDATE whose WHERE the index on grp answers: its first run
// chooses the walk's order before the filter is built, a later run finds
// the order chosen; each changes exactly the rows that match then, also
// when the change moves their keys within the index.
TEST_F(SqlChangeTest, APreparedUpdateOverAnIndexedWhereChangesTheMatchingRowsEachRun) {
  TQueryStatement s(db_);
  s.Prepare("UPDATE t SET grp = grp + 1, name = name || '+' WHERE grp < 45");
  const Rows want[] = {
      {{"1", "11", "a+"}, {"2", "21", "b+"}, {"3", "31", "c+"}, {"4", "41", "d+"}, {"5", "50", "e"}, {"6", "55", "f"}},
      {{"1", "12", "a++"}, {"2", "22", "b++"}, {"3", "32", "c++"}, {"4", "42", "d++"}, {"5", "50", "e"},
       {"6", "55", "f"}},
  };
  for (const Rows& rows : want) {
    s.Execute();
    EXPECT_EQ(s.RowsAffected, 4);
    EXPECT_EQ(Select("SELECT id, grp, name FROM t ORDER BY id"), rows);
  }
  EXPECT_EQ(Run("UPDATE t SET name = 'x' WHERE grp > 41 AND grp < 51"), 2);
  EXPECT_EQ(Select("SELECT id FROM t WHERE name = 'x' ORDER BY id"), (Rows{{"4"}, {"5"}}));
}

// The same with a FROM join: each changed row of t leaves the WHERE filter,
// and the row of t after it still matches and must be changed too.
TEST_F(SqlChangeTest, AnUpdateFromAJoinThatTakesRowsOutOfItsWhereChangesEveryMatchingRow) {
  struct Case {
    const char* change;
    std::int32_t rows;
    Rows want;
  };
  const Case cases[] = {
      {"UPDATE t SET grp = grp + 100 FROM t, u WHERE t.id = u.id AND t.grp < 50", 4,
       {{"1", "110"}, {"2", "120"}, {"3", "130"}, {"4", "140"}, {"5", "50"}, {"6", "55"}}},
      {"UPDATE t SET grp = -grp FROM t INNER JOIN u ON u.id = t.id WHERE t.grp > 15", 5,
       {{"1", "10"}, {"2", "-20"}, {"3", "-30"}, {"4", "-40"}, {"5", "-50"}, {"6", "-55"}}},
      {"UPDATE t SET grp = grp + u.v FROM t, u WHERE t.id = u.id AND t.grp < 40", 3,
       {{"1", "1010"}, {"2", "1020"}, {"3", "1030"}, {"4", "40"}, {"5", "50"}, {"6", "55"}}},
  };
  for (const Case& c : cases) {
    SetUp();
    MakeTable("u", {{"id", T::Integer}, {"v", T::Integer}});
    Insert("u", {{1, 1000}, {2, 1000}, {3, 1000}, {4, 1000}, {5, 1000}, {6, 1000}});
    EXPECT_EQ(Run(c.change), c.rows) << c.change;
    EXPECT_EQ(Select("SELECT id, grp FROM t ORDER BY id"), c.want) << c.change;
    TearDown();
  }
}

TEST_F(SqlChangeTest, ARecordLockedByAnotherSessionFailsTheUpdateAndRollsItBack) {
  TDataSession* other = NewSession();
  TDataDirectory* other_db = other->OpenDataDir("", dir_, {});
  {
    TDataCursor holder(other_db);
    holder.SetTableName("t");
    holder.OpenCursor();
    holder.LockRecord(3);
    int code = 0;
    RunError("UPDATE t SET name = 'changed'", &code);
    EXPECT_EQ(code, 10258);
    EXPECT_FALSE(db_->InTransaction);
    holder.UnlockRecord(3);
    holder.CloseCursor();
  }
  other->CloseDataDir(other_db);
  EXPECT_EQ(Select("SELECT COUNT(*) FROM t WHERE name = 'changed'"), (Rows{{"0"}}));
}

// The records an UPDATE or DELETE changed inside a transaction stay locked to
// other sessions until it ends, those it changed after its record locks were
// escalated to the whole table as those before, and the changes are all
// there after the commit.
TEST_F(SqlChangeTest, UpdatedAndDeletedRecordsStayLockedToOthersUntilTheTransactionEnds) {
  constexpr std::int32_t kThreshold = TDataTable::kLockEscalationThreshold;
  constexpr std::int32_t kRows = 4 * kThreshold;
  MakeTable("big", {{"id", T::Integer}, {"v", T::Integer}});
  Insert("big", Numbers(kRows, 2));
  TDataSession* other_session = NewSession();
  TDataDirectory* other_db = other_session->OpenDataDir("", dir_, {});
  {
    TDataCursor other(other_db);
    other.SetTableName("big");
    other.OpenCursor();
    const std::int32_t before = kThreshold / 2, after = 3 * kThreshold;
    struct Case {
      std::string change;
      std::string check;
      Rows want;
    };
    const std::string sum = "SELECT COUNT(*), SUM(v) FROM big";
    const std::int32_t sum_ids = kRows * (kRows + 1) / 2;
    const std::vector<Case> cases = {
        {"UPDATE big SET v = v + 1", sum, {{std::to_string(kRows), std::to_string(sum_ids + kRows)}}},
        {"DELETE FROM big WHERE id > 2", sum, {{"2", "5"}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.change);
      Run("START TRANSACTION");
      EXPECT_GT(Run(c.change), kThreshold);
      for (const std::int32_t n : {before, after}) EXPECT_EQ(LockError(other, n), 10258) << n;
      Run("COMMIT");
      for (const std::int32_t n : {before, after}) EXPECT_EQ(LockError(other, n), 0) << n;
      EXPECT_EQ(Select(c.check), c.want);
    }
    other.CloseCursor();
  }
  other_session->CloseDataDir(other_db);
}

// A record locked late in the walk (past the point where the statement's own
// record locks would be escalated to the whole table) fails the change with
// the lock error, and the statement leaves every record as it was: an UPDATE
// or DELETE under another session's lock or under another cursor's lock of
// this session.
TEST_F(SqlChangeTest, ARecordLockedLateInTheWalkFailsTheChangeAndRollsItBack) {
  constexpr std::int32_t kThreshold = TDataTable::kLockEscalationThreshold;
  constexpr std::int32_t kRows = 4 * kThreshold;
  MakeTable("big", {{"id", T::Integer}, {"v", T::Integer}});
  Insert("big", Numbers(kRows, 2));
  const Rows unchanged{{std::to_string(kRows), std::to_string(kRows * (kRows + 1) / 2)}};
  TDataSession* other_session = NewSession();
  TDataDirectory* other_db = other_session->OpenDataDir("", dir_, {});
  const std::vector<std::pair<TDataDirectory*, std::string>> cases = {
      {other_db, "UPDATE big SET v = v + 1"}, {other_db, "DELETE FROM big"}, {db_, "UPDATE big SET v = v + 1"},
      {db_, "DELETE FROM big"}};
  for (const auto& [holder_db, change] : cases) {
    SCOPED_TRACE(change + (holder_db == db_ ? " (this session)" : " (another session)"));
    TDataCursor holder(holder_db);
    holder.SetTableName("big");
    holder.OpenCursor();
    holder.LockRecord(3 * kThreshold);
    int code = 0;
    RunError(change, &code);
    EXPECT_EQ(code, 10258);
    EXPECT_FALSE(db_->InTransaction);
    holder.UnlockRecord(3 * kThreshold);
    holder.CloseCursor();
    EXPECT_EQ(Select("SELECT COUNT(*), SUM(v) FROM big"), unchanged);
  }
  other_session->CloseDataDir(other_db);
}

// An INSERT ... SELECT from another table's live rows stores each row's own
// values: the plain copies and the values computed from its columns alike.
TEST_F(SqlChangeTest, InsertSelectValuesReadEachRowOfTheSourceTable) {
  MakeTable("dst", {{"id", T::Integer}, {"grp", T::Integer}, {"name", T::String, 20}});
  EXPECT_EQ(Run("INSERT INTO dst SELECT id, grp + id, name || '!' FROM t WHERE id > 2"), 4);
  EXPECT_EQ(Select("SELECT id, grp, name FROM dst"),
            (Rows{{"3", "33", "c!"}, {"4", "44", "d!"}, {"5", "55", "e!"}, {"6", "61", "f!"}}));
}

// The new records of an INSERT ... SELECT inside a transaction stay locked to
// other sessions until it ends, those it wrote after its record locks were
// escalated to the whole table as those before; a record another session
// holds locked keeps the escalation off, and the append of that record then
// fails with the lock error.
TEST_F(SqlChangeTest, InsertSelectRecordsStayLockedToOthersUntilTheTransactionEnds) {
  constexpr std::int32_t kThreshold = TDataTable::kLockEscalationThreshold;
  constexpr std::int32_t kRows = 4 * kThreshold;
  MakeTable("src", {{"id", T::Integer}});
  MakeTable("dst", {{"id", T::Integer}});
  Insert("src", Numbers(kRows, 1));
  TDataSession* other_session = NewSession();
  TDataDirectory* other_db = other_session->OpenDataDir("", dir_, {});
  {
    TDataCursor other(other_db);
    other.SetTableName("dst");
    other.OpenCursor();
    const std::int32_t before = kThreshold / 2, after = 3 * kThreshold;
    Run("START TRANSACTION");
    EXPECT_EQ(Run("INSERT INTO dst SELECT * FROM src"), kRows);
    for (const std::int32_t n : {before, after}) EXPECT_EQ(LockError(other, n), 10258) << n;
    Run("COMMIT");
    for (const std::int32_t n : {before, after}) EXPECT_EQ(LockError(other, n), 0) << n;
    EXPECT_EQ(Select("SELECT COUNT(*), MIN(id), MAX(id) FROM dst"),
              (Rows{{std::to_string(kRows), "1", std::to_string(kRows)}}));

    Run("DELETE FROM dst");
    other.LockRecord(after);
    int code = 0;
    Run("START TRANSACTION");
    RunError("INSERT INTO dst SELECT * FROM src", &code);
    EXPECT_EQ(code, 10258);
    Run("ROLLBACK");
    other.UnlockRecord(after);
    other.CloseCursor();
  }
  other_session->CloseDataDir(other_db);
  EXPECT_EQ(Select("SELECT COUNT(*) FROM dst"), (Rows{{"0"}}));
}

// INSERT ... SELECT stores a column read from the source as INSERT ... VALUES
// stores the same value written out: NULLs, a text longer than its column,
// trailing blanks, floats and booleans, from the source table's rows as from
// a result table's.
TEST_F(SqlChangeTest, InsertSelectStoresEachColumnAsInsertValuesStoresItsValue) {
  const std::vector<TSqlColumn> wide = {
      {"id", T::Integer}, {"name", T::String, 10}, {"price", T::Float}, {"ok", T::Boolean}};
  const std::vector<TSqlColumn> narrow = {
      {"id", T::Integer}, {"name", T::String, 4}, {"price", T::Float}, {"ok", T::Boolean}};
  MakeTable("src", wide);
  MakeTable("lit", narrow);
  const char* rows[] = {"(1, 'abcdefgh', 2.5, TRUE)", "(2, NULL, NULL, NULL)", "(3, 'ab  ', -1.25, FALSE)"};
  for (const char* r : rows) {
    Run(std::string("INSERT INTO src VALUES ") + r);
    Run(std::string("INSERT INTO lit VALUES ") + r);
  }
  const Rows want = Select("SELECT * FROM lit ORDER BY id");
  ASSERT_EQ(want.size(), 3u);
  // The rows show no boolean value; these pick the rows by it.
  const char* truth[] = {"SELECT id FROM %s WHERE ok = TRUE", "SELECT id FROM %s WHERE ok = FALSE"};
  auto by_truth = [&](const char* table) {
    Rows out;
    for (std::string q : truth) {
      q.replace(q.find("%s"), 2, table);
      for (const auto& r : Select(q)) out.push_back(r);
    }
    return out;
  };
  const Rows want_truth = by_truth("lit");
  ASSERT_EQ(want_truth, (Rows{{"1"}, {"3"}}));
  for (const char* copy : {"INSERT INTO dst SELECT * FROM src", "INSERT INTO dst SELECT DISTINCT * FROM src"}) {
    MakeTable("dst", narrow);
    EXPECT_EQ(Run(copy), 3) << copy;
    EXPECT_EQ(Select("SELECT * FROM dst ORDER BY id"), want) << copy;
    EXPECT_EQ(by_truth("dst"), want_truth) << copy;
    Run("DROP TABLE dst");
  }
}

// Fixed-width values copied from a source laid out as the target are each
// stored as SetFieldValue stores them: a NULL whose source bytes are not
// zero stores zeros, a non-zero null flag stores 1.  The same holds whether
// every column is copied in one call per row (SELECT * or the columns in any
// order) or one by one (a value the evaluator gives among them), and a
// target whose types differ converts each value.
TEST_F(SqlChangeTest, InsertSelectStoresCopiedFixedWidthFieldsAsSetFieldValueWould) {
  const std::vector<TSqlColumn> columns = {
      {"a", T::Integer}, {"b", T::LargeInt}, {"c", T::Float}, {"d", T::SmallInt}, {"e", T::Integer}};
  MakeTable("src", columns);
  {
    TDataCursor c(db_);
    c.SetTableName("src");
    c.OpenCursor();
    std::vector<uint8_t> record(c.GetRecordSize());
    for (std::int64_t a = 1; a <= 3; ++a) {
      c.InitNewRecord(record.data());
      const std::vector<TSqlValue> values = {a, a * 1000000000000, 0.5 * static_cast<double>(a), a * 7, -a};
      for (std::size_t i = 0; i < values.size(); ++i) SetValue(c, static_cast<int>(i + 1), record.data(), values[i]);
      if (a == 2) {
        // b NULL over stale bytes, c's null flag 2, d NULL, e's flag 7.
        const TFieldDescriptor& b = c.GetFieldDef(2);
        record[b.Offset()] = 0;
        std::memset(record.data() + b.Offset() + 1, 0xEE, b.PhysicalSize());
        record[c.GetFieldDef(3).Offset()] = 2;
        SetValue(c, 4, record.data(), TSqlValue{});
        record[c.GetFieldDef(5).Offset()] = 7;
      }
      c.AppendRecord(record.data());
    }
    c.CloseCursor();
  }
  // Each table's records by their a, as stored.
  auto records = [&](const std::string& table) {
    std::map<std::int32_t, std::vector<uint8_t>> out;
    TDataCursor c(db_);
    c.SetTableName(table);
    c.OpenCursor();
    std::vector<uint8_t> record(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == rrOk) {
      std::int32_t a = 0;
      std::memcpy(&a, record.data() + c.GetFieldDef(1).Offset() + 1, 4);
      out[a] = record;
    }
    c.CloseCursor();
    return out;
  };
  const auto source = records("src");
  ASSERT_EQ(source.size(), 3u);
  const char* copies[] = {"INSERT INTO dst SELECT * FROM src", "INSERT INTO dst (a, b, c, d, e) SELECT a, b, c, d, e FROM src",
                          "INSERT INTO dst (e, d, c, b, a) SELECT e, d, c, b, a FROM src",
                          "INSERT INTO dst (a, c, b, e, d) SELECT a, c, b, e, d FROM src",
                          "INSERT INTO dst (a, b, c, d, e) SELECT a, b, c, d, e + 0 FROM src"};
  for (const char* copy : copies) {
    MakeTable("dst", columns);
    EXPECT_EQ(Run(copy), 3) << copy;
    const auto stored = records("dst");
    ASSERT_EQ(stored.size(), 3u) << copy;
    TDataCursor c(db_);
    c.SetTableName("dst");
    c.OpenCursor();
    for (const auto& [a, from] : source) {
      const std::vector<uint8_t>& to = stored.at(a);
      for (int n = 1; n <= 5; ++n) {
        const TFieldDescriptor& f = c.GetFieldDef(n);
        const bool has_value = from[f.Offset()] != 0;
        std::vector<uint8_t> want(f.PhysicalSize(), 0);
        if (has_value) std::memcpy(want.data(), from.data() + f.Offset() + 1, want.size());
        EXPECT_EQ(to[f.Offset()], has_value ? 1 : 0) << copy << " row " << a << " field " << n;
        EXPECT_EQ(std::vector<uint8_t>(to.begin() + f.Offset() + 1, to.begin() + f.Offset() + 1 + f.PhysicalSize()),
                  want)
            << copy << " row " << a << " field " << n;
      }
    }
    c.CloseCursor();
    Run("DROP TABLE dst");
  }
  // Other types on the target: each value converted, NULLs kept.
  MakeTable("wide", {{"a", T::LargeInt}, {"b", T::LargeInt}, {"c", T::Float}, {"d", T::Integer}, {"e", T::LargeInt}});
  EXPECT_EQ(Run("INSERT INTO wide SELECT * FROM src"), 3);
  EXPECT_EQ(Select("SELECT * FROM wide ORDER BY a"), Select("SELECT * FROM src ORDER BY a"));
  EXPECT_EQ(Select("SELECT a FROM wide WHERE b IS NULL OR d IS NULL"), (Rows{{"2"}}));
}

// An UPDATE's writes digest their hashes in runs: however many rows it
// changes, at whatever commit interval, with a sub-query, a join or BLOB
// fields (whose records are hashed at once), every record holds the digest
// of its bytes for a read in the same transaction and for another session
// after the commit.
TEST_F(SqlChangeTest, EveryRecordAnUpdateChangesHoldsItsOwnHash) {
  constexpr std::int32_t kRows = 41;
  MakeTable("big", {{"id", T::Integer}, {"v", T::Integer}, {"name", T::String, 30}});
  Insert("big", Numbers(kRows, 2));
  MakeTable("small", {{"id", T::Integer}});
  Insert("small", Numbers(7, 1));
  Run("CREATE TABLE notes (id INTEGER, v INTEGER, m MEMO)");
  Insert("notes", Numbers(20, 2));
  TDataSession* other_session = NewSession();
  TDataDirectory* other_db = other_session->OpenDataDir("", dir_, {});
  struct Case {
    const char* update;
    const char* table;
    std::int32_t rows;
  };
  const Case cases[] = {
      {"UPDATE big SET v = v + 1", "big", kRows},
      {"UPDATE big SET v = v + 1 WHERE id <= 5", "big", 5},
      {"UPDATE big SET v = v + 1, name = 'n' COMMIT INTERVAL 5", "big", kRows},
      {"UPDATE big SET v = v - 1 COMMIT INTERVAL 20", "big", kRows},
      {"UPDATE big SET v = v + 1 WHERE id IN (SELECT id FROM big WHERE id > 20)", "big", kRows - 20},
      {"UPDATE big SET v = big.v + 1 FROM big, small WHERE big.id = small.id", "big", 7},
      {"UPDATE notes SET v = v + 1", "notes", 20},
  };
  for (const bool own_transaction : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.update) + (own_transaction ? "" : " (in a transaction)"));
      if (!own_transaction) Run("START TRANSACTION");
      EXPECT_EQ(Run(c.update), c.rows);
      EXPECT_EQ(WrongHashes(db_, c.table), 0);
      if (!own_transaction) Run("COMMIT");
      EXPECT_EQ(WrongHashes(other_db, c.table), 0);
    }
  }
  other_session->CloseDataDir(other_db);
}

// An UPDATE that fails on a row in the middle of a run of hashes leaves the
// table's records and their hashes as they were; inside the caller's
// transaction the rows it changed before hold their own hashes, until the
// rollback takes them back too.
TEST_F(SqlChangeTest, AnUpdateFailingInTheMiddleOfARunOfHashesLeavesEveryHashRight) {
  constexpr std::int32_t kRows = 40;
  TIndexSpec by_u;
  by_u.Name = "byu";
  by_u.Fields = {2};
  by_u.Unique = true;
  MakeTable("big", {{"id", T::Integer}, {"u", T::Integer}}, {by_u});
  Insert("big", Numbers(kRows, 2));
  // u + 1000 of the 20th row meets this row's.
  Insert("big", {{kRows + 1, 1020}});
  const std::string all = "SELECT id, u FROM big";
  const Rows before = Select(all);
  for (const bool own_transaction : {true, false}) {
    SCOPED_TRACE(own_transaction ? "own transaction" : "in a transaction");
    if (!own_transaction) Run("START TRANSACTION");
    int code = 0;
    RunError("UPDATE big SET u = u + 1000", &code);
    EXPECT_EQ(code, 9729);
    EXPECT_EQ(WrongHashes(db_, "big"), 0);
    if (!own_transaction) Run("ROLLBACK");
    EXPECT_FALSE(db_->InTransaction);
    EXPECT_EQ(Select(all), before);
    EXPECT_EQ(WrongHashes(db_, "big"), 0);
  }
}

}  // namespace
}  // namespace tarn::testing_support
