// Cursors of several sessions and processes on one table: appends from two
// processes, a record held by a pessimistic edit, an exclusive cursor's
// absence of locks, and semaphore bounds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <set>

#include "db/engine/data_directory.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

class CursorConcurrencyTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    TTableDefinition def = MakeDefinition(
        {MakeField(1, "ID", T::Integer, T::SubTypeAutoInc), MakeField(2, "Who", T::Integer)},
        {{"ByWho", {2}, false, false, {}, 0}});
    def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
    CreateClosed("T", def);
  }
  std::unique_ptr<TDataCursor> Open(TDataDirectory* db, bool exclusive = false) {
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName("T");
    c->Exclusive = exclusive;
    c->OpenCursor();
    return c;
  }
  static void Append(TDataCursor& c, int32_t who) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(2, rec.data(), &who);
    c.AppendRecord(rec.data());
  }
};

// A child process: its own session, database and cursor; exit status 0 when
// every append went in.
int AppendInChild(const std::string& dir, int32_t who, int count) {
  int done = 0;
  try {
    TDataSession session(GetEngine());
    session.LockRetryCount = 200;
    session.LockWaitTime = 1;
    TDataDirectory* db = session.OpenDataDir("", dir, {});
    TDataCursor c(db);
    c.SetTableName("T");
    c.OpenCursor();
    for (; done < count; ++done) CursorConcurrencyTest::Append(c, who);
    c.CloseCursor();
    return 0;
  } catch (const std::exception& e) {
    // The parent sees only the exit status: say what stopped the child.
    std::fprintf(stderr, "child %d stopped after %d appends: %s\n", who, done, e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "child %d stopped after %d appends\n", who, done);
    return 1;
  }
}

TEST_F(CursorConcurrencyTest, TwoProcessesAppendWithoutLosingOrRepeatingIDs) {
  constexpr int kEach = 10000;
  // Nothing of the table or its database may be open when the children
  // start: they must hold their own file descriptions and locks.
  sessions_.clear();
  EngineFiles().Clear();
  pid_t children[2];
  for (int32_t who = 0; who < 2; ++who) {
    children[who] = ::fork();
    ASSERT_GE(children[who], 0);
    if (children[who] == 0) ::_exit(AppendInChild(dir_, who + 1, kEach));
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  session_ = NewSession();
  db_ = session_->OpenDataDir("", dir_, {});
  auto c = Open(db_);
  EXPECT_EQ(c->GetTableRecordCount(), 2 * kEach);
  std::set<int32_t> ids;
  std::vector<uint8_t> rec(c->GetRecordSize());
  int per_who[3] = {0, 0, 0};
  c->SetToBegin();
  while (c->GetNextRecord(rec.data()) == rrOk) {
    int32_t id = 0, who = 0;
    c->GetFieldValue(1, rec.data(), &id);
    c->GetFieldValue(2, rec.data(), &who);
    ids.insert(id);
    if (who >= 1 && who <= 2) ++per_who[who];
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(2 * kEach));
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 2 * kEach);
  EXPECT_EQ(per_who[1], kEach);
  EXPECT_EQ(per_who[2], kEach);
  // The primary index holds exactly the IDs 1..20,000 in order.
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> expected;
  c->SelectIndex(0);
  TTreeChecker checker(*c);
  c->SetToBegin();
  while (c->GetNextRecord(rec.data()) == rrOk) {
    std::vector<uint8_t> key(c->GetKeyLength());
    c->BuildKey(rec.data(), key.data());
    expected.push_back({key, c->GetPhysicalRecNo()});
  }
  EXPECT_EQ(checker.Check(expected), "");
}

