#include "db/engine/data_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <type_traits>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/core/test_error_of.h"
#include "db/engine/test_table_files.h"
#include "platform/os/test_forked_peer.h"
#include "platform/os/test_support.h"
#include "platform/os/write_fault.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

using os::test_support::TForkedPeer;
using testing_support::ErrorOf;

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetEngine().Activate();
    GetEngine().InstallTableFiles(factory_);
    saved_ = {GetEngine().Settings.TableWriteLockRetryCount, GetEngine().Settings.TableWriteLockWaitTime,
              GetEngine().Settings.TableTransLockRetryCount, GetEngine().Settings.TableTransLockWaitTime};
  }
  void TearDown() override {
    sessions_.clear();
    GetEngine().Settings.TableWriteLockRetryCount = saved_[0];
    GetEngine().Settings.TableWriteLockWaitTime = saved_[1];
    GetEngine().Settings.TableTransLockRetryCount = saved_[2];
    GetEngine().Settings.TableTransLockWaitTime = saved_[3];
    EngineFiles().Clear();
  }
  void SmallEngineRetries() {
    GetEngine().Settings.TableWriteLockRetryCount = 2;
    GetEngine().Settings.TableWriteLockWaitTime = 1;
    GetEngine().Settings.TableTransLockRetryCount = 2;
    GetEngine().Settings.TableTransLockWaitTime = 1;
  }
  TDataSession* NewSession() {
    sessions_.push_back(std::make_unique<TDataSession>(GetEngine()));
    TDataSession* s = sessions_.back().get();
    s->LockRetryCount = 2;
    s->LockWaitTime = 1;
    return s;
  }
  TDataDirectory* OpenDb(TDataSession* s, const std::string& dir = {}) {
    return s->OpenDataDir("", dir.empty() ? dir_ : dir, {});
  }
  void MakeTable(TDataDirectory* db, const std::string& name, bool blobs) {
    TTableDefinition def;
    def.FieldDefs.resize(blobs ? 2 : 1);
    def.FieldDefs[0].Data[164] = 6;
    if (blobs) def.FieldDefs[1].Data[164] = 3;
    TDataTable* t = db->CreateTable(name, false, def);
    db->CloseTable(t, {});
  }
  TDataTable* OpenShared(TDataDirectory* db, const std::string& name) {
    return db->OpenTable(name, name, {.CheckStructures = true});
  }
  // A change as a cursor makes it: under the write lock, then flushed.
  void WriteBlock(TDataTable* t, uint32_t n, uint8_t value) {
    t->WriteLock();
    TBuffer* b = nullptr;
    ASSERT_TRUE(t->DataFile->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
    std::memset(b->DataPtr(), value, b->Size);
    b->MarkDirty();
    t->DataFile->ReleaseBuffer(b);
    t->FlushBuffers({.ForceDataHeader = true});
    t->WriteUnlock();
  }
  // Table T with block 1 set to value, every session and file closed again (as
  // before a fork: the child opens its own).
  void MakeClosedTableT(uint8_t value) {
    TDataSession* s = NewSession();
    TDataDirectory* db = OpenDb(s);
    MakeTable(db, "T", false);
    WriteBlock(OpenShared(db, "T"), 1, value);
    s->CloseDataDir(db);
    sessions_.clear();
    EngineFiles().Clear();
  }
  uint8_t ReadBlock(TDataTable* t, uint32_t n) {
    t->ReadLock();
    TBuffer* b = nullptr;
    EXPECT_TRUE(t->DataFile->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
    uint8_t v = b ? b->DataPtr()[0] : 0;
    t->DataFile->ReleaseBuffer(b);
    t->ReadUnlock();
    return v;
  }
  std::string Bytes(const std::string& name) {
    std::ifstream in(dir_ + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  rtl::test_support::ScratchFolder scratch_;
  const std::string dir_ = scratch_.Path();
  TTestTableFactory factory_;
  std::vector<std::unique_ptr<TDataSession>> sessions_;
  std::array<uint16_t, 4> saved_{};
};

TEST_F(DatabaseTest, SessionSharesDatabasesByPath) {
  TDataSession* s = NewSession();
  TDataDirectory* a = OpenDb(s);
  TDataDirectory* b = s->OpenDataDir("", "  " + dir_.substr(0, dir_.size() - 1) + "  ", {});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->OpenCount(), 2);
  TDataDirectory* m1 = s->OpenDataDir("memory", "", {});
  TDataDirectory* m2 = s->OpenDataDir("Memory", "", {});
  EXPECT_EQ(m1, m2);
  EXPECT_TRUE(m1->IsMemoryDatabase());
  EXPECT_EQ(m1->Directory, "");
  s->CloseDataDir(a);
  EXPECT_EQ(s->Databases.size(), 2u);
  s->CloseDataDir(a);
  EXPECT_EQ(s->Databases.size(), 1u);
  EXPECT_EQ(std::string(61, 'x').substr(0, 60),
            TDataDirectory(s, dir_, std::string(61, 'x')).DatabaseName);
  EXPECT_EQ(s->GetProgressStep(), 5);
  s->ProgressSteps = 0;
  EXPECT_EQ(s->GetProgressStep(), 100);
}

TEST_F(DatabaseTest, ATableOnAnEngineWithoutTableFilesIsAnEngineError) {
  TDataEngine bare;
  TDataSession s(bare);
  TDataDirectory db(&s, dir_, "");
  EXPECT_EQ(ErrorOf([&] { TDataTable t(&db); }), TARN_OSENODEV);
  EXPECT_EQ(ErrorOf([&] { db.CreateTable("T", false, TTableDefinition{}); }), TARN_OSENODEV);
}

// A cursor or statement of a higher layer: it leaves its database's list as it
// goes and counts its destruction.
template <typename Base>
struct TListedObject : Base {
  TListedObject(TDataDirectory* db, int* freed) : db_(db), freed_(freed) { Add(); }
  ~TListedObject() override {
    Remove();
    ++*freed_;
  }
  void Add() {
    if constexpr (std::is_same_v<Base, TDatabaseCursor>) db_->AddCursor(this);
    else db_->AddStatement(this);
  }
  void Remove() {
    if constexpr (std::is_same_v<Base, TDatabaseCursor>) db_->RemoveCursor(this);
    else db_->RemoveStatement(this);
  }
  TDataDirectory* db_;
  int* freed_;
};

TEST_F(DatabaseTest, ADatabaseFreesTheCursorsAndStatementsStillListed) {
  TDataSession* s = NewSession();
  TDataDirectory* db = OpenDb(s);
  int cursors_freed = 0, statements_freed = 0;
  auto* c1 = new TListedObject<TDatabaseCursor>(db, &cursors_freed);
  new TListedObject<TDatabaseCursor>(db, &cursors_freed);
  new TListedObject<TDatabaseStatement>(db, &statements_freed);
  delete c1;  // gone before the database: leaves the list itself
  EXPECT_EQ(db->Cursors.size(), 1u);
  TDatabaseCursor unlisted;
  db->RemoveCursor(&unlisted);  // never listed: nothing happens
  EXPECT_EQ(db->Cursors.size(), 1u);
  s->CloseDataDir(db);
  EXPECT_EQ(cursors_freed, 2);
  EXPECT_EQ(statements_freed, 1);
}

TEST_F(DatabaseTest, SessionsAndDatabasesHoldHandlesOnlyTheirSessionResolves) {
  THandleRegistry& handles = GetEngine().Handles();
  TDataSession* a = NewSession();
  TDataSession* b = NewSession();
  TDataDirectory* db = OpenDb(a);
  const THandle<TDataDirectory> h = db->Handle();
  ASSERT_TRUE(h);
  EXPECT_EQ(handles.Find(h, a), db);
  EXPECT_EQ(handles.Find(h, b), nullptr);
  EXPECT_EQ(handles.Find(a->Handle(), a), a);
  EXPECT_EQ(handles.Find(a->Handle(), b), nullptr);
  EXPECT_EQ(handles.Find(THandle<TDataSession>{h.Id}, a), nullptr);
  a->CloseDataDir(db);
  EXPECT_EQ(handles.Find(h, a), nullptr);
  const THandle<TDataSession> ha = a->Handle();
  sessions_.erase(sessions_.begin());
  EXPECT_EQ(handles.Find(ha, a), nullptr);
}

TEST_F(DatabaseTest, DatabaseOpensOnlyOnAnActiveEngine) {
  TDataSession* s = NewSession();
  GetEngine().Deactivate();
  EXPECT_EQ(ErrorOf([&] { OpenDb(s); }), 10221);
  EXPECT_TRUE(s->Databases.empty());
  GetEngine().Activate();
  EXPECT_EQ(ErrorOf([&] { OpenDb(s); }), 0);
}

TEST_F(DatabaseTest, TableExistsForcesOnlyTheExtension) {
  TDataDirectory* db = OpenDb(NewSession());
  MakeTable(db, "T", false);
  std::filesystem::create_directory(dir_ + "sub");
  std::ofstream(dir_ + "sub/U.dat") << "x";
  const struct {
    const char* name;
    bool exists;
  } cases[] = {{"T", true},       {"t.DAT", true}, {"sub/T", false}, {"sub/U", true},
               {"sub/U.dat", true}, {"U", false},  {"other/T", false}};
  for (const auto& c : cases) EXPECT_EQ(db->TableExists(c.name, false, false), c.exists) << c.name;
}

TEST_F(DatabaseTest, PasswordsMoveBetweenActiveAndRemoved) {
  TDataSession* s = NewSession();
  s->AddPassword("Secret");
  s->AddPassword("Secret");
  s->AddPassword("secret");
  EXPECT_EQ(s->Passwords.size(), 2u);
  TDataPassword* first = s->FindPassword("Secret");
  s->RemovePassword("Secret");
  EXPECT_FALSE(s->HasPassword("Secret"));
  s->AddPassword("Secret");
  EXPECT_EQ(s->FindPassword("Secret"), first);
  uint8_t check[16];
  std::memcpy(check, first->Digest.data(), 16);
  GetEngine().EncryptBuffer(*first->Cipher, check, 16);
  EXPECT_EQ(s->FindPasswordByDigest(check), first);
}

TEST_F(DatabaseTest, ReadOnlyLockFileMakesTheDatabaseReadOnly) {
  {
    TDataSession* s = NewSession();
    TDataDirectory* db = OpenDb(s);
    EXPECT_FALSE(db->ReadOnly);
    MakeTable(db, "T", false);
    s->CloseDataDir(db);
  }
  ASSERT_EQ(::chmod((dir_ + "tarn.lck").c_str(), 0444), 0);
  TDataSession* s = NewSession();
  TDataDirectory* db = OpenDb(s);
  EXPECT_TRUE(db->ReadOnly);
  EXPECT_EQ(ErrorOf([&] { MakeTable(db, "U", false); }), 11013);
  EXPECT_EQ(ErrorOf([&] { db->DeleteTable("T"); }), 11013);
  db->StartTransaction(nullptr);
  EXPECT_FALSE(db->InTransaction);
  TDataTable* t = OpenShared(db, "T");
  EXPECT_TRUE(t->ReadOnly);
}

// Files that can only be opened for reading (here immutable ones): the lock file
// then makes the database read-only with locking off, and a data file open for
// reading only refuses record locks and semaphores instead of granting locks
// that other processes would not see.
TEST_F(DatabaseTest, UnwritableLockAndDataFilesGrantNoLocks) {
  {
    TDataSession* s = NewSession();
    TDataDirectory* db = OpenDb(s);
    MakeTable(db, "T", false);
    s->CloseDataDir(db);
  }
  sessions_.clear();
  EngineFiles().Clear();
  os::test_support::ImmutableFile lock_file(dir_ + "tarn.lck");
  os::test_support::ImmutableFile data_file(dir_ + "T.dat");
  if (!lock_file.Made() || !data_file.Made())
    GTEST_SKIP() << "the immutable flag cannot be set in " << dir_;
  TDataDirectory* db = OpenDb(NewSession());
  EXPECT_TRUE(db->ReadOnly);
  TDataTable* t = OpenShared(db, "T");
  EXPECT_TRUE(t->ReadOnly);
  EXPECT_EQ(ErrorOf([&] { t->LockRecord(1); }), 10258);
  EXPECT_FALSE(t->LockSemaphore(7));
  sessions_.clear();
  EngineFiles().Clear();
}

TEST_F(DatabaseTest, TransactionWritesNothingUntilCommitAndRollbackLeavesTheFile) {
  TDataSession* s = NewSession();
  TDataDirectory* db = OpenDb(s);
  MakeTable(db, "T", false);
  TDataTable* t = OpenShared(db, "T");
  WriteBlock(t, 1, 0x11);
  const std::string before = Bytes("T.dat");
  db->StartTransaction(nullptr);
  ASSERT_TRUE(t->InTransaction());
  WriteBlock(t, 1, 0x22);
  for (uint32_t n = 2; n <= 40; ++n) WriteBlock(t, n, static_cast<uint8_t>(n));  // past the cache size
  EXPECT_EQ(t->DataFile->GetBlockCount(), 40u);
  EXPECT_EQ(Bytes("T.dat"), before);
  db->RollbackTransaction();
  EXPECT_EQ(Bytes("T.dat"), before);
  EXPECT_EQ(t->DataFile->GetBlockCount(), 1u);
  EXPECT_EQ(ReadBlock(t, 1), 0x11);

  uint32_t counter = t->GetDataChangeCount();
  db->StartTransaction(nullptr);
  WriteBlock(t, 1, 0x33);
  WriteBlock(t, 2, 0x44);
  EXPECT_EQ(Bytes("T.dat"), before);
  db->CommitTransaction(false, true);
  EXPECT_FALSE(db->InTransaction);
  std::string after = Bytes("T.dat");
  ASSERT_EQ(after.size(), 512u + 2 * 32);
  EXPECT_EQ(static_cast<uint8_t>(after[512]), 0x33);
  EXPECT_EQ(static_cast<uint8_t>(after[544]), 0x44);
  EXPECT_GT(t->GetDataChangeCount(), counter);
}

TEST_F(DatabaseTest, FailedRecordWriteRestoresBlocksAndCounters) {
  TDataSession* s = NewSession();
  TDataDirectory* db = OpenDb(s);
  MakeTable(db, "T", false);
  TDataTable* t = OpenShared(db, "T");
  WriteBlock(t, 1, 0x11);
  const std::string before = Bytes("T.dat");
  t->WriteLock();
  t->BeginRecordWrite();
  TBuffer* b = nullptr;
  ASSERT_TRUE(t->DataFile->GetBuffer(nullptr, 0, 1, false, TReadDirection::None, b));
  b->DataPtr()[0] = 0x99;
  b->MarkDirty();
  t->DataFile->ReleaseBuffer(b);
  ASSERT_TRUE(t->DataFile->GetBuffer(nullptr, 0, 2, false, TReadDirection::None, b));  // appended
  t->DataFile->ReleaseBuffer(b);
  t->FlushBuffers({.ForceDataHeader = true});  // nothing half-written goes out
  t->UndoRecordWrite();  // the write failed part-way
  t->WriteUnlock();
  EXPECT_EQ(t->DataFile->GetBlockCount(), 1u);
  EXPECT_EQ(ReadBlock(t, 1), 0x11);
  t->FlushBuffers({});
  EXPECT_EQ(Bytes("T.dat"), before);
}

TEST_F(DatabaseTest, RecordTableAndSemaphoreLocksBetweenSessions) {
  TDataSession* sa = NewSession();
  TDataSession* sb = NewSession();
  TDataDirectory* da = OpenDb(sa);
  MakeTable(da, "T", false);
  TDataTable* ta = OpenShared(da, "T");
  TDataTable* tb = OpenShared(OpenDb(sb), "T");
  WriteBlock(ta, 1, 1);
  EXPECT_FALSE(ta->LockRecord(1));
  ta->ReadUnlock();
  EXPECT_EQ(ErrorOf([&] { ta->LockRecord(1); }), 10258);  // same holder: at once
  EXPECT_EQ(ErrorOf([&] { tb->LockRecord(1); }), 10258);
  EXPECT_EQ(tb->LockEntry->LockState(), 0);  // the read lock is given back
  EXPECT_EQ(ErrorOf([&] { tb->LockTable(); }), 10241);
  EXPECT_EQ(ErrorOf([&] { ta->LockTable(); }), 10241);
  tb->LockRecord(2);
  tb->ReadUnlock();
  ta->UnlockRecord(1);
  EXPECT_EQ(ErrorOf([&] { ta->UnlockRecord(1); }), 10242);
  tb->UnlockRecord(2);
  ta->LockTable();
  EXPECT_EQ(ErrorOf([&] { tb->LockRecord(1); }), 10258);
  tb->ReadUnlock();
  EXPECT_FALSE(ta->LockRecord(5));  // locked whole: nothing to do
  ta->UnlockTable();
  EXPECT_EQ(ErrorOf([&] { ta->UnlockTable(); }), 10242);

  EXPECT_FALSE(ta->LockSemaphore(0));
  EXPECT_FALSE(ta->LockSemaphore(1025));
  EXPECT_TRUE(ta->LockSemaphore(1));
  EXPECT_TRUE(ta->LockSemaphore(1024));
  EXPECT_FALSE(ta->LockSemaphore(1));
  EXPECT_FALSE(tb->LockSemaphore(1024));
  EXPECT_TRUE(tb->LockSemaphore(2));
  EXPECT_TRUE(ta->UnlockSemaphore(1024));
  EXPECT_TRUE(tb->LockSemaphore(1024));
  EXPECT_FALSE(ta->UnlockSemaphore(1024));  // held by the other session
  EXPECT_TRUE(tb->UnlockSemaphore(1024));
}

TEST_F(DatabaseTest, RecordUnlockedInsideATransactionStaysLockedUntilItEnds) {
  TDataSession* sa = NewSession();
  TDataSession* sb = NewSession();
  TDataDirectory* da = OpenDb(sa);
  MakeTable(da, "T", false);
  TDataTable* ta = OpenShared(da, "T");
  TDataTable* tb = OpenShared(OpenDb(sb), "T");
  da->StartTransaction(nullptr);
  ta->LockRecord(3);
  ta->UnlockRecord(3);
  EXPECT_TRUE(ta->IsRecordLockRetained(3));
  EXPECT_EQ(ErrorOf([&] { tb->LockRecord(3); }), 10258);
  EXPECT_EQ(ErrorOf([&] { ta->LockTable(); }), 10241);
  ta->LockRecord(3);  // no new byte-range lock
  ta->UnlockRecord(3);
  da->CommitTransaction(false, true);
  EXPECT_FALSE(ta->IsRecordLockRetained(3));
  tb->LockRecord(3);
  tb->ReadUnlock();
  tb->UnlockRecord(3);
  da->StartTransaction(nullptr);
  ta->LockTable();
  ta->UnlockTable();
  EXPECT_TRUE(ta->TableUnlockDeferred);
  ta->LockTable();
  ta->UnlockTable();
  EXPECT_EQ(ErrorOf([&] { tb->LockTable(); }), 10241);
  da->RollbackTransaction();
  EXPECT_FALSE(ta->TableUnlockDeferred);
  tb->LockTable();
  tb->UnlockTable();
}

// The record locks a transaction kept go at its end, in runs of neighbours,
// and a lock another session holds between two runs stays held.
TEST_F(DatabaseTest, RetainedRecordLocksGoAtTheEndAndSpareOtherSessionsLocks) {
  for (const char* alias : {"", "Memory"}) {
    SCOPED_TRACE(*alias ? alias : "disk");
    TDataSession* sa = NewSession();
    TDataSession* sb = NewSession();
    TDataDirectory* da = *alias ? sa->OpenDataDir(alias, "", {}) : OpenDb(sa);
    TDataDirectory* db = *alias ? sb->OpenDataDir(alias, "", {}) : OpenDb(sb);
    MakeTable(da, "R", false);
    TDataTable* ta = OpenShared(da, "R");
    TDataTable* tb = OpenShared(db, "R");
    tb->LockRecord(50);
    tb->ReadUnlock();
    da->StartTransaction(nullptr);
    for (int32_t n : {1, 2, 3, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 51, 52, 70}) {
      ta->LockRecord(n);
      ta->UnlockRecord(n);
    }
    EXPECT_EQ(ErrorOf([&] { tb->LockRecord(49); }), 10258);
    da->CommitTransaction(false, true);
    for (int32_t n : {1, 3, 40, 49, 51, 52, 70}) {
      SCOPED_TRACE(n);
      EXPECT_FALSE(ta->IsRecordLockRetained(n));
      tb->LockRecord(n);
      tb->ReadUnlock();
      tb->UnlockRecord(n);
    }
    EXPECT_EQ(ErrorOf([&] { ta->LockRecord(50); }), 10258);
    tb->UnlockRecord(50);
    ta->LockRecord(50);
    ta->UnlockRecord(50);
    da->CloseTable(ta, {});
    db->CloseTable(tb, {});
  }
}

TEST_F(DatabaseTest, RestrictedTransactionOpensListedTablesAndReleasesThem) {
  TDataSession* s = NewSession();
  TDataDirectory* db = OpenDb(s);
  MakeTable(db, "A", false);
  MakeTable(db, "B", false);
  std::vector<std::string> list = {dir_ + "B.dat", "a"};
  db->StartTransaction(&list);
  EXPECT_TRUE(db->InTransaction);
  EXPECT_TRUE(db->RestrictedTransaction);
  ASSERT_EQ(db->TransactionTables.size(), 2u);
  EXPECT_LT(db->TransactionTables[0]->LockEntry->Slot(), db->TransactionTables[1]->LockEntry->Slot());
  EXPECT_EQ(db->TableCount(), 2u);
  db->CommitTransaction(true, true);
  EXPECT_EQ(db->TableCount(), 0u);
}

// A table whose rollback fails (its header cannot be read again) keeps
// neither the other tables nor the database in the transaction: the others
// are rolled back, the transaction lock goes, and the error reaches the caller.
TEST_F(DatabaseTest, ARollbackThatFailsOnOneTableStillEndsTheWholeTransaction) {
  SmallEngineRetries();
  TDataSession* s = NewSession();
  TDataDirectory* db = OpenDb(s);
  MakeTable(db, "A", false);
  MakeTable(db, "B", false);
  TDataTable* a = OpenShared(db, "A");
  TDataTable* b = OpenShared(db, "B");
  WriteBlock(a, 1, 0x11);
  WriteBlock(b, 1, 0x11);
  db->StartTransaction(nullptr);
  WriteBlock(a, 1, 0x22);
  WriteBlock(b, 1, 0x22);
  // The last table opened is rolled back first.
  std::filesystem::resize_file(dir_ + "B.dat", 100);
  EXPECT_EQ(ErrorOf([&] { db->RollbackTransaction(); }), 9217);
  EXPECT_FALSE(db->InTransaction);
  EXPECT_FALSE(b->InTransaction());
  EXPECT_FALSE(a->InTransaction());
  EXPECT_EQ(ReadBlock(a, 1), 0x11);
  // The transaction lock of the database is free for another session.
  TDataDirectory* other = OpenDb(NewSession());
  EXPECT_EQ(ErrorOf([&] { other->StartTransaction(nullptr); }), 0);
  EXPECT_TRUE(other->InTransaction);
  other->RollbackTransaction();
}

TEST_F(DatabaseTest, MissingIndexFileIsRebuiltAtOpen) {
  TDataSession* s = NewSession();
  TDataDirectory* db = OpenDb(s);
  MakeTable(db, "T", false);
  std::filesystem::remove(dir_ + "T.idx");
  TDataTable* t = OpenShared(db, "T");
  EXPECT_TRUE(t->IndexRebuilt);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "T.idx"));
}

