// Lock escalation of a transaction's record locks: past the threshold the
// whole table is held (other sessions and processes are refused any record,
// until commit or rollback), a refused try goes on record by record and tries
// again when the count has doubled, and a user's table lock is untouched.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/core/test_error_of.h"
#include "db/engine/test_table_files.h"
#include "platform/os/test_forked_peer.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

constexpr int32_t kThreshold = TDataTable::kLockEscalationThreshold;
constexpr uint16_t kRecordLocked = 10258;
constexpr uint16_t kTableLocked = 10241;

using os::test_support::TForkedPeer;
using testing_support::ErrorOf;

// Another process on the table: for each record number it is sent it answers
// whether it could lock the record (and unlocks it again); 0 ends it.
class OtherProcess {
 public:
  explicit OtherProcess(const std::string& dir)
      : peer_([dir](TForkedPeer& parent) {
          TDataSession session(GetEngine());
          session.LockRetryCount = 1;
          session.LockWaitTime = 1;
          TDataDirectory* db = session.OpenDataDir("", dir, {});
          TDataTable* t = db->OpenTable("T", "T", {});
          for (int32_t n = 0; parent.Receive(n) && n > 0;) {
            char answer = ErrorOf([&] { t->LockRecord(n); }) == 0 ? 'y' : 'n';
            t->ReadUnlock();
            if (answer == 'y') t->UnlockRecord(n);
            if (!parent.Send(answer)) return 2;
          }
          return 0;
        }) {}
  ~OtherProcess() {
    peer_.Send(int32_t{0});
    EXPECT_EQ(peer_.Wait(), 0);
  }
  bool CanLock(int32_t n) {
    char answer = 0;
    return peer_.Send(n) && peer_.Receive(answer) && answer == 'y';
  }

 private:
  TForkedPeer peer_;
};

class LockEscalationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetEngine().Activate();
    GetEngine().InstallTableFiles(factory_);
    // T is made and closed before any fork: a child must open its own files.
    TDataDirectory* db = OpenDb(NewSession());
    TTableDefinition def;
    def.FieldDefs.resize(1);
    def.FieldDefs[0].Data[164] = 6;
    db->CloseTable(db->CreateTable("T", false, def), {});
    sessions_.clear();
    EngineFiles().Clear();
  }
  void TearDown() override {
    sessions_.clear();
    EngineFiles().Clear();
  }
  TDataSession* NewSession() {
    sessions_.push_back(std::make_unique<TDataSession>(GetEngine()));
    sessions_.back()->LockRetryCount = 1;
    sessions_.back()->LockWaitTime = 1;
    return sessions_.back().get();
  }
  TDataDirectory* OpenDb(TDataSession* s) { return s->OpenDataDir("", dir_, {}); }
  static TDataTable* OpenT(TDataDirectory* db) { return db->OpenTable("T", "T", {}); }
  // Another session of this process.
  static bool CanLock(TDataTable* t, int32_t n) {
    const bool locked = ErrorOf([&] { t->LockRecord(n); }) == 0;
    t->ReadUnlock();
    if (locked) t->UnlockRecord(n);
    return locked;
  }
  // Records first .. last locked and unlocked again, as a transaction's edits
  // leave them (retained until it ends).
  static void Touch(TDataTable* t, int32_t first, int32_t last) {
    for (int32_t n = first; n <= last; ++n) {
      t->LockRecord(n);
      t->UnlockRecord(n);
    }
  }

  rtl::test_support::ScratchFolder scratch_;
  const std::string dir_ = scratch_.Path();
  TTestTableFactory factory_;
  std::vector<std::unique_ptr<TDataSession>> sessions_;
};

