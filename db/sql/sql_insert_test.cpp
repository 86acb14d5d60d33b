/*
 * Exercises INSERT ... VALUES from parsing to the stored record, and TBatchedCommit on its own
 * around plain cursor appends. For an INSERT the statement is parsed, its table opened and its
 * lists checked before ExecuteInsertValues runs; the result is then read back through a separate
 * cursor. The batched commit tests parse a DELETE merely for its commit settings and never execute
 * it: the records come from Append, which reports each one to Counted. Block scopes matter there,
 * because leaving one runs the destructor that rolls back an unfinished transaction.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/engine/data_directory.h"
#include "db/expr/exp_test_support.h"
#include "db/sql/sql_insert_commit.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_syntax.h"
#include "db/sql/sql_syntax_test_support.h"
#include "db/table/cursor_test_support.h"

namespace tarn {
namespace {

using test::EngineErrorText;
using test::ParsedSql;

// The columns of t each serve a case: b has a default, s is too narrow for 70000, v cuts long
// texts and d takes a converted text. No key or unique index is declared, so repeated values are
// accepted.
class SqlInsertTest : public testing_support::TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    Ddl("CREATE TABLE t (a INTEGER, b INTEGER DEFAULT 7, s SMALLINT, v VARCHAR(10), d DATE)");
  }
  void Ddl(const std::string& text) {
    ParsedSql q(db_, text);
    q->CheckTableStatement();
    q->ExecuteTableStatement();
  }
  // Opens the statement's tables as its check does and checks its lists.
  static void OpenAndCheck(ParsedSql& q, TDataDirectory* db) {
    // ExecuteInsertValues writes through the first source table's Cursor and does not open it, so
    // this has to come first.
    for (auto& table : q->SourceTables) {
      table->Cursor = new TDataCursor(db);
      table->Cursor->SetTableName(table->TableName);
      table->Cursor->OpenCursor();
    }
    q->CheckUpdateFields(true);
    q->CheckUpdateValues(true, nullptr);
  }
  std::int32_t Insert(const std::string& text) {
    ParsedSql q(db_, text);
    OpenAndCheck(q, db_);
    q->ExecuteInsertValues();
    return q->RowsAffected;
  }
  std::string InsertError(const std::string& text, int* code = nullptr) {
    return EngineErrorText([&] { Insert(text); }, code);
  }
  // The fields of the table's last record as text ("null" for NULL).
  std::vector<std::string> LastRow() {
    std::vector<std::string> out;
    TDataCursor c(db_);
    c.SetTableName("t");
    c.OpenCursor();
    // From the end, one step back gives the last record.
    c.SetToEnd();
    std::vector<std::uint8_t> record(c.GetRecordSize());
    EXPECT_EQ(c.GetPriorRecord(record.data()), rrOk);
    for (int n = 1; n <= c.GetFieldCount(); ++n) {
      // Zeroed for every field, so a text of up to 10 characters is terminated when read as a C
      // string below.
      std::uint8_t value[64] = {};
      if (c.GetFieldValue(n, record.data(), value)) {
        out.push_back("null");
      } else if (c.GetFieldDef(n).DataType() == 1) {
        out.push_back(reinterpret_cast<const char*>(value));
      } else if (c.GetFieldDef(n).DataType() == 5) {
        std::int16_t x;
        std::memcpy(&x, value, 2);
        out.push_back(std::to_string(x));
      } else {
        // A DATE comes through here too and shows as its day number: '0001-01-02' gives "2".
        std::int32_t x;
        std::memcpy(&x, value, 4);
        out.push_back(std::to_string(x));
      }
    }
    c.CloseCursor();
    return out;
  }
  std::int32_t Count(const std::string& table = "t") {
    TDataCursor c(db_);
    c.SetTableName(table);
    c.OpenCursor();
    const std::int32_t n = c.GetRecordCount();
    c.CloseCursor();
    return n;
  }
};

TEST_F(SqlInsertTest, ValuesFillTheNamedColumnsAndDefaultsTheRest) {
  EXPECT_EQ(Insert("INSERT INTO t (A, v, d) VALUES (1 + 2, 'abc', '0001-01-02')"), 1);
  EXPECT_EQ(LastRow(), (std::vector<std::string>{"3", "7", "null", "abc", "2"}));
  // An explicit NULL is stored, not the column's default.
  Insert("INSERT INTO t VALUES (4, NULL, -5, 'x', NULL)");
  EXPECT_EQ(LastRow(), (std::vector<std::string>{"4", "null", "-5", "x", "null"}));
  // A text longer than its column is cut to it.
  Insert("INSERT INTO t (v) VALUES ('" + std::string(600, 'y') + "')");
  // 600 characters need a work buffer of 601 bytes, more than the 256 on the stack, so this row
  // also covers the heap buffer of StoreColumnValue.
  EXPECT_EQ(LastRow()[3], std::string(10, 'y'));
  EXPECT_EQ(Count(), 3);
}

TEST_F(SqlInsertTest, ParameterValues) {
  ParsedSql q(db_, "INSERT INTO t (a, v) VALUES (?, ?)");
  OpenAndCheck(q, db_);
  ASSERT_EQ(q.Parameters.size(), 2u);
  // Parsed and checked once, run twice: ExecuteInsertValues evaluates the expressions again at
  // each run, so the second row must show the new values and not those of the first.
  for (int run = 1; run <= 2; ++run) {
    q.Parameters[0]->IsNull = false;
    q.Parameters[0]->DataType = 6;
    // StoreColumnValue copies no more bytes than the token's size, so the size has to match the
    // four-byte integer.
    q.Parameters[0]->SetValueSize(4);
    q.Parameters[0]->Set<std::int32_t>(run * 10);
    q.Parameters[1]->IsNull = false;
    q.Parameters[1]->DataType = 1;
    q.Parameters[1]->SetTextValue("run" + std::to_string(run));
    q->ExecuteInsertValues();
    EXPECT_EQ(LastRow()[0], std::to_string(run * 10));
    EXPECT_EQ(LastRow()[3], "run" + std::to_string(run));
  }
}

TEST_F(SqlInsertTest, ColumnListErrors) {
  struct Case {
    const char* text;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"INSERT INTO t (a, b) VALUES (1)", 11949,
       "SQL parsing error - The number of columns must match match the number of values in INSERT SQL statement at "
       "line 1, column 19"},
      {"INSERT INTO t (a) VALUES (1, 2)", 11949,
       "SQL parsing error - The number of columns must match match the number of values in INSERT SQL statement at "
       "line 1, column 16"},
      {"INSERT INTO t VALUES (1, 2)", 11949,
       "SQL parsing error - The number of columns must match match the number of values in INSERT SQL statement at "
       "line 1, column 15"},
      {"INSERT INTO t (zz) VALUES (1)", 11949,
       "SQL parsing error - Expected column name but instead found zz in INSERT SQL statement at line 1, column 16"},
      {"INSERT INTO t (u.a) VALUES (1)", 11949,
       "SQL parsing error - Expected column name but instead found u.a in INSERT SQL statement at line 1, column 16"},
      {"INSERT INTO t (d) VALUES ('not a date')", 11949,
       "SQL parsing error - Expected NULL, Date, Time, or Timestamp expression but instead found 'not a date' in INSERT "
       "SQL statement at line 1, column 27"},
      {"INSERT INTO t (s) VALUES (70000)", 11950,
       "SQL execution error - Internal error: type mismatch between column s and constant value 70000 in INSERT "
       "statement"},
      {"INSERT INTO t (a) VALUES (b)", 11949,
       "SQL parsing error - Internal error: Column \"b\" specified illegally"},
  };
  for (const Case& c : cases) {
    int code = 0;
    const std::string message = InsertError(c.text, &code);
    EXPECT_EQ(code, c.code) << c.text;
    // Compared up to the expected text's length, so a message may go on after it.
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << c.text;
  }
  // The 70000 case fails during execution, but while the record buffer is being filled, before
  // AppendRecord, so even it leaves no record.
  EXPECT_EQ(Count(), 0);
}

class SqlBatchedCommitTest : public SqlInsertTest {
 public:
  // Appends n records under a batched commit of a parsed DELETE's settings.
  void Append(TBatchedCommit& batch, TDataCursor& c, int n) {
    for (int i = 0; i < n; ++i) {
      testing_support::TRecordImage r(c);
      // Each call numbers from 0 again, so later batches repeat earlier values.
      r.SetInt(1, i);
      c.AppendRecord(r.data());
      batch.Counted();
    }
  }
};

TEST_F(SqlBatchedCommitTest, OwnTransactionCommitsEveryIntervalAndRollsBackTheRest) {
  ParsedSql q(db_, "DELETE FROM t COMMIT INTERVAL 3");
  TDataCursor c(db_);
  c.SetTableName("t");
  c.OpenCursor();
  {
    TBatchedCommit batch(*q, c);
    EXPECT_TRUE(batch.OwnTransaction());
    Append(batch, c, 7);
    // Commits fall after records 3 and 6. In an own transaction RowsAffected moves at a commit, so
    // the seventh record is not in it yet.
    EXPECT_EQ(q->RowsAffected, 6);
    // Leaving without Finish, as an exception does.
  }
  EXPECT_FALSE(db_->InTransaction);
  EXPECT_EQ(q->RowsAffected, 6);
  // The destructor rolled back the seventh record; the two committed intervals stay.
  EXPECT_EQ(Count(), 6);
  {
    TBatchedCommit batch(*q, c);
    Append(batch, c, 4);
    batch.Abort();
  }
  // Of these four, three were committed at the interval and Abort rolled back the fourth: 6 + 3 =
  // 9.
  EXPECT_EQ(Count(), 9);
  {
    TBatchedCommit batch(*q, c);
    Append(batch, c, 4);
    batch.Finish();
  }
  // The constructor reset the count, so it covers this batch alone; Finish committed the fourth
  // record, which gives 9 + 4 = 13 in the table.
  EXPECT_EQ(q->RowsAffected, 4);
  EXPECT_EQ(Count(), 13);
  c.CloseCursor();
}

TEST_F(SqlBatchedCommitTest, DefaultIntervalFollowsTheRecordSize) {
  ParsedSql q(db_, "DELETE FROM t");
  TDataCursor c(db_);
  c.SetTableName("t");
  c.OpenCursor();
  TBatchedCommit batch(*q, c);
  // Without COMMIT INTERVAL the engine's buffer limits decide. A record of 100 bytes would give
  // 655; the cap of 8192 matters for records under 8 bytes.
  EXPECT_EQ(batch.Interval(), std::min(65536 / c.GetRecordSize(), 8192));
  batch.Finish();
  c.CloseCursor();
}

TEST_F(SqlBatchedCommitTest, InsideATransactionTheRecordsJoinIt) {
  ParsedSql q(db_, "DELETE FROM t");
  TDataCursor c(db_);
  c.SetTableName("t");
  c.OpenCursor();
  // Has to precede the batch, whose constructor looks at InTransaction to decide whether it owns
  // the transaction.
  db_->StartTransaction(nullptr);
  {
    TBatchedCommit batch(*q, c);
    EXPECT_FALSE(batch.OwnTransaction());
    Append(batch, c, 5);
    batch.Finish();
  }
  EXPECT_EQ(q->RowsAffected, 5);
  // Finish inserts kept keys and sets the count but leaves the caller's transaction open, so the
  // rollback below still removes all five records.
  EXPECT_TRUE(db_->InTransaction);
  db_->RollbackTransaction();
  c.CloseCursor();
  EXPECT_EQ(Count(), 0);
}

}  // namespace
}  // namespace tarn