// A short index file is damage for the repair to judge: the open reports the
// read error and leaves the file byte for byte; the table is not left open.
TEST_F(DatabaseTest, ShortIndexFileIsReportedNeverRecreated) {
  TDataSession* s = NewSession();
  TDataDirectory* db = OpenDb(s);
  MakeTable(db, "T", false);
  const std::string path = dir_ + "T.idx";
  std::filesystem::resize_file(path, 100);
  std::ifstream in(path, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(ErrorOf([&] { OpenShared(db, "T"); }), 9217);
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
  EXPECT_EQ(std::filesystem::file_size(path), 100u);
  for (std::size_t i = 0; i < db->TableCount(); ++i) EXPECT_FALSE(db->TableAt(i)->IsOpen);
}

// Two processes: A holds a transaction on all tables; B's write lock is refused
// until A commits, then B sees A's change.
TEST_F(DatabaseTest, TwoProcessesTransactionAndChangeDetection) {
  MakeClosedTableT(0x10);
  TForkedPeer b([&](TForkedPeer& a) {
    int code = 0;
    SmallEngineRetries();
    TDataSession* s = NewSession();
    TDataTable* t = OpenShared(OpenDb(s), "T");
    if (ReadBlock(t, 1) != 0x10) code |= 1;
    if (!a.Signal() || !a.AwaitSignal()) return code | 64;  // A is in its transaction
    if (ErrorOf([&] { t->WriteLock(); }) != 10227) code |= 2;
    if (ErrorOf([&] { t->LockRecord(1); }) != 10258) code |= 4;
    t->ReadUnlock();
    if (t->LockSemaphore(7)) code |= 8;
    if (!a.Signal() || !a.AwaitSignal()) return code | 64;  // A committed
    t->WriteLock();
    t->WriteUnlock();
    if (ReadBlock(t, 1) != 0x20) code |= 16;
    if (ReadBlock(t, 2) != 0x21) code |= 32;
    return code;
  });
  ASSERT_TRUE(b.Started());
  TDataSession* s = NewSession();
  TDataDirectory* db = OpenDb(s);
  TDataTable* t = OpenShared(db, "T");
  ASSERT_TRUE(b.AwaitSignal());
  db->StartTransaction(nullptr);
  WriteBlock(t, 1, 0x20);
  WriteBlock(t, 2, 0x21);
  t->LockRecord(1);
  t->ReadUnlock();
  EXPECT_TRUE(t->LockSemaphore(7));
  ASSERT_TRUE(b.Signal());
  ASSERT_TRUE(b.AwaitSignal());
  t->UnlockRecord(1);
  db->CommitTransaction(false, true);
  t->UnlockSemaphore(7);
  ASSERT_TRUE(b.Signal());
  EXPECT_EQ(b.Wait(), 0) << "failed checks in B (bits)";
}

// Two processes: B holds T's write lock while A commits a transaction on a list
// of tables.  A's refused commit keeps the table in the transaction; the
// rollback then discards the change and releases the transaction byte, so
// nothing reaches the file and B can take the write lock with that byte.
// A writes only once B has opened T: an open takes the table's locks for a
// moment, and A's few lock retries must not meet them.
TEST_F(DatabaseTest, RefusedCommitLeavesTheTransactionToTheRollback) {
  MakeClosedTableT(0x11);
  const std::string before = Bytes("T.dat");
  TForkedPeer b([&](TForkedPeer& a) {
    int code = 0;
    SmallEngineRetries();
    TDataTable* t = OpenShared(OpenDb(NewSession()), "T");
    if (!a.Signal() || !a.AwaitSignal()) return 64;  // A changed T in its transaction
    t->LockEntry->WriteLock(false);
    if (!a.Signal() || !a.AwaitSignal()) return 64;  // A rolled back
    t->LockEntry->WriteUnlock(false);
    if (ErrorOf([&] { t->WriteLock(); }) != 0) code |= 1;  // the transaction byte is free
    t->WriteUnlock();
    if (ReadBlock(t, 1) != 0x11) code |= 2;
    return code;
  });
  ASSERT_TRUE(b.Started());
  SmallEngineRetries();
  TDataSession* s = NewSession();
  TDataDirectory* db = OpenDb(s);
  TDataTable* t = OpenShared(db, "T");
  ASSERT_TRUE(b.AwaitSignal());  // B has T open
  const std::vector<std::string> list{"T"};
  db->StartTransaction(&list);
  WriteBlock(t, 1, 0x22);
  ASSERT_TRUE(b.Signal());
  ASSERT_TRUE(b.AwaitSignal());
  EXPECT_EQ(ErrorOf([&] { db->CommitTransaction(false, true); }), 10227);
  EXPECT_TRUE(db->InTransaction);
  EXPECT_TRUE(t->InTransaction());
  db->RollbackTransaction();
  EXPECT_FALSE(t->InTransaction());
  EXPECT_EQ(t->LockEntry->LockState() & kTableTransLocked, 0);
  ASSERT_TRUE(b.Signal());
  EXPECT_EQ(b.Wait(), 0) << "failed checks in B (bits)";
  EXPECT_EQ(ReadBlock(t, 1), 0x11);
  t->WriteLock();
  t->FlushBuffers({});
  t->WriteUnlock();
  EXPECT_EQ(Bytes("T.dat"), before);
}

class BackupTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    session_ = NewSession();
    db_ = OpenDb(session_);
    db_->SetOnLogMessage(&log_, [](void* data, const std::string& m) {
      static_cast<std::vector<std::string>*>(data)->push_back(m);
    });
    MakeTable(db_, "Contacts", true);
    MakeTable(db_, "Plain", false);
    TDataTable* c = OpenShared(db_, "Contacts");
    for (uint32_t n = 1; n <= 50; ++n) WriteBlock(c, n, static_cast<uint8_t>(n));
    db_->CloseTable(c, {});
    TDataTable* p = OpenShared(db_, "Plain");
    WriteBlock(p, 1, 0x77);
    db_->CloseTable(p, {});
  }
  bool LogHas(const std::string& prefix) {
    for (const auto& m : log_)
      if (m.rfind(prefix, 0) == 0) return true;
    return false;
  }
  TDataSession* session_ = nullptr;
  TDataDirectory* db_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(BackupTest, BackupAndRestoreRoundTripAtLevelsZeroAndNine) {
  const std::string contacts = Bytes("Contacts.dat"), index = Bytes("Contacts.idx"),
                    blobs = Bytes("Contacts.blb"), plain = Bytes("Plain.dat");
  for (int level : {0, 9}) {
    log_.clear();
    std::string file = dir_ + "b" + std::to_string(level) + ".bak";
    ASSERT_TRUE(db_->Backup(file, "nightly", true, true, {"Contacts", dir_ + "Plain.dat"}, level))
        << (log_.empty() ? std::string() : log_.back());
    EXPECT_TRUE(LogHas("Backup of database " + db_->GetDisplayName() + " started at "));
    EXPECT_TRUE(LogHas("Backing up table Contacts (index) "));
    EXPECT_TRUE(LogHas("Backing up table Contacts (BLOBs) "));
    EXPECT_TRUE(LogHas("Backup of table Plain completed"));
    std::string description;
    std::vector<std::string> names;
    double when = 0;
    ASSERT_TRUE(db_->GetBackupInfo(file, description, names, when));
    EXPECT_EQ(description, "nightly");
    EXPECT_EQ(names, (std::vector<std::string>{"Contacts", "Plain"}));
    EXPECT_GT(when, 40000.0);
    std::filesystem::remove(dir_ + "Contacts.dat");
    std::filesystem::remove(dir_ + "Contacts.idx");
    std::filesystem::remove(dir_ + "Contacts.blb");
    std::filesystem::remove(dir_ + "Plain.dat");
    log_.clear();
    ASSERT_TRUE(db_->Restore(file, {dir_ + "CONTACTS.dat"}, true, true));
    EXPECT_TRUE(LogHas("Restoring table Contacts (indexes) "));
    EXPECT_EQ(Bytes("Contacts.dat"), contacts);
    EXPECT_EQ(Bytes("Contacts.idx"), index);
    EXPECT_EQ(Bytes("Contacts.blb"), blobs);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "Plain.dat"));  // not requested: skipped
    ASSERT_TRUE(db_->Restore(file, {"plain"}, true, true));
    EXPECT_EQ(Bytes("Plain.dat"), plain);
  }
}