// Past the threshold no other user locks any record, an untouched one
// included, until the transaction ends; a record the transaction still holds
// locked stays locked after it.
TEST_F(LockEscalationTest, PastTheThresholdTheWholeTableIsHeldUntilTheEnd) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    OtherProcess child(dir_);
    TDataDirectory* da = OpenDb(NewSession());
    TDataTable* ta = OpenT(da);
    TDataTable* tb = OpenT(OpenDb(NewSession()));
    const int32_t untouched = 5000;
    da->StartTransaction(nullptr);
    ta->LockRecord(1);  // held locked across the end
    Touch(ta, 2, kThreshold - 1);
    EXPECT_FALSE(ta->RecordLocksEscalated);
    EXPECT_TRUE(CanLock(tb, untouched));
    EXPECT_TRUE(child.CanLock(untouched));
    Touch(ta, kThreshold, kThreshold);
    EXPECT_TRUE(ta->RecordLocksEscalated);
    Touch(ta, kThreshold + 1, 3 * kThreshold);  // notes only
    for (const int32_t n : {1, 2, kThreshold, 3 * kThreshold, untouched}) {
      SCOPED_TRACE(n);
      EXPECT_FALSE(CanLock(tb, n));
      EXPECT_FALSE(child.CanLock(n));
    }
    EXPECT_EQ(ErrorOf([&] { tb->LockTable(); }), kTableLocked);
    EXPECT_TRUE(ta->IsRecordLocked(1));
    EXPECT_TRUE(ta->IsRecordLockRetained(3 * kThreshold));
    EXPECT_EQ(ErrorOf([&] { ta->LockRecord(1); }), kRecordLocked);
    if (commit) da->CommitTransaction(false, true);
    else da->RollbackTransaction();
    EXPECT_FALSE(ta->RecordLocksEscalated);
    EXPECT_FALSE(ta->IsRecordLockRetained(3 * kThreshold));
    for (const int32_t n : {2, kThreshold, 3 * kThreshold, untouched}) {
      SCOPED_TRACE(n);
      EXPECT_TRUE(CanLock(tb, n));
      EXPECT_TRUE(child.CanLock(n));
    }
    EXPECT_FALSE(CanLock(tb, 1));
    EXPECT_FALSE(child.CanLock(1));
    ta->UnlockRecord(1);
    EXPECT_TRUE(CanLock(tb, 1));
    EXPECT_TRUE(child.CanLock(1));
    sessions_.clear();
    EngineFiles().Clear();
  }
}

// Another session's record lock refuses the try: the transaction goes on
// record by record (others lock untouched records meanwhile), tries again only
// when its count has doubled, and ends as usual.
TEST_F(LockEscalationTest, ARefusedTryGoesOnRecordByRecord) {
  TDataDirectory* da = OpenDb(NewSession());
  TDataTable* ta = OpenT(da);
  TDataTable* tb = OpenT(OpenDb(NewSession()));
  const int32_t held_by_b = 10 * kThreshold;
  tb->LockRecord(held_by_b);
  tb->ReadUnlock();
  da->StartTransaction(nullptr);
  Touch(ta, 1, 3 * kThreshold / 2);
  EXPECT_FALSE(ta->RecordLocksEscalated);
  EXPECT_TRUE(CanLock(tb, 5 * kThreshold));
  EXPECT_FALSE(CanLock(tb, kThreshold));
  tb->UnlockRecord(held_by_b);
  Touch(ta, 3 * kThreshold / 2 + 1, 2 * kThreshold - 1);
  EXPECT_FALSE(ta->RecordLocksEscalated);  // no try before the count doubled
  Touch(ta, 2 * kThreshold, 2 * kThreshold);
  EXPECT_TRUE(ta->RecordLocksEscalated);
  EXPECT_FALSE(CanLock(tb, 5 * kThreshold));
  da->CommitTransaction(false, true);
  EXPECT_FALSE(ta->RecordLocksEscalated);
  for (const int32_t n : {1, 2 * kThreshold, held_by_b}) {
    EXPECT_TRUE(CanLock(tb, n)) << n;
  }
}

// A user's table lock inside the transaction works as before: records need no
// lock of their own, nothing escalates, the table stays locked to others
// until the end; after an escalation the table lock is refused as it is
// under any record lock the transaction keeps.
TEST_F(LockEscalationTest, AUserTableLockInsideTheTransactionStillWorks) {
  TDataDirectory* da = OpenDb(NewSession());
  TDataTable* ta = OpenT(da);
  TDataTable* tb = OpenT(OpenDb(NewSession()));
  da->StartTransaction(nullptr);
  ta->LockTable();
  for (int32_t n = 1; n <= 2 * kThreshold; ++n) EXPECT_FALSE(ta->LockRecord(n));
  EXPECT_FALSE(ta->RecordLocksEscalated);
  ta->UnlockTable();
  EXPECT_FALSE(CanLock(tb, 1));
  da->CommitTransaction(false, true);
  EXPECT_TRUE(CanLock(tb, 1));
  da->StartTransaction(nullptr);
  Touch(ta, 1, kThreshold);
  ASSERT_TRUE(ta->RecordLocksEscalated);
  EXPECT_EQ(ErrorOf([&] { ta->LockTable(); }), kTableLocked);
  da->RollbackTransaction();
  ta->LockTable();
  EXPECT_FALSE(CanLock(tb, 1));
  ta->UnlockTable();
  EXPECT_TRUE(CanLock(tb, 1));
}

}  // namespace
}  // namespace tarn
