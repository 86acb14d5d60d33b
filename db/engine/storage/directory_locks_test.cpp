/*
 * Checks the lock file of a local database with real files in a scratch directory. The tests write
 * or read the file's raw bytes themselves and compare them with what TDataDirectoryLocks loads and
 * stores, so the format is tested independently of the code that produces it. Two lock objects
 * opened on the same directory stand for two sessions, and conflicts between them show up as
 * engine error codes. The fixture shortens the engine-wide lock retries, so each test relies on
 * its SetUp and TearDown running around it.
 */
#include "db/engine/storage/directory_locks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/core/test_error_of.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

using testing_support::ErrorOf;

// Builds the little-endian form byte by byte, independent of the host's byte order. The cast to
// unsigned keeps the shift free of sign extension; 2,147,483,647 becomes FF FF FF 7F.
std::string Int32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

// The second integer counts its own four bytes but not the counter: for the single name "a" the
// list is 2 bytes, the length field 6 and the whole file 10 bytes. The one-byte length prefix
// limits names to 255 bytes.
std::string LockFileBytes(int32_t counter, const std::vector<std::string>& names) {
  std::string list;
  for (const auto& n : names) list += static_cast<char>(n.size()) + n;
  return Int32(counter) + Int32(static_cast<int32_t>(4 + list.size())) + list;
}