// The start and end times in the log follow the process's format settings.
TEST_F(BackupTest, LogTimesFollowTheFormatSettings) {
  rtl::TFormatSettings saved = rtl::SnapshotFormatSettings();
  {
    std::lock_guard<std::mutex> guard(rtl::DefaultFormatSettingsMutex());
    rtl::MutableDefaultFormatSettings().ShortDateFormat = "'day' yyyy";
    rtl::MutableDefaultFormatSettings().LongTimeFormat = "'at' hh";
  }
  const std::string file = dir_ + "t.bak";
  const bool backed_up = db_->Backup(file, "", true, true, {"Plain"}, 0);
  const bool restored = db_->Restore(file, {"Plain"}, true, true);
  {
    std::lock_guard<std::mutex> guard(rtl::DefaultFormatSettingsMutex());
    rtl::MutableDefaultFormatSettings() = saved;
  }
  ASSERT_TRUE(backed_up);
  ASSERT_TRUE(restored);
  const std::string name = db_->GetDisplayName();
  for (const std::string& prefix :
       {"Backup of database " + name + " started at day ",
        "Backup of database " + name + " completed at day ",
        "Restore of database " + name + " started at day ",
        "Restore of database " + name + " completed at day "}) {
    bool found = false;
    for (const auto& m : log_) {
      if (m.rfind(prefix, 0) != 0) continue;
      found = true;
      // "day " + four digits of the year + " at " + two digits of the hour.
      EXPECT_EQ(m.size(), prefix.size() + 4 + 4 + 2) << m;
      EXPECT_EQ(m.substr(prefix.size() + 4, 4), " at ") << m;
    }
    EXPECT_TRUE(found) << prefix;
  }
}

