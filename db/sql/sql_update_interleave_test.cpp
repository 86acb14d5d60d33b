// An UPDATE whose table is changed while it walks it, from its progress
// handler between two of its steps: by another cursor of the same session,
// whose changes the walk must follow, or by another session, which the
// UPDATE's transaction keeps out.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/expr/exp_test_support.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

constexpr const char* kUpdate = "UPDATE t SET v = v + 1 WHERE grp < 3";

// What the other cursor does: delete record id, set its grp, append a record
// (id, grp, v 0), or lock record id and keep the lock.
enum class TAct { Delete, SetGrp, Append, Lock };

class SqlUpdateInterleaveTest : public SqlTest {
 public:
  // t(id, grp, v): ids 1 .. 200 in physical order, grp = id mod 10 (indexed),
  // v = 0. The UPDATE matches the 60 records of grp 0, 1 and 2.
  void SetUp() override {
    SqlTest::SetUp();
    // Another session's write waits out the UPDATE's transaction only briefly.
    GetEngine().Settings.TableWriteLockRetryCount = 2;
    GetEngine().Settings.TableTransLockRetryCount = 2;
    TIndexSpec by_grp;
    by_grp.Name = "bygrp";
    by_grp.Fields = {2};
    MakeTable("t", {{"id", T::Integer}, {"grp", T::Integer}, {"v", T::Integer}}, {by_grp}, {1});
    std::vector<TSqlRow> rows;
    for (std::int64_t id = 1; id <= 200; ++id) rows.push_back({TSqlValue{id}, TSqlValue{id % 10}, TSqlValue{0}});
    Insert("t", rows);
  }
  void TearDown() override {
    GetEngine().Settings.TableWriteLockRetryCount = saved_write_;
    GetEngine().Settings.TableTransLockRetryCount = saved_trans_;
    SqlTest::TearDown();
  }
  // Does act on record id through c (open on t); the lock stays with c.
  static void Act(TDataCursor& c, TAct act, std::int64_t id, std::int64_t grp) {
    std::vector<std::uint8_t> rec(c.GetRecordSize());
    if (act == TAct::Append) {
      c.InitNewRecord(rec.data());
      for (const auto& [field, value] : {std::pair{1, id}, std::pair{2, grp}, std::pair{3, std::int64_t{0}}})
        SetValue(c, field, rec.data(), TSqlValue{value});
      c.AppendRecord(rec.data());
      return;
    }
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      std::int32_t v = 0;
      c.GetFieldValue(1, rec.data(), &v);
      if (v != id) continue;
      if (act == TAct::Delete) {
        c.DeleteRecord(rec.data());
      } else if (act == TAct::Lock) {
        c.LockRecord(c.GetPhysicalRecNo());
      } else {
        c.GetCurRecord(rec.data(), true);
        SetValue(c, 2, rec.data(), TSqlValue{grp});
        // A refused write leaves the edit, and its record lock, to cancel.
        try {
          c.ModifyRecord(rec.data());
        } catch (...) {
          c.CancelRecord();
          throw;
        }
      }
      return;
    }
    FAIL() << "no record " << id;
  }
  // Runs the UPDATE, calling between from its first progress report (after
  // it changed the records of ids 1 and 2, before it reached any id past 10);
  // the rows it affected, or -1 with code set when it failed.
  std::int32_t UpdateWith(const std::function<void()>& between, int& code) {
    TQueryStatement s(db_);
    s.Prepare(kUpdate);
    struct TState {
      const std::function<void()>* Between;
      bool Done = false;
    } state{&between};
    s.SetQueryProgressHandler(&state, [](void* data, std::uint16_t, bool&) {
      auto* st = static_cast<TState*>(data);
      if (st->Done) return;
      st->Done = true;
      (*st->Between)();
    });
    std::int32_t affected = -1;
    test::EngineErrorText(
        [&] {
          s.Execute();
          affected = s.RowsAffected;
        },
        &code);
    return affected;
  }
  // The count, SUM(v) and MAX(v) of the rows the UPDATE matches now, and the
  // count and SUM(v) of the others.
  Rows State() {
    Rows rows;
    for (const char* text : {"SELECT COUNT(*), SUM(v), MAX(v) FROM t WHERE grp < 3",
                             "SELECT COUNT(*), SUM(v) FROM t WHERE grp >= 3"}) {
      TQueryStatement s(db_);
      s.Prepare(text);
      for (auto& row : ResultRows(*s.Execute())) rows.push_back(std::move(row));
    }
    return rows;
  }

 private:
  const std::uint16_t saved_write_ = GetEngine().Settings.TableWriteLockRetryCount;
  const std::uint16_t saved_trans_ = GetEngine().Settings.TableTransLockRetryCount;
};