TEST_F(CursorConcurrencyTest, PessimisticEditHoldsTheRecordAgainstAnotherSession) {
  TDataSession* other = NewSession();
  TDataDirectory* db2 = other->OpenDataDir("", dir_, {});
  auto a = Open(db_);
  auto b = Open(db2);
  Append(*a, 1);
  std::vector<uint8_t> ra(a->GetRecordSize()), rb(b->GetRecordSize());
  a->SetToBegin();
  ASSERT_EQ(a->GetNextRecord(ra.data()), rrOk);
  ASSERT_EQ(a->GetCurRecord(ra.data(), true), rrOk);
  other->StrictChangeDetection = true;
  b->SetToBegin();
  ASSERT_EQ(b->GetNextRecord(rb.data()), rrOk);
  EXPECT_EQ(ErrorOf([&] { b->GetCurRecord(rb.data(), true); }), TARN_RECLOCKFAILED);
  a->CancelRecord();
  EXPECT_EQ(b->GetCurRecord(rb.data(), true), rrOk);
  b->CancelRecord();
}

// The cursors of one session share its record locks, and each releases only
// the ones it took: a delete, modify or cancel through one cursor of a record
// another cursor holds locked leaves that lock and the record as they were
// (the write fails with the lock error), while the holder's own delete or
// post goes ahead and releases it.
TEST_F(CursorConcurrencyTest, ARecordLockedByAnotherCursorOfTheSessionStaysItsLock) {
  enum class TAct { Delete, Modify, Cancel };
  struct TCase {
    const char* name;
    TAct act;
    TLockProtocol protocol;
    bool through_holder;
    int error;
  };
  const TLockProtocol pessimistic = TLockProtocol::Pessimistic, optimistic = TLockProtocol::Optimistic;
  const std::vector<TCase> cases = {
      {"delete through another cursor", TAct::Delete, pessimistic, false, TARN_RECLOCKFAILED},
      {"modify through another cursor", TAct::Modify, pessimistic, false, TARN_RECLOCKFAILED},
      {"optimistic modify through another cursor", TAct::Modify, optimistic, false, TARN_RECLOCKFAILED},
      {"optimistic delete through another cursor", TAct::Delete, optimistic, false, TARN_RECLOCKFAILED},
      {"cancel through another cursor", TAct::Cancel, pessimistic, false, 0},
      {"delete through the holder", TAct::Delete, pessimistic, true, 0},
      {"modify through the holder", TAct::Modify, pessimistic, true, 0},
  };
  int32_t who = 0;
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.name);
    session_->LockProtocol = t.protocol;
    auto holder = Open(db_);
    auto other = Open(db_);
    Append(*holder, ++who);
    const int32_t count = holder->GetTableRecordCount();
    // Both cursors stand on the record just appended (the last by ID).
    std::vector<uint8_t> held(holder->GetRecordSize()), seen(other->GetRecordSize());
    holder->SetToEnd();
    ASSERT_EQ(holder->GetPriorRecord(held.data()), rrOk);
    ASSERT_EQ(holder->GetCurRecord(held.data(), true), rrOk);
    const int32_t n = holder->GetPhysicalRecNo();
    // An optimistic edit holds no lock: the holder takes one of its own.
    if (t.protocol == optimistic) holder->LockRecord(n);
    ASSERT_TRUE(holder->HoldsRecordLock(n));
    TDataCursor& actor = t.through_holder ? *holder : *other;
    std::vector<uint8_t>& rec = t.through_holder ? held : seen;
    if (!t.through_holder) {
      other->SetToEnd();
      ASSERT_EQ(other->GetPriorRecord(seen.data()), rrOk);
      ASSERT_EQ(other->GetPhysicalRecNo(), n);
    }
    int32_t changed = -who;
    EXPECT_EQ(ErrorOf([&] {
                switch (t.act) {
                  case TAct::Delete: return actor.DeleteRecord(rec.data());
                  case TAct::Modify:
                    actor.SetFieldValue(2, rec.data(), &changed);
                    return actor.ModifyRecord(rec.data());
                  case TAct::Cancel: return actor.CancelRecord();
                }
              }),
              t.error);
    std::vector<uint8_t> now(holder->GetRecordSize());
    auto stored_who = [&] {
      auto reader = Open(db_);
      reader->SetToEnd();
      EXPECT_EQ(reader->GetPriorRecord(now.data()), rrOk);
      int32_t v = 0;
      reader->GetFieldValue(2, now.data(), &v);
      return v;
    };
    if (t.through_holder) {
      EXPECT_FALSE(holder->Table()->IsRecordLocked(n));
      EXPECT_EQ(holder->GetTableRecordCount(), t.act == TAct::Delete ? count - 1 : count);
      if (t.act == TAct::Modify) {
        EXPECT_EQ(stored_who(), changed);
      }
      continue;
    }
    // The holder's lock and the record are as they were, and its post
    // goes ahead and releases the lock.
    EXPECT_TRUE(holder->HoldsRecordLock(n));
    EXPECT_FALSE(other->HoldsRecordLock(n));
    EXPECT_EQ(holder->GetTableRecordCount(), count);
    EXPECT_EQ(stored_who(), who);
    holder->SetFieldValue(2, held.data(), &changed);
    EXPECT_EQ(ErrorOf([&] { holder->ModifyRecord(held.data()); }), 0);
    if (t.protocol == optimistic) holder->UnlockRecord(n);
    EXPECT_FALSE(holder->Table()->IsRecordLocked(n));
    EXPECT_EQ(stored_who(), changed);
  }
}