TEST_F(BackupTest, ForeignBackupIsRefusedWithItsLogLine) {
  std::string file = dir_ + "f.bak";
  ASSERT_TRUE(db_->Backup(file, "", true, true, {"Plain"}, 1));
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f.put('\x5A');
    f.put('\xA5');
  }
  std::string description;
  std::vector<std::string> names;
  double when;
  EXPECT_FALSE(db_->GetBackupInfo(file, description, names, when));
  log_.clear();
  EXPECT_FALSE(db_->Restore(file, {"Plain"}, true, true));
  ASSERT_FALSE(log_.empty());
  const std::string& last = log_.back();
  EXPECT_EQ(last.rfind("Error during restore of database " + db_->GetDisplayName() + " - ", 0), 0u)
      << last;
  EXPECT_NE(last.find("12036"), std::string::npos) << last;
  // The database is usable afterwards: the locks of all slots were released.
  db_->StartTransaction(nullptr);
  EXPECT_TRUE(db_->InTransaction);
  db_->RollbackTransaction();
}

TEST_F(BackupTest, StoredNameWithAPathSeparatorIsRefused) {
  std::string file = dir_ + "p.bak";
  ASSERT_TRUE(db_->Backup(file, "", true, true, {"Plain"}, 0));
  std::string bytes = Bytes("p.bak");
  // Replace the stored data file name "Plain.dat" by "../Pla.dat" (same length).
  std::size_t at = bytes.find("\x09Plain.dat");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 10, std::string("\x0A../Pl.dat", 11).substr(0, 10));
  bytes[at] = 9;
  bytes.replace(at + 1, 9, "../Pl.dat");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  log_.clear();
  EXPECT_FALSE(db_->Restore(file, {"Pl"}, true, true));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_).parent_path().parent_path() / "Pl.dat"));
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("12036"), std::string::npos) << log_.back();
}

