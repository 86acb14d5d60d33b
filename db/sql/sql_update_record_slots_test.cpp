// An UPDATE of a table many times larger than its record cache writes most
// records into slots whose disk images it never read (the walk read them
// through its window).  What it wrote is what another session and a reopened
// database read, and the verification finds every record's hash sound; a
// write refused leaves the table as it was; a record that
// another cursor of the session changed ahead of the walk is updated from
// what that cursor wrote, not from the walk's older copy.  Records edited in
// the walk's buffer and written in place give what the general write gives,
// under a WHERE, interval commits and a refusal part way, and the general
// write takes over where a key, a BLOB field or a stale copy needs it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/expr/exp_test_support.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support::sql_update_record_slots_test {
namespace {

namespace T = TEngineDataType;
using Rows = std::vector<std::vector<std::string>>;

constexpr std::int64_t kRows = 3000;

class SqlUpdateRecordSlotsTest : public SqlTest {
 public:
  // t(id, k, v): ids 1 .. kRows in physical order, k = id (unique index),
  // v = 0; a record cache of a few dozen records.
  void SetUp() override {
    SqlTest::SetUp();
    GetEngine().Settings.MaxTableDataBufferSize = 2048;
    MakeTable("t", {{"id", T::Integer}, {"k", T::Integer}, {"v", T::Integer}},
              {{.Name = "byk", .Fields = {2}, .Unique = true}}, {1});
    std::vector<TSqlRow> rows;
    for (std::int64_t id = 1; id <= kRows; ++id) rows.push_back({TSqlValue{id}, TSqlValue{id}, TSqlValue{0}});
    Insert("t", rows);
    Reopen();
  }
  void TearDown() override {
    GetEngine().Settings.MaxTableDataBufferSize = saved_cache_;
    SqlTest::TearDown();
  }
  // COUNT(*), SUM(v), MIN(v), MAX(v) of t as db sees it.
  static Rows Sums(TDataDirectory* db) {
    TQueryStatement s(db);
    s.Prepare("SELECT COUNT(*), SUM(v), MIN(v), MAX(v) FROM t");
    return ResultRows(*s.Execute());
  }

 private:
  const std::int32_t saved_cache_ = GetEngine().Settings.MaxTableDataBufferSize;
};

struct TCase {
  const char* Name;
  const char* Statement;
  // Run before the statement (nullptr: nothing).
  const char* Before;
  // Done by another cursor of the session at the first progress report.
  std::function<void(TDataDirectory*)> Between;
  // The handler asks to abort at its first report of this percentage or
  // more (0: never).
  std::uint16_t AbortAt;
  std::int32_t Affected;  // -1: fails with Code
  int Code;
  Rows After;
};

// v of record id set to value by a cursor of its own.
void SetV(TDataDirectory* db, std::int32_t id, std::int32_t value) {
  TDataCursor c(db);
  c.SetTableName("t");
  c.OpenCursor();
  std::vector<std::uint8_t> rec(c.GetRecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(rec.data()) == rrOk) {
    std::int32_t v = 0;
    c.GetFieldValue(1, rec.data(), &v);
    if (v != id) continue;
    c.GetCurRecord(rec.data(), true);
    c.SetFieldValue(3, rec.data(), &value);
    c.ModifyRecord(rec.data());
    break;
  }
  c.CloseCursor();
}

TEST_F(SqlUpdateRecordSlotsTest, WritesIntoUnreadSlotsAreWhatOthersReadAndVerifySound) {
  const TCase cases[] = {
      {"every row", "UPDATE t SET v = v + id", nullptr, nullptr, 0, kRows, 0, {{"3000", "4501500", "1", "3000"}}},
      {"every row, small intervals", "UPDATE t SET v = v + 2 COMMIT INTERVAL 7", nullptr, nullptr, 0, kRows, 0,
       {{"3000", "6000", "2", "2"}}},
      {"a WHERE", "UPDATE t SET v = v + 3 WHERE id > 1000 AND id <= 1500", nullptr, nullptr, 0, 500, 0,
       {{"3000", "1500", "0", "3"}}},
      // The first row's new key is record 7's: the refusal rolls back the
      // interval it opened, and the table stays as it was.
      {"refused at its first row", "UPDATE t SET v = 1, k = 7 WHERE id > 2500 COMMIT INTERVAL 10", nullptr, nullptr, 0,
       -1, 9729, {{"3000", "0", "0", "0"}}},
      // With k among the columns set every record takes the general write;
      // record 2000's new key is record 1's.
      {"refused part way, one interval", "UPDATE t SET v = v + 1, k = IF(id = 2000 THEN 1 ELSE k) COMMIT INTERVAL 5000",
       nullptr, nullptr, 0, -1, 9729, {{"3000", "0", "0", "0"}}},
      {"refused part way, intervals kept", "UPDATE t SET v = v + 1, k = IF(id = 2000 THEN 1 ELSE k) COMMIT INTERVAL 100",
       nullptr, nullptr, 0, -1, 9729, {{"3000", "1900", "0", "1"}}},
      {"changed ahead by another cursor", "UPDATE t SET v = v + 1", nullptr,
       [](TDataDirectory* db) { SetV(db, 2900, 100); }, 0, kRows, 0, {{"3000", "3100", "1", "101"}}},
      {"an index on the column set", "UPDATE t SET v = v + id COMMIT INTERVAL 50", "CREATE INDEX byv ON t (v)",
       nullptr, 0, kRows, 0, {{"3000", "4501500", "1", "3000"}}},
      {"a table with a BLOB field", "UPDATE t SET v = v + id", "ALTER TABLE t ADD m MEMO", nullptr, 0, kRows, 0,
       {{"3000", "4501500", "1", "3000"}}},
      // Record 1485 is the first at 49.5%, reported as 50% before it is
      // written: records 1 to 1484 were written, the first 1400 committed.
      {"aborted part way, intervals kept", "UPDATE t SET v = v + 1 COMMIT INTERVAL 100", nullptr, nullptr, 50, 1400,
       0, {{"3000", "1400", "0", "1"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    std::int32_t affected = -1;
    int code = 0;
    if (c.Before != nullptr) {
      TQueryStatement before(db_);
      before.Prepare(c.Before);
      before.Execute();
    }
    {
      TQueryStatement s(db_);
      s.Prepare(c.Statement);
      struct TState {
        const TCase* Case;
        TDataDirectory* Db;
        bool Done = false;
      } state{&c, db_};
      s.SetQueryProgressHandler(&state, [](void* data, std::uint16_t percent, bool& abort) {
        auto* st = static_cast<TState*>(data);
        if (st->Case->AbortAt > 0 && percent >= st->Case->AbortAt) abort = true;
        if (st->Done || !st->Case->Between) return;
        st->Done = true;
        st->Case->Between(st->Db);
      });
      test::EngineErrorText(
          [&] {
            s.Execute();
            affected = s.RowsAffected;
          },
          &code);
    }
    EXPECT_EQ(affected, c.Affected);
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(Sums(db_), c.After);
    // Another session, then the table's files read anew.
    TDataSession* other = NewSession();
    TDataDirectory* other_db = other->OpenDataDir("", dir_, {});
    EXPECT_EQ(Sums(other_db), c.After);
    other->CloseDataDir(other_db);
    Reopen();
    EXPECT_EQ(Sums(db_), c.After);
    EXPECT_EQ(VerificationFindings(db_, "t"), std::vector<std::string>{});
    TearDown();
  }
}

}  // namespace
}  // namespace tarn::testing_support::sql_update_record_slots_test
