// A statement's interval commits seen from another process: while A runs an
// INSERT ... SELECT that commits every 3 records in its own transaction, B
// counts the target table's rows at each of A's progress reports and sees
// exactly the records of the finished intervals, never part of one.
#include <gtest/gtest.h>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"
#include "platform/os/test_forked_peer.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using os::test_support::TForkedPeer;

// Runs one SQL statement on db; a SELECT's single integer, else rows affected.
int32_t RunSql(TDataDirectory* db, const std::string& sql) {
  TQueryStatement s(db);
  s.Prepare(sql);
  TCursorBase* c = s.Execute();
  if (c == nullptr) return s.RowsAffected;
  std::vector<uint8_t> row(c->GetRecordSize());
  c->SetToBegin();
  if (c->GetNextRecord(row.data()) != rrOk) return -1;
  int32_t value = -1;
  c->GetFieldValue(1, row.data(), &value);
  return value;
}

// A's end of the exchange: at each progress report B is asked for its count.
struct TExchange {
  TForkedPeer* B = nullptr;
  std::vector<int32_t> Seen;
};

void AskB(void* data, uint16_t, bool&) {
  auto& x = *static_cast<TExchange*>(data);
  int32_t count = -2;
  if (!x.B->Signal('c') || !x.B->Receive(count)) count = -3;
  x.Seen.push_back(count);
}

class SqlIntervalCommitTest : public SqlTest {};

TEST_F(SqlIntervalCommitTest, AnotherProcessSeesEveryFinishedIntervalAndNothingOfTheNext) {
  MakeTable("s", {{"x", T::Integer}});
  MakeTable("t", {{"x", T::Integer}});
  std::vector<TSqlRow> rows;
  for (int64_t i = 1; i <= 10; ++i) rows.push_back({i});
  Insert("s", rows);
  session_->CloseDataDir(db_);
  db_ = nullptr;
  sessions_.clear();
  EngineFiles().Clear();
  TForkedPeer b([&](TForkedPeer& a) {
    // B: counts t's rows whenever A asks, until A says it is done.
    int code = 0;
    TDataSession* s = NewSession();
    // The child ends with _exit, which frees no session: the result tables its
    // SELECTs keep for reuse stay in the scratch folder, not in the system's.
    s->SetPrivateDir(dir_);
    TDataDirectory* db = s->OpenDataDir("", dir_, {});
    for (char c = 0; a.Receive(c) && c == 'c';) {
      int32_t count = -1;
      try {
        count = RunSql(db, "SELECT COUNT(*) FROM t");
      } catch (...) {
        code |= 1;
      }
      if (!a.Send(count)) code |= 2;
    }
    s->CloseDataDir(db);
    return code;
  });
  ASSERT_TRUE(b.Started());
  TDataSession* s = NewSession();
  s->ProgressSteps = 100;
  TDataDirectory* db = s->OpenDataDir("", dir_, {});
  TExchange exchange{&b, {}};
  {
    TQueryStatement insert(db);
    insert.Prepare("INSERT INTO t SELECT x FROM s COMMIT INTERVAL 3");
    insert.SetQueryProgressHandler(&exchange, &AskB);
    insert.Execute();
    EXPECT_EQ(insert.RowsAffected, 10);
  }
  ASSERT_TRUE(b.Signal('c'));
  int32_t final_count = -1;
  ASSERT_TRUE(b.Receive(final_count));
  ASSERT_TRUE(b.Signal('q'));
  EXPECT_EQ(b.Wait(), 0);
  // Each report comes before its record: before record k, B sees the
  // 3 * ((k - 1) div 3) records of the intervals committed so far.
  EXPECT_EQ(exchange.Seen, (std::vector<int32_t>{0, 0, 0, 3, 3, 3, 6, 6, 6, 9}));
  EXPECT_EQ(final_count, 10);
  s->CloseDataDir(db);
}

}  // namespace
}  // namespace tarn::testing_support