// A backup that was cut short or has a damaged chunk restores nothing: the
// restore reports False with the error in its log, and every file of the
// directory keeps its bytes (the live tables were changed after the backup, so
// any restored file would show).
TEST_F(BackupTest, DamagedBackupRestoresNothingAndLeavesTheDirectory) {
  const struct {
    int level;
    const char* damage;
    const char* code;
  } cases[] = {{0, "cut", "9217"}, {9, "cut", "9217"}, {9, "checksum", "15002"}};
  for (const auto& c : cases) {
    const std::string file = dir_ + "d.bak";
    ASSERT_TRUE(db_->Backup(file, "", true, true, {"Contacts", "Plain"}, c.level));
    std::string bytes = Bytes("d.bak");
    if (std::string(c.damage) == "cut") {
      bytes.resize(bytes.size() - 100);
    } else {
      // The last byte of Plain's data chunk is part of its zlib checksum.
      std::size_t at = bytes.find("\x09Plain.dat");
      ASSERT_NE(at, std::string::npos);
      std::size_t length_at = at + 10 + 4 + 8 + 17;
      uint32_t n = 0;
      for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(bytes[length_at + i]);
      bytes[length_at + 4 + n - 1] ^= 0x55;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    TDataTable* contacts = OpenShared(db_, "Contacts");
    WriteBlock(contacts, 1, 0xC1);
    db_->CloseTable(contacts, {});
    TDataTable* plain = OpenShared(db_, "Plain");
    WriteBlock(plain, 1, 0xC2);
    db_->CloseTable(plain, {});
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      before[entry.path().filename().string()] = Bytes(entry.path().filename().string());
    log_.clear();
    EXPECT_FALSE(db_->Restore(file, {"Contacts", "Plain"}, true, true)) << c.level << c.damage;
    ASSERT_FALSE(log_.empty());
    EXPECT_NE(log_.back().find(c.code), std::string::npos) << log_.back();
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      after[entry.path().filename().string()] = Bytes(entry.path().filename().string());
    EXPECT_TRUE(after == before) << "level " << c.level << " " << c.damage;
    std::filesystem::remove(file);
  }
}

TEST_F(BackupTest, FailedBackupDeletesItsFile) {
  std::string file = dir_ + "x.bak";
  EXPECT_FALSE(db_->Backup(file, "", true, true, {"Plain", "Missing"}, 0));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(LogHas("Error during backup of database "));
}

// The directory's files and their contents.
std::map<std::string, std::string> DirectoryFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// After a backup or restore that failed, no table of the directory is open and
// another session can read a table and lock every table for a transaction.
void ExpectNothingHeld(TDataDirectory* db, TDataDirectory* other) {
  EXPECT_EQ(db->TableCount(), 0u);
  TDataTable* table = other->OpenTable("Plain", "Plain", {});
  EXPECT_NO_THROW(table->ReadLock());
  table->ReadUnlock();
  other->CloseTable(table, {});
  other->StartTransaction(nullptr);
  EXPECT_TRUE(other->InTransaction);
  other->RollbackTransaction();
}

// Runs an operation once with each of its file writes failing in turn, until a
// run that makes no more writes succeeds.  Each failed run reports false with a
// last log line starting with error_start, and passes check.
void FailEachWrite(const std::function<bool()>& run, const std::vector<std::string>& log,
                   const std::string& error_start, const std::function<void()>& check) {
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("write fault at " + std::to_string(k));
    ASSERT_LT(k, 2000u);
    os::SetWriteFault({.Kind = os::TWriteFaultKind::FailIO, .AtWrite = k});
    const bool done = run();
    const bool fired = os::WritesSinceArmed() >= k;
    os::SetWriteFault({});
    if (done) {
      EXPECT_FALSE(fired);
      return;
    }
    EXPECT_TRUE(fired);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind(error_start, 0), 0u) << log.back();
    check();
  }
}