TEST_F(CursorConcurrencyTest, ExclusiveCursorTakesNoLocksAndSemaphoresKeepTheirBounds) {
  auto c = Open(db_, true);
  Append(*c, 1);
  std::vector<uint8_t> rec(c->GetRecordSize());
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
  ASSERT_EQ(c->GetCurRecord(rec.data(), true), rrOk);
  EXPECT_FALSE(c->Table()->IsRecordLocked(c->GetPhysicalRecNo()));
  EXPECT_EQ(c->Table()->LockedRecords.CountSet(), 0);
  c->CancelRecord();
  struct TCase { int32_t n; bool ok; };
  for (const TCase& t : std::vector<TCase>{{0, false}, {1025, false}, {1, true}, {1024, true}}) {
    EXPECT_EQ(c->LockSemaphore(t.n), t.ok) << t.n;
    EXPECT_EQ(c->UnlockSemaphore(t.n), t.ok) << t.n;
  }
}


// A scan begun at one end (SetToBegin, SetToEnd) before another session adds
// a record, the change seen at the scan's first read, reads every record from
// that end, the new one where its place is: the cursor stays at its end.
TEST_F(CursorConcurrencyTest, ScanBegunAtAnEndStartsThereAfterAnotherSessionsAppend) {
  session_->StrictChangeDetection = true;
  auto a = Open(db_);
  auto b = Open(NewSession()->OpenDataDir("", dir_, {}));
  for (int32_t who = 10; who <= 50; who += 10) Append(*a, who);
  auto scan = [](TDataCursor& c, bool from_end) {
    std::vector<int32_t> whos;
    std::vector<uint8_t> rec(c.GetRecordSize());
    while ((from_end ? c.GetPriorRecord(rec.data()) : c.GetNextRecord(rec.data())) == rrOk) {
      int32_t who = 0;
      c.GetFieldValue(2, rec.data(), &who);
      whos.push_back(who);
    }
    return whos;
  };
  int32_t low = 10, high = 50;
  for (const uint8_t order : {kPhysicalOrder, uint8_t{1}}) {
    for (const bool from_end : {false, true}) {
      SCOPED_TRACE(std::string(order == 1 ? "ByWho, " : "physical, ") + (from_end ? "from the end" : "from the beginning"));
      a->SelectIndex(order);
      if (from_end) a->SetToEnd();
      else a->SetToBegin();
      // In ByWho the new record lies at the end the scan begins at.
      Append(*b, from_end ? ++high : --low);
      b->SelectIndex(order);
      if (from_end) b->SetToEnd();
      else b->SetToBegin();
      const std::vector<int32_t> expected = scan(*b, from_end);
      ASSERT_EQ(expected.size(), static_cast<std::size_t>(b->GetTableRecordCount()));
      EXPECT_EQ(scan(*a, from_end), expected);
    }
  }
}
}  // namespace
}  // namespace tarn::testing_support
