// Filters against other sessions: their appends and changes show at the
// next navigation, and a long record-by-record build gives the table read
// lock back often enough for another process to append in the middle of it.
#include <gtest/gtest.h>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/storage/file_table.h"
#include "db/expr/expression_filter.h"
#include "db/table/cursor_test_support.h"
#include "platform/os/test_forked_peer.h"

namespace tarn {
namespace {

using namespace testing_support;
using os::test_support::TForkedPeer;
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
int AppendWhenTold(const std::string& dir, TForkedPeer& parent) {
  if (!parent.AwaitSignal()) return 2;
  {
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
  }
  return parent.Signal() ? 0 : 3;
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
  TForkedPeer child([&](TForkedPeer& parent) { return AppendWhenTold(dir_, parent); });
  ASSERT_TRUE(child.Started());
  session_ = NewSession();
  session_->StrictChangeDetection = true;
  db_ = session_->OpenDataDir("", dir_, {});
  auto a = Open(db_);
  TDataEngine& engine = GetEngine();
  const uint16_t old_count = engine.Settings.TableMaxReadLockCount;
  engine.Settings.TableMaxReadLockCount = 10;
  int calls = 0;
  bool appended_meanwhile = false;
  TCursorFilter* f = AddCallbackFilter(*a, [&](uint16_t, const uint8_t*, int32_t) {
    if (++calls == 500) {
      // Wait (bounded) for the other process's append in the middle of the build.
      EXPECT_TRUE(child.Signal());
      appended_meanwhile = child.AwaitSignal(30000);
    }
    return true;
  });
  a->ActivateFilter(f);
  engine.Settings.TableMaxReadLockCount = old_count;
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(appended_meanwhile);
  // The next navigation sees the appended record.
  a->SetToBegin();
  EXPECT_EQ(a->GetRecordCount(), 1001);
}

}  // namespace
}  // namespace tarn