struct TCase {
  const char* Name;
  TAct Act;
  std::int64_t Id, Grp;
  // Rows affected (-1: the UPDATE fails) and State() afterwards.
  std::int32_t Affected;
  Rows After;
};

// The walk follows what another cursor of its own session did between two
// steps: a record deleted or taken out of the WHERE ahead of it is not
// changed, one put into the WHERE ahead of it or appended is, a record it
// changed already is not changed again, and a record locked ahead of it
// fails the statement with the lock error and leaves every record as it was.
TEST_F(SqlUpdateInterleaveTest, TheWalkFollowsAnotherCursorOfItsSession) {
  const TCase cases[] = {
      {"delete ahead", TAct::Delete, 150, 0, 59, {{"59", "59", "1"}, {"140", "0"}}},
      {"ahead leaves the WHERE", TAct::SetGrp, 150, 5, 59, {{"59", "59", "1"}, {"141", "0"}}},
      {"ahead enters the WHERE", TAct::SetGrp, 155, 0, 61, {{"61", "61", "1"}, {"139", "0"}}},
      {"append", TAct::Append, 300, 1, 61, {{"61", "61", "1"}, {"140", "0"}}},
      {"changed one changed again", TAct::SetGrp, 1, 2, 60, {{"60", "60", "1"}, {"140", "0"}}},
      {"changed one deleted", TAct::Delete, 1, 0, 60, {{"59", "59", "1"}, {"140", "0"}}},
      {"lock ahead", TAct::Lock, 150, 0, -1, {{"60", "0", "0"}, {"140", "0"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    {
      TDataCursor other(db_);
      other.SetTableName("t");
      other.OpenCursor();
      int code = 0;
      EXPECT_EQ(UpdateWith([&] { Act(other, c.Act, c.Id, c.Grp); }, code), c.Affected);
      EXPECT_EQ(code, c.Affected < 0 ? 10258 : 0);
      EXPECT_FALSE(db_->InTransaction);
      other.CloseCursor();
    }
    EXPECT_EQ(State(), c.After);
    TearDown();
  }
}

// Another session can change nothing while the UPDATE's transaction runs: its
// writes are refused (the table's write lock, or the lock of a record the
// UPDATE changed) and the UPDATE changes the 60 records it matched. A record
// that session locks ahead of the walk fails the UPDATE with the lock error,
// and the UPDATE leaves every record as it was.
TEST_F(SqlUpdateInterleaveTest, AnotherSessionIsKeptOutOrFailsTheStatement) {
  const Rows all_changed{{"60", "60", "1"}, {"140", "0"}};
  const TCase cases[] = {
      {"delete ahead", TAct::Delete, 150, 0, 60, all_changed},
      {"ahead leaves the WHERE", TAct::SetGrp, 150, 5, 60, all_changed},
      {"append", TAct::Append, 300, 1, 60, all_changed},
      {"changed one changed again", TAct::SetGrp, 1, 2, 60, all_changed},
      {"lock ahead", TAct::Lock, 150, 0, -1, {{"60", "0", "0"}, {"140", "0"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    TDataSession* session = NewSession();
    TDataDirectory* other_db = session->OpenDataDir("", dir_, {});
    {
      TDataCursor other(other_db);
      other.SetTableName("t");
      other.OpenCursor();
      int code = 0, refused = 0;
      EXPECT_EQ(UpdateWith([&] { test::EngineErrorText([&] { Act(other, c.Act, c.Id, c.Grp); }, &refused); }, code),
                c.Affected);
      EXPECT_EQ(code, c.Affected < 0 ? 10258 : 0);
      EXPECT_EQ(refused != 0, c.Act != TAct::Lock) << refused;
      EXPECT_FALSE(db_->InTransaction);
      other.CloseCursor();
    }
    session->CloseDataDir(other_db);
    EXPECT_EQ(State(), c.After);
    TearDown();
  }
}

}  // namespace
}  // namespace tarn::testing_support