class DirectoryLocksTest : public ::testing::Test {
 protected:
  // The settings belong to the engine, not to the test, so the old values are saved first. Two
  // attempts with a short wait let the expected refusals come back quickly.
  void SetUp() override {
    GetEngine().Activate();
    saved_write_ = {GetEngine().Settings.TableWriteLockRetryCount, GetEngine().Settings.TableWriteLockWaitTime};
    saved_read_ = {GetEngine().Settings.TableReadLockRetryCount, GetEngine().Settings.TableReadLockWaitTime};
    saved_trans_ = {GetEngine().Settings.TableTransLockRetryCount, GetEngine().Settings.TableTransLockWaitTime};
    GetEngine().Settings.TableWriteLockRetryCount = 2;
    GetEngine().Settings.TableWriteLockWaitTime = 1;
    GetEngine().Settings.TableReadLockRetryCount = 2;
    GetEngine().Settings.TableReadLockWaitTime = 1;
    GetEngine().Settings.TableTransLockRetryCount = 2;
    GetEngine().Settings.TableTransLockWaitTime = 1;
  }
  void TearDown() override {
    GetEngine().Settings.TableWriteLockRetryCount = saved_write_.first;
    GetEngine().Settings.TableWriteLockWaitTime = saved_write_.second;
    GetEngine().Settings.TableReadLockRetryCount = saved_read_.first;
    GetEngine().Settings.TableReadLockWaitTime = saved_read_.second;
    GetEngine().Settings.TableTransLockRetryCount = saved_trans_.first;
    GetEngine().Settings.TableTransLockWaitTime = saved_trans_.second;
    EngineFiles().Clear();
  }
  // Replaces any earlier content. The temporary stream is closed at the end of the statement, so
  // the bytes are in the file before the next call opens it.
  void Touch(const std::string& name, const std::string& bytes = "") {
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }
  // Reads through a stream of its own, past the engine's file table. A missing file gives an empty
  // string, just as an empty one does.
  std::string LockFile() {
    std::ifstream in(dir_ + "tarn.lck", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Open reports trouble only through Disabled, so a test that needs real locking has to check
  // that flag itself.
  std::unique_ptr<TDataDirectoryLocks> OpenLocks() {
    auto locks = std::make_unique<TDataDirectoryLocks>(dir_, false, dir_);
    locks->Open();
    return locks;
  }

  rtl::test_support::ScratchFolder scratch_;
  // Must stay declared after scratch_, because members are initialised in declaration order and
  // this one calls scratch_.Path().
  const std::string dir_ = scratch_.Path();
  std::pair<uint16_t, uint16_t> saved_write_, saved_read_, saved_trans_;
};

// Alpha.dat and alpha.idx yield one entry, and lookups ignore case. The first list is written with
// counter 1; adding gamma appends slot 3 and raises it to 2, while finding a known table leaves
// the file alone.
TEST_F(DirectoryLocksTest, FreshLockFileIsByteExact) {
  Touch("beta.dat");
  Touch("Alpha.dat");
  Touch("alpha.idx");
  auto locks = OpenLocks();
  EXPECT_FALSE(locks->Disabled());
  EXPECT_EQ(LockFile(), LockFileBytes(1, {"Alpha", "beta"}));
  EXPECT_EQ(locks->GetTableLocks("BETA")->Slot(), 2);
  TDataTableLocks* gamma = locks->GetTableLocks("gamma");
  EXPECT_EQ(gamma->Slot(), 3);
  EXPECT_EQ(LockFile(), LockFileBytes(2, {"Alpha", "beta", "gamma"}));
  // A second session sees the appended table.
  auto other = OpenLocks();
  EXPECT_EQ(other->EntryCount(), 3u);
  EXPECT_EQ(other->GetTableLocks("Gamma")->Slot(), 3);
  EXPECT_EQ(LockFile(), LockFileBytes(2, {"Alpha", "beta", "gamma"}));
}

TEST_F(DirectoryLocksTest, The4097thTableIsRefused) {
  std::vector<std::string> names;
  for (int i = 1; i <= 4096; ++i) names.push_back("t" + std::to_string(i));
  // Writing a full list directly avoids 4,096 registrations; counter 5 then shows whether the
  // refused one wrote anything.
  Touch("tarn.lck", LockFileBytes(5, names));
  auto locks = OpenLocks();
  EXPECT_EQ(locks->EntryCount(), 4096u);
  EXPECT_EQ(locks->GetTableLocks("T17")->Slot(), 17);
  EXPECT_EQ(locks->GetTableLocks("t4096")->Slot(), 4096);
  EXPECT_EQ(ErrorOf([&] { locks->GetTableLocks("extra"); }), 9480);
  EXPECT_EQ(locks->EntryCount(), 4096u);
  EXPECT_EQ(LockFile(), LockFileBytes(5, names));
}

TEST_F(DirectoryLocksTest, ReadOnlyLockFileDisablesLocking) {
  std::string bytes = LockFileBytes(3, {"a"});
  Touch("tarn.lck", bytes);
  ASSERT_EQ(::chmod((dir_ + "tarn.lck").c_str(), 0444), 0);
  auto locks = OpenLocks();
  EXPECT_TRUE(locks->Disabled());
  // Slot 1 although the file lists "a" there: a disabled object does not take over the list on
  // disk.
  EXPECT_EQ(locks->GetTableLocks("b")->Slot(), 1);  // registered in memory only
  TDataTableLocks* b = locks->GetTableLocks("b");
  EXPECT_TRUE(b->WriteLock(true));
  auto second = OpenLocks();
  EXPECT_TRUE(second->GetTableLocks("b")->WriteLock(true));  // nothing touches the file
  EXPECT_EQ(LockFile(), bytes);
}

TEST_F(DirectoryLocksTest, ShortLockFileIsAnEmptyList) {
  // Explicit lengths keep the zero bytes that a plain literal would end at. In the 7-byte case the
  // leading 9 must not be taken as a counter, so the first write still stores 1.
  for (const std::string& content : {std::string(), std::string("\x01\x02\x03", 3),
                                     std::string("\x09\0\0\0\0\0\0", 7)}) {
    Touch("tarn.lck", content);
    auto locks = OpenLocks();
    EXPECT_FALSE(locks->Disabled());
    EXPECT_EQ(locks->EntryCount(), 0u);
    EXPECT_EQ(locks->GetTableLocks("a")->Slot(), 1);
    EXPECT_EQ(LockFile(), LockFileBytes(1, {"a"}));
    // The lock object goes first, because its file closes its handle through the table that Clear
    // then empties.
    locks.reset();
    EngineFiles().Clear();
  }
}

TEST_F(DirectoryLocksTest, DamagedLengthIsAReadErrorNotAnOverrun) {
  // The length field claims 999,996 bytes of names where 2 follow. Open does not raise, so the
  // error surfaces at the first lookup.
  Touch("tarn.lck", Int32(4) + Int32(1000000) + "\x01x");
  auto locks = OpenLocks();
  EXPECT_EQ(ErrorOf([&] { locks->GetTableLocks("a"); }), 9217);
}

TEST_F(DirectoryLocksTest, CounterWrapsToOne) {
  Touch("tarn.lck", LockFileBytes(2147483647, {"a"}));
  auto locks = OpenLocks();
  locks->GetTableLocks("b");
  EXPECT_EQ(LockFile(), LockFileBytes(1, {"a", "b"}));
}

// A list whose change counter is 0 is read like any other: its tables keep
// their slots and nothing rewrites it.
TEST_F(DirectoryLocksTest, ListWithCounterZeroIsRead) {
  // The names are deliberately out of alphabetical order: slot 2 for "a" shows that the stored
  // order decides, not a new sort.
  const std::string bytes = LockFileBytes(0, {"b", "a"});
  Touch("tarn.lck", bytes);
  auto locks = OpenLocks();
  EXPECT_EQ(locks->EntryCount(), 2u);
  EXPECT_EQ(locks->GetTableLocks("a")->Slot(), 2);
  EXPECT_EQ(LockFile(), bytes);
  EXPECT_EQ(locks->GetTableLocks("c")->Slot(), 3);
  EXPECT_EQ(LockFile(), LockFileBytes(1, {"b", "a", "c"}));
}

TEST_F(DirectoryLocksTest, UncreatableLockFileOpensWithLockingOff) {
  // The directory does not exist, so the lock file can be neither opened nor created.
  auto locks = std::make_unique<TDataDirectoryLocks>(dir_ + "missing/", false, "x");
  locks->Open();
  EXPECT_TRUE(locks->Disabled());
}

TEST_F(DirectoryLocksTest, TableLocksConflictBetweenSessions) {
  Touch("t.dat");
  auto a = OpenLocks();
  auto b = OpenLocks();
  TDataTableLocks* ta = a->GetTableLocks("t");
  TDataTableLocks* tb = b->GetTableLocks("t");
  ASSERT_EQ(ta->Slot(), tb->Slot());
  EXPECT_TRUE(ta->ReadLock());
  // False means this session already held the lock. Nothing is counted: the single ReadUnlock
  // below is enough to let the writer in.
  EXPECT_FALSE(ta->ReadLock());
  EXPECT_TRUE(tb->ReadLock());  // readers share
  tb->ReadUnlock();
  // A writer waits for every reader: refused, and the transaction byte it took
  // is given back.
  EXPECT_EQ(ErrorOf([&] { tb->WriteLock(true); }), 10227);
  EXPECT_EQ(tb->LockState(), 0);
  // Succeeds only if the refused writer really returned the transaction byte, and shows that a
  // read lock does not block a transaction lock.
  EXPECT_TRUE(ta->TransLock());
  ta->TransUnlock();
  ta->ReadUnlock();
  EXPECT_TRUE(tb->WriteLock(true));
  EXPECT_EQ(tb->LockState(), kTableWriteLocked | kTableTransLocked);
  EXPECT_EQ(ErrorOf([&] { ta->ReadLock(); }), 10225);
  EXPECT_EQ(ErrorOf([&] { ta->TransLock(); }), 10229);
  // The database-wide lock spans every slot's transaction byte, so one byte held by the other
  // session refuses all of it.
  EXPECT_EQ(ErrorOf([&] { a->TransLockAll(); }), 10229);
  tb->WriteUnlock(true);
  EXPECT_EQ(tb->LockState(), 0);
  a->TransLockAll();
  EXPECT_EQ(ta->LockState(), kTableTransLocked);
  // The transaction byte is what blocks here, yet the code is the write lock's 10227, not 10229.
  // Readers still get in, as the next line shows.
  EXPECT_EQ(ErrorOf([&] { tb->WriteLock(true); }), 10227);
  EXPECT_TRUE(tb->ReadLock());
  // One reader's random byte lies inside the range over all table regions and is enough to refuse
  // it.
  EXPECT_EQ(ErrorOf([&] { a->WriteLockAll(); }), 10229);
  tb->ReadUnlock();
  a->WriteLockAll();
  EXPECT_EQ(ErrorOf([&] { tb->ReadLock(); }), 10225);
  a->WriteUnlockAll();
  a->TransUnlockAll();
  EXPECT_EQ(ta->LockState(), 0);
  EXPECT_FALSE(tb->WriteLock(false));  // no transaction byte taken by this call
  EXPECT_EQ(tb->LockState(), kTableWriteLocked);
  tb->WriteUnlock(false);
  EXPECT_EQ(tb->LockState(), 0);
}

TEST_F(DirectoryLocksTest, RegionOffsetsFollowTheSlot) {
  const TDataEngine& e = GetEngine();
  EXPECT_EQ(e.LockListBase(), 0xFFFF0000ll);
  EXPECT_EQ(RecordLockOffset(1), 0xFFFFFFFEll);
  // 4,294,967,295 - 200,000,000 = 4,094,967,295, or 0xF4143DFF. Semaphores lie directly below the
  // record range: number 1 at 0xF4143DFE, number 1,024 at 0xF41439FF.
  EXPECT_EQ(WholeTableLockOffset(), 4094967295ll);
  EXPECT_EQ(WholeTableLockLength(), 200000000ll);
  EXPECT_EQ(SemaphoreLockOffset(1), 0xF4143DFEll);
  EXPECT_EQ(SemaphoreLockOffset(1024), 0xF41439FFll);
  // Slot 1's region lies at 0xFFFDF001: a write lock there conflicts with a
  // raw lock on that byte through the same shared file.
  Touch("t.dat");
  auto a = OpenLocks();
  TDataTableLocks* t = a->GetTableLocks("t");
  ASSERT_EQ(t->Slot(), 1);
  TEngineFile raw;
  raw.FileName = dir_ + "tarn.lck";
  raw.Open();
  // The last byte of the region, 0xFFFEEFFF, just below the transaction bytes. A conflict here
  // proves that the write lock covers all 65,535 bytes.
  ASSERT_TRUE(raw.LockRegion(true, 0xFFFDF001ll + 65534, 1));
  EXPECT_EQ(ErrorOf([&] { t->WriteLock(false); }), 10227);
  raw.LockRegion(false, 0xFFFDF001ll + 65534, 1);
  ASSERT_TRUE(raw.LockRegion(true, 0xFFFEFFFFll, 1));  // slot 1's transaction byte
  EXPECT_EQ(ErrorOf([&] { t->TransLock(); }), 10229);
  raw.LockRegion(false, 0xFFFEFFFFll, 1);
  EXPECT_TRUE(t->TransLock());
  t->TransUnlock();
}

}  // namespace
}  // namespace tarn
