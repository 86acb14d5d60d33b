// A SELECT that reads many rows into a result keeps the read locks of its
// source tables only for stretches of rows: another session may write the
// table while the run's progress handler runs, and the run still gives the
// rows of a full scan of the table as it was when each stretch began.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

class SqlSelectReadLocksTest : public SqlTest {
 public:
  // t(id, grp): ids 1 .. rows, grp = id mod 4 (indexed).
  void Fill(std::int64_t rows) {
    TIndexSpec by_grp;
    by_grp.Name = "bygrp";
    by_grp.Fields = {2};
    MakeTable("t", {{"id", T::Integer}, {"grp", T::Integer}}, {by_grp}, {1});
    std::vector<TSqlRow> r;
    for (std::int64_t id = 1; id <= rows; ++id) r.push_back({TSqlValue{id}, TSqlValue{id % 4}});
    Insert("t", r);
  }
};

// The walk of a run over many rows gives its locks back before each progress
// report: another session's append from the handler is not refused (it would
// wait out the run's read lock and fail), and the result holds the rows the
// index walk met, each once.
TEST_F(SqlSelectReadLocksTest, AnotherSessionWritesWhileAManyRowRunReports) {
  struct TCase {
    const char* Sql;
    std::int64_t Rows;
  };
  const TCase cases[] = {
      {"SELECT id FROM t WHERE grp = 1", 3000},
      {"SELECT id FROM t WHERE grp = 1 ORDER BY id", 3000},
      {"SELECT id FROM t WHERE id > 10", 3000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    SetUp();
    // A refused write would wait out the lock only briefly.
    const std::uint16_t saved = GetEngine().Settings.TableWriteLockRetryCount;
    GetEngine().Settings.TableWriteLockRetryCount = 2;
    Fill(c.Rows);
    TDataSession* session = NewSession();
    TDataDirectory* other_db = session->OpenDataDir("", dir_, {});
    int writes = 0, refused = 0;
    {
      TDataCursor other(other_db);
      other.SetTableName("t");
      other.OpenCursor();
      struct TState {
        TDataCursor* Other;
        int* Writes;
        int* Refused;
      } state{&other, &writes, &refused};
      TQueryStatement s(db_);
      s.Prepare(c.Sql);
      s.SetQueryProgressHandler(&state, [](void* data, std::uint16_t, bool&) {
        auto* st = static_cast<TState*>(data);
        if (*st->Writes >= 3) return;
        const std::int64_t id = 100000 + *st->Writes;
        std::vector<std::uint8_t> rec(st->Other->GetRecordSize());
        st->Other->InitNewRecord(rec.data());
        SetValue(*st->Other, 1, rec.data(), TSqlValue{id});
        SetValue(*st->Other, 2, rec.data(), TSqlValue{std::int64_t{2}});
        int code = 0;
        test::EngineErrorText([&] { st->Other->AppendRecord(rec.data()); }, &code);
        if (code != 0) ++*st->Refused;
        ++*st->Writes;
      });
      const auto rows = ResultRows(*s.Execute());
      std::vector<std::string> ids;
      for (const auto& row : rows) ids.push_back(row.at(0));
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a row twice";
      // Rows of grp 1 or above id 10 from the table as loaded: the appends
      // (grp 2, ids from 100000) may show only where the WHERE takes them.
      const std::int64_t expected = std::string(c.Sql).find("grp = 1") != std::string::npos ? c.Rows / 4 : c.Rows - 10;
      EXPECT_GE(static_cast<std::int64_t>(ids.size()), expected);
      EXPECT_LE(static_cast<std::int64_t>(ids.size()), expected + 3);
      other.CloseCursor();
    }
    session->CloseDataDir(other_db);
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(refused, 0);
    GetEngine().Settings.TableWriteLockRetryCount = saved;
    TearDown();
  }
}

}  // namespace
}  // namespace tarn::testing_support
