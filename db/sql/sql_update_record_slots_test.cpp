// An UPDATE of a table many times larger than its record cache writes most
// records into slots whose disk images it never read (the walk read them
// through its window).  What it wrote is what another session and a reopened
// database read, and the verification finds every record's hash sound; a
// write refused leaves the table as it was; a record that
// another cursor of the session changed ahead of the walk is updated from
// what that cursor wrote, not from the walk's older copy.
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
  // Done by another cursor of the session at the first progress report.
  std::function<void(TDataDirectory*)> Between;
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
      {"every row", "UPDATE t SET v = v + id", nullptr, kRows, 0, {{"3000", "4501500", "1", "3000"}}},
      {"every row, small intervals", "UPDATE t SET v = v + 2 COMMIT INTERVAL 7", nullptr, kRows, 0,
       {{"3000", "6000", "2", "2"}}},
      // The first row's new key is record 7's: the refusal rolls back the
      // interval it opened, and the table stays as it was.
      {"refused at its first row", "UPDATE t SET v = 1, k = 7 WHERE id > 2500 COMMIT INTERVAL 10", nullptr, -1,
       9729, {{"3000", "0", "0", "0"}}},
      {"changed ahead by another cursor", "UPDATE t SET v = v + 1",
       [](TDataDirectory* db) { SetV(db, 2900, 100); }, kRows, 0, {{"3000", "3100", "1", "101"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    std::int32_t affected = -1;
    int code = 0;
    {
      TQueryStatement s(db_);
      s.Prepare(c.Statement);
      struct TState {
        const TCase* Case;
        TDataDirectory* Db;
        bool Done = false;
      } state{&c, db_};
      s.SetQueryProgressHandler(&state, [](void* data, std::uint16_t, bool&) {
        auto* st = static_cast<TState*>(data);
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
