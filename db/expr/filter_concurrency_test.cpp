// Filters against other sessions: their appends and changes show at the
// next navigation, and a long record-by-record build gives the table read
// lock back often enough for another process to append in the middle of it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/engine/data_directory.h"
#include "db/engine/data_engine.h"
#include "db/engine/file_table.h"
#include "db/expr/expression_filter.h"
#include "db/table/cursor_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;
namespace T = TEngineDataType;

class FilterConcurrencyTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    TTableDefinition def = MakeDefinition(
        {MakeField(1, "ID", T::Integer, T::SubTypeAutoInc), MakeField(2, "Qty", T::Integer)},
        {{"ByQty", {2}, false, false, {}, 0}});
    def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
    CreateClosed("T", def);
  }
  static std::unique_ptr<TDataCursor> Open(TDataDirectory* db) {
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName("T");
    c->OpenCursor();
    return c;
  }
  static void Append(TDataCursor& c, int32_t qty) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(2, rec.data(), &qty);
    c.AppendRecord(rec.data());
  }
};

TEST_F(FilterConcurrencyTest, AnotherSessionsAppendsAndChangesShowAtTheNextNavigation) {
  TDataSession* other = NewSession();
  session_->StrictChangeDetection = true;
  auto a = Open(db_);
  auto b = Open(other->OpenDataDir("", dir_, {}));
  for (int32_t qty : {1, 6, 7, 2}) Append(*a, qty);
  TCursorFilter* f = AddExpressionFilter(*a, "Qty > 5");
  a->ActivateFilter(f);
  ASSERT_EQ(a->GetRecordCount(), 2);
  Append(*b, 9);
  std::vector<uint8_t> rec(b->GetRecordSize());
  b->SetToBegin();
  ASSERT_EQ(b->GetNextRecord(rec.data()), rrOk);  // Qty 1
  const int32_t eight = 8;
  b->SetFieldValue(2, rec.data(), &eight);
  b->ModifyRecord(rec.data());

  std::vector<int32_t> seen;
  a->SetToBegin();
  while (a->GetNextRecord(rec.data()) == rrOk) {
    int32_t qty = 0;
    a->GetFieldValue(2, rec.data(), &qty);
    seen.push_back(qty);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{8, 6, 7, 9}));
  EXPECT_EQ(a->GetRecordCount(), 4);
}

// The child: its own session once told to go; appends one record, says so.
int AppendWhenTold(const std::string& dir, int go, int done) {
  char byte = 0;
  if (::read(go, &byte, 1) != 1) return 2;
  try {
    TDataSession session(GetEngine());
    session.LockRetryCount = 20;
    session.LockWaitTime = 1;
    TDataDirectory* db = session.OpenDataDir("", dir, {});
    TDataCursor c(db);
    c.SetTableName("T");
    c.OpenCursor();
    int32_t qty = 4242;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(2, rec.data(), &qty);
    c.AppendRecord(rec.data());
    c.CloseCursor();
  } catch (...) {
    return 1;
  }
  return ::write(done, "d", 1) == 1 ? 0 : 3;
}

TEST_F(FilterConcurrencyTest, AnotherProcessAppendsWhileACallbackFilterIsBuilt) {
  {
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = true;
    c.OpenCursor();
    for (int i = 0; i < 1000; ++i) Append(c, i);
  }
  // Nothing of the table may be open when the child starts: it must hold
  // its own file descriptions and locks.
  sessions_.clear();
  EngineFiles().Clear();
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);
    ::_exit(AppendWhenTold(dir_, go[0], done[1]));
  }
  session_ = NewSession();
  session_->StrictChangeDetection = true;
  db_ = session_->OpenDataDir("", dir_, {});
  auto a = Open(db_);
  TDataEngine& engine = GetEngine();
  const uint16_t old_count = engine.TableMaxReadLockCount;
  engine.TableMaxReadLockCount = 10;
  int calls = 0;
  bool appended_meanwhile = false;
  TCursorFilter* f = AddCallbackFilter(*a, [&](uint16_t, const uint8_t*, int32_t) {
    if (++calls == 500) {
      // Wait (bounded) for the other process's append in the middle of the build.
      EXPECT_EQ(::write(go[1], "g", 1), 1);
      pollfd p{done[0], POLLIN, 0};
      appended_meanwhile = ::poll(&p, 1, 30000) == 1;
    }
    return true;
  });
  a->ActivateFilter(f);
  engine.TableMaxReadLockCount = old_count;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(appended_meanwhile);
  for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
  // The next navigation sees the appended record.
  a->SetToBegin();
  EXPECT_EQ(a->GetRecordCount(), 1001);
}

}  // namespace
}  // namespace tarn