// A backup whose writes fail at any point leaves no backup file and keeps no
// table open nor any lock: another session can lock the tables, and the
// backup taken next is whole.
TEST_F(BackupTest, ABackupFailingAtAnyWriteLeavesNoFileTableOrLock) {
  SmallEngineRetries();
  TDataDirectory* other = OpenDb(NewSession());
  const std::string file = dir_ + "w.bak";
  FailEachWrite(
      [&] {
        log_.clear();
        return db_->Backup(file, "", true, false, {"Contacts", "Plain"}, 0);
      },
      log_, "Error during backup of database ",
      [&] {
        EXPECT_FALSE(std::filesystem::exists(file));
        ExpectNothingHeld(db_, other);
      });
  std::string description;
  std::vector<std::string> names;
  double when = 0;
  ASSERT_TRUE(db_->GetBackupInfo(file, description, names, when));
  EXPECT_EQ(names, (std::vector<std::string>{"Contacts", "Plain"}));
}

// A restore whose writes fail at any point leaves every file of the directory
// as it was (no staged file left over) and keeps no table open nor any lock;
// the restore that runs without a fault brings the backed-up files back.
TEST_F(BackupTest, ARestoreFailingAtAnyWriteLeavesTheDirectoryAndNoLock) {
  SmallEngineRetries();
  TDataDirectory* other = OpenDb(NewSession());
  const std::string file = dir_ + "r.bak";
  ASSERT_TRUE(db_->Backup(file, "", false, false, {"Contacts", "Plain"}, 9));
  const std::string contacts = Bytes("Contacts.dat"), plain = Bytes("Plain.dat");
  // The live tables change after the backup, so that a restored file shows.
  TDataTable* table = OpenShared(db_, "Plain");
  WriteBlock(table, 1, 0xC2);
  db_->CloseTable(table, {});
  const std::map<std::string, std::string> before = DirectoryFiles(dir_);
  FailEachWrite(
      [&] {
        log_.clear();
        return db_->Restore(file, {"Contacts", "Plain"}, true, false);
      },
      log_, "Error during restore of database ",
      [&] {
        EXPECT_TRUE(DirectoryFiles(dir_) == before);
        ExpectNothingHeld(db_, other);
      });
  EXPECT_EQ(Bytes("Contacts.dat"), contacts);
  EXPECT_EQ(Bytes("Plain.dat"), plain);
}

}  // namespace
}  // namespace tarn
