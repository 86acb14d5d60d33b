// INSERT ... SELECT and UPDATE that fail or are stopped part-way through an
// interval of their own transaction: a key refused by a unique index after
// the record and another index have taken the new row, a record locked by
// another session, a progress handler that stops the statement.  Afterwards
// the table holds what a copy that received only the finished intervals
// holds: the records in physical order, every index's order, the record
// count, seen through a cursor that stayed open across the failure and
// through a reopened session, and the verification finds nothing.  With a
// record-error hook that mends the row and runs the write again, the
// half-done write is put back before the retry.  A DELETE, whose walk goes
// on from the record that followed each deleted one, takes exactly the rows
// it matches, however many of them follow one another in its walk's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/expr/exp_test_support.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/engine/core/test_engine_hooks.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

// What a cursor shows of a table: the records in physical order with their
// record numbers, the ids in each index's order, the record count.
struct TTableState {
  Rows Records;
  Rows Orders;
  int64_t Count = 0;
  bool operator==(const TTableState&) const = default;
};

void PrintTo(const TTableState& s, std::ostream* os) {
  *os << s.Count << " records";
  for (const auto& r : s.Records) {
    *os << "\n ";
    for (const auto& v : r) *os << " " << v;
  }
  for (std::size_t i = 0; i < s.Orders.size(); ++i) {
    *os << "\n index " << i << ":";
    for (const auto& v : s.Orders[i]) *os << " " << v;
  }
}

TTableState StateOf(TDataCursor& c) {
  TTableState state;
  std::vector<uint8_t> record(c.GetRecordSize());
  c.SelectIndex(kPhysicalOrder);
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == rrOk) {
    std::vector<std::string> row{std::to_string(c.GetPhysicalRecNo())};
    for (int n = 1; n <= c.GetFieldCount(); ++n) row.push_back(ShownFieldText(c, record.data(), n));
    state.Records.push_back(row);
  }
  for (int i = 0; i <= c.GetIndexCount(); ++i) {
    c.SelectIndex(static_cast<uint8_t>(i));
    std::vector<std::string> order;
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == rrOk) order.push_back(ShownFieldText(c, record.data(), 1));
    state.Orders.push_back(order);
  }
  c.SelectIndex(kPhysicalOrder);
  state.Count = c.GetRecordCount();
  return state;
}

class SqlChangeFailureTest : public SqlTest {
 public:
  // t and its copy c: 300 records; id, grp (unique index), name (an index
  // made before grp's, so a row grp refuses has already been written to the
  // record and two indexes).  Row 300's grp is 9: grp + 1 meets row 1's.
  // s: 12 rows for t whose tenth repeats row 2's grp.
  void MakeTables() {
    for (const char* name : {"t", "c"}) {
      MakeTable(name, {{"id", T::Integer}, {"grp", T::Integer}, {"name", T::String, 20}},
                {{.Name = "byname", .Fields = {3}}, {.Name = "bygrp", .Fields = {2}, .Unique = true}});
      std::vector<TSqlRow> rows;
      for (int64_t i = 1; i <= 300; ++i) rows.push_back({i, i == 300 ? 9 : 10 * i, "n" + std::to_string(i % 7)});
      Insert(name, rows);
    }
    MakeTable("s", {{"id", T::Integer}, {"grp", T::Integer}, {"name", T::String, 20}});
    std::vector<TSqlRow> rows;
    for (int64_t k = 1; k <= 12; ++k) rows.push_back({1000 + k, k == 10 ? 20 : 5000 + k, "s" + std::to_string(k % 3)});
    Insert("s", rows);
  }
  TTableState State(const std::string& table) {
    TDataCursor c(db_);
    c.SetTableName(table);
    c.OpenCursor();
    TTableState state = StateOf(c);
    c.CloseCursor();
    return state;
  }
  std::vector<std::string> Findings(const std::string& table) { return VerificationFindings(db_, table); }
  int32_t Run(const std::string& text) {
    TQueryStatement s(db_);
    s.Prepare(text);
    s.Execute();
    return s.RowsAffected;
  }
};

