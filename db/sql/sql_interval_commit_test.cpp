// A statement's interval commits seen from another process: while A runs an
// INSERT ... SELECT that commits every 3 records in its own transaction, B
// counts the target table's rows at each of A's progress reports and sees
// exactly the records of the finished intervals, never part of one.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// Runs one SQL statement on db; a SELECT's single integer, else rows affected.
int32_t RunSql(TDataDirectory* db, const std::string& sql) {
  TQueryStatement s(db);
  s.Prepare(sql);
  TDataCursor* c = s.Execute();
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
  int ToB = -1;
  int FromB = -1;
  std::vector<int32_t> Seen;
};

void AskB(void* data, uint16_t, bool&) {
  auto& x = *static_cast<TExchange*>(data);
  int32_t count = -2;
  if (::write(x.ToB, "c", 1) != 1 || ::read(x.FromB, &count, 4) != 4) count = -3;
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
  int to_b[2], to_a[2];
  ASSERT_EQ(::pipe(to_b), 0);
  ASSERT_EQ(::pipe(to_a), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // B: counts t's rows whenever A asks, until A says it is done.
    int code = 0;
    try {
      TDataSession* s = NewSession();
      // The child ends with _exit, which frees no session: the result tables its
      // SELECTs keep for reuse stay in the scratch folder, not in the system's.
      s->SetPrivateDir(dir_);
      TDataDirectory* db = s->OpenDataDir("", dir_, {});
      char c = 0;
      while (::read(to_b[0], &c, 1) == 1 && c == 'c') {
        int32_t count = -1;
        try {
          count = RunSql(db, "SELECT COUNT(*) FROM t");
        } catch (...) {
          code |= 1;
        }
        if (::write(to_a[1], &count, 4) != 4) code |= 2;
      }
      s->CloseDataDir(db);
    } catch (...) {
      code |= 4;
    }
    ::_exit(code);
  }
  TDataSession* s = NewSession();
  s->ProgressSteps = 100;
  TDataDirectory* db = s->OpenDataDir("", dir_, {});
  TExchange exchange{to_b[1], to_a[0], {}};
  {
    TQueryStatement insert(db);
    insert.Prepare("INSERT INTO t SELECT x FROM s COMMIT INTERVAL 3");
    insert.SetQueryProgressHandler(&exchange, &AskB);
    insert.Execute();
    EXPECT_EQ(insert.RowsAffected, 10);
  }
  ASSERT_EQ(::write(to_b[1], "c", 1), 1);
  int32_t final_count = -1;
  ASSERT_EQ(::read(to_a[0], &final_count, 4), 4);
  ASSERT_EQ(::write(to_b[1], "q", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Each report comes before its record: before record k, B sees the
  // 3 * ((k - 1) div 3) records of the intervals committed so far.
  EXPECT_EQ(exchange.Seen, (std::vector<int32_t>{0, 0, 0, 3, 3, 3, 6, 6, 6, 9}));
  EXPECT_EQ(final_count, 10);
  s->CloseDataDir(db);
  for (int fd : {to_b[0], to_b[1], to_a[0], to_a[1]}) ::close(fd);
}

}  // namespace
}  // namespace tarn::testing_support