TEST_F(SqlChangeFailureTest, AFailedIntervalLeavesWhatTheFinishedIntervalsMade) {
  struct Case {
    const char* name;
    const char* statement;
    // The error the statement ends with; 0: its progress handler stops it
    // at 60%.
    int code;
    // The rows of the finished intervals, and the change that makes them on c.
    int32_t finished;
    const char* on_copy;
    // Another session holds a lock on t's record 300.
    bool locked = false;
  };
  const Case cases[] = {
      {"insert refused on row 5 of its second interval", "INSERT INTO t SELECT * FROM s COMMIT INTERVAL 5", 9729, 5,
       "INSERT INTO c SELECT * FROM s WHERE id <= 1005"},
      {"insert refused on row 10 of its only interval", "INSERT INTO t SELECT * FROM s", 9729, 0, ""},
      {"update refused on its fifth row", "UPDATE t SET grp = grp + 1 WHERE id > 295", 9729, 0, ""},
      {"update refused on row 2 of its second interval", "UPDATE t SET grp = grp + 1 WHERE id > 295 COMMIT INTERVAL 3",
       9729, 3, "UPDATE c SET grp = grp + 1 WHERE id > 295 AND id < 299"},
      {"update stopped by another session's lock on its fifth row", "UPDATE t SET name = 'x' WHERE id > 295", 10258,
       0, "", true},
      {"insert stopped by its progress handler in its second interval",
       "INSERT INTO t SELECT * FROM s COMMIT INTERVAL 5", 0, 5, "INSERT INTO c SELECT * FROM s WHERE id <= 1005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    MakeTables();
    if (*c.on_copy) {
      EXPECT_EQ(Run(c.on_copy), c.finished);
    }
    const TTableState expected = State("c");
    TDataSession* other = NewSession();
    TDataDirectory* other_db = other->OpenDataDir("", dir_, {});
    {
      TDataCursor holder(other_db);
      holder.SetTableName("t");
      holder.OpenCursor();
      if (c.locked) holder.LockRecord(300);
      // A cursor of the session that stays open across the failure.
      TDataCursor watcher(db_);
      watcher.SetTableName("t");
      watcher.OpenCursor();
      EXPECT_EQ(watcher.GetRecordCount(), 300);
      TQueryStatement s(db_);
      if (c.code == 0)
        s.SetQueryProgressHandler(nullptr, [](void*, std::uint16_t percent, bool& abort) { abort = percent >= 60; });
      s.Prepare(c.statement);
      if (c.code == 0) {
        s.Execute();
      } else {
        int code = 0;
        test::EngineErrorText([&] { s.Execute(); }, &code);
        EXPECT_EQ(code, c.code);
      }
      EXPECT_EQ(s.RowsAffected, c.finished);
      EXPECT_FALSE(db_->InTransaction);
      EXPECT_EQ(StateOf(watcher), expected);
      EXPECT_EQ(State("t"), expected);
      watcher.CloseCursor();
      if (c.locked) holder.UnlockRecord(300);
      holder.CloseCursor();
    }
    other->CloseDataDir(other_db);
    Reopen();
    EXPECT_EQ(State("t"), expected);
    EXPECT_EQ(Findings("t"), std::vector<std::string>{});
    TearDown();
  }
}

TEST_F(SqlChangeFailureTest, AStatementRunAgainAfterItsFailureWritesWhatItWouldHaveWritten) {
  MakeTables();
  {
    TQueryStatement s(db_);
    s.Prepare("INSERT INTO t SELECT * FROM s COMMIT INTERVAL 5");
    int code = 0;
    test::EngineErrorText([&] { s.Execute(); }, &code);
    EXPECT_EQ(code, 9729);
    // With the grps of the five committed rows and of the refused one made
    // free, the same statement (and its target cursor) runs again.
    EXPECT_EQ(Run("UPDATE t SET grp = grp + 100 WHERE id > 1000"), 5);
    EXPECT_EQ(Run("UPDATE t SET grp = 7 WHERE id = 2"), 1);
    s.Execute();
    EXPECT_EQ(s.RowsAffected, 12);
  }
  EXPECT_EQ(Run("INSERT INTO c SELECT * FROM s WHERE id <= 1005"), 5);
  EXPECT_EQ(Run("UPDATE c SET grp = grp + 100 WHERE id > 1000"), 5);
  EXPECT_EQ(Run("UPDATE c SET grp = 7 WHERE id = 2"), 1);
  EXPECT_EQ(Run("INSERT INTO c SELECT * FROM s"), 12);
  EXPECT_EQ(State("t"), State("c"));
  Reopen();
  EXPECT_EQ(Findings("t"), std::vector<std::string>{});
}

// Inside a transaction of the user's the failed write alone is put back: the
// rows before it stay in the transaction, and its commit writes them.
TEST_F(SqlChangeFailureTest, InsideATransactionAFailedWriteAloneIsPutBack) {
  MakeTables();
  Run("START TRANSACTION");
  int code = 0;
  test::EngineErrorText([&] { Run("INSERT INTO t SELECT * FROM s"); }, &code);
  EXPECT_EQ(code, 9729);
  test::EngineErrorText([&] { Run("UPDATE t SET grp = grp + 1 WHERE id > 295"); }, &code);
  EXPECT_EQ(code, 9729);
  EXPECT_TRUE(db_->InTransaction);
  Run("COMMIT");
  EXPECT_EQ(Run("INSERT INTO c SELECT * FROM s WHERE id <= 1009"), 9);
  EXPECT_EQ(Run("UPDATE c SET grp = grp + 1 WHERE id > 295 AND id < 300"), 4);
  EXPECT_EQ(State("t"), State("c"));
  Reopen();
  EXPECT_EQ(State("t"), State("c"));
  EXPECT_EQ(Findings("t"), std::vector<std::string>{});
}

// A record-error hook that gives the refused row a free grp and runs the
// write again.
void MendAndRetry(void* calls, TRecordErrorKind, TDataSession*, const std::exception&,
                  const TRecordEventDetails& details, TRecordErrorAction& action) {
  ++*static_cast<int*>(calls);
  int32_t grp = 7;
  details.Cursor->SetFieldValue(2, static_cast<uint8_t*>(details.RecordBuffer), &grp);
  action = TRecordErrorAction::Retry;
}

TEST_F(SqlChangeFailureTest, AWriteTheRecordErrorHookRunsAgainWasPutBackFirst) {
  MakeTables();
  int calls = 0;
  testing_support::TFunctionHooks hooks(GetEngine());
  hooks.OnRecordError = testing_support::Bind(&calls, MendAndRetry);
  hooks.Refresh();
  int32_t affected = 0;
  try {
    affected = Run("INSERT INTO t SELECT * FROM s COMMIT INTERVAL 5");
  } catch (...) {
    hooks.OnRecordError = nullptr;
    hooks.Refresh();
    throw;
  }
  hooks.OnRecordError = nullptr;
  hooks.Refresh();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(affected, 12);
  EXPECT_EQ(Run("INSERT INTO c SELECT id, CASE WHEN id = 1010 THEN 7 ELSE grp END, name FROM s"), 12);
  EXPECT_EQ(State("t"), State("c"));
  Reopen();
  EXPECT_EQ(Findings("t"), std::vector<std::string>{});
}

// The state of the table before, without the records of the ids in gone.
TTableState Without(const TTableState& before, const std::function<bool(int)>& gone) {
  TTableState want;
  for (const auto& r : before.Records)
    if (!gone(std::stoi(r.at(1)))) want.Records.push_back(r);
  for (const auto& order : before.Orders) {
    std::vector<std::string> kept;
    for (const auto& id : order)
      if (!gone(std::stoi(id))) kept.push_back(id);
    want.Orders.push_back(kept);
  }
  want.Count = static_cast<int64_t>(want.Records.size());
  return want;
}

TEST_F(SqlChangeFailureTest, ADeleteTakesExactlyTheRowsItMatches) {
  // Row i has grp 10 * i (row 300: 9) and name "n" + i % 7.
  struct Case {
    const char* statement;
    std::function<bool(int)> gone;
  };
  const Case cases[] = {
      {"DELETE FROM t", [](int) { return true; }},
      {"DELETE FROM t WHERE id > 100 AND id <= 200", [](int i) { return i > 100 && i <= 200; }},
      {"DELETE FROM t WHERE grp >= 1000", [](int i) { return i >= 100 && i < 300; }},
      {"DELETE FROM t WHERE name = 'n3'", [](int i) { return i % 7 == 3; }},
      {"DELETE FROM t WHERE name <> 'n3' AND id <> 1", [](int i) { return i % 7 != 3 && i != 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    MakeTables();
    const TTableState before = State("t");
    const TTableState want = Without(before, c.gone);
    EXPECT_EQ(Run(c.statement), before.Count - want.Count);
    EXPECT_EQ(State("t"), want);
    EXPECT_EQ(Findings("t"), std::vector<std::string>{});
    Reopen();
    EXPECT_EQ(State("t"), want);
    // The freed slots take the rows again (under new RecordIDs): the table
    // holds the untouched copy's rows, and its unique index orders them as
    // the copy's does.
    EXPECT_EQ(Run("INSERT INTO t SELECT * FROM c WHERE id NOT IN (SELECT id FROM t)"), before.Count - want.Count);
    const auto rows = [](const TTableState& state) {
      Rows values;
      for (const auto& r : state.Records) values.emplace_back(r.begin() + 1, r.end());
      std::sort(values.begin(), values.end());
      return values;
    };
    const TTableState refilled = State("t");
    const TTableState copy = State("c");
    EXPECT_EQ(refilled.Count, 300);
    EXPECT_EQ(rows(refilled), rows(copy));
    EXPECT_EQ(refilled.Orders.back(), copy.Orders.back());
    EXPECT_EQ(Findings("t"), std::vector<std::string>{});
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace tarn::testing_support
