// Transactions and the block cache on tables in this format: write-back in
// runs, nothing of a transaction on disk before commit, rollback without a
// trace, and a second process that waits for a transaction and then sees it.

#include <array>
#include <filesystem>

#include "db/engine/core/data_engine.h"
#include "db/table/table_test_support.h"
#include "platform/os/test_forked_peer.h"

namespace tarn {
namespace {

using namespace testing_support;
using os::test_support::TForkedPeer;

// Fixture whose tests may lower the write and transaction lock waits and the data cache limit:
// SetUp saves these five settings of the one engine and TearDown puts them back.
class TableTransactionTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    TDataEngine& e = GetEngine();
    // The order here is the contract with TearDown, which reads saved_ by position; another
    // setting needs a place in both and a larger array.
    saved_ = {e.Settings.TableWriteLockRetryCount, e.Settings.TableWriteLockWaitTime, e.Settings.TableTransLockRetryCount,
              e.Settings.TableTransLockWaitTime, e.Settings.MaxTableDataBufferCount};
  }
  void TearDown() override {
    TDataEngine& e = GetEngine();
    e.Settings.TableWriteLockRetryCount = saved_[0];
    e.Settings.TableWriteLockWaitTime = saved_[1];
    e.Settings.TableTransLockRetryCount = saved_[2];
    e.Settings.TableTransLockWaitTime = saved_[3];
    e.Settings.MaxTableDataBufferCount = saved_[4];
    TableFilesTest::TearDown();
  }
  // Makes a refused lock give up after a few short waits. The forked peer calls it, so the change
  // stays in that process's copy of the engine.
  static void SmallRetries() {
    TDataEngine& e = GetEngine();
    e.Settings.TableWriteLockRetryCount = 2;
    e.Settings.TableWriteLockWaitTime = 1;
    e.Settings.TableTransLockRetryCount = 2;
    e.Settings.TableTransLockWaitTime = 1;
  }
  TDataTable* OpenShared(const std::string& name, TDataDirectory* db = nullptr) {
    return (db ? db : db_)->OpenTable(name, name, {.CheckStructures = true});
  }
  // A changed record's bytes in the cache, without flushing.
  static void DirtyRecord(TDataTable* t, uint32_t n, uint8_t value) {
    // Skips the record header, so status and RecordID stay as they were. A failed assertion
    // returns from this helper only; the calling test goes on.
    TBuffer* b = nullptr;
    ASSERT_TRUE(Data(t)->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
    std::memset(b->DataPtr() + kRecordHeaderSize, value, b->Size - kRecordHeaderSize);
    b->MarkDirty();
    Data(t)->ReleaseBuffer(b);
  }
  // Reads past the cache, from the file itself; t supplies only the header and record sizes, so t
  // must be table T. Records count from 1: record 1 starts right after the file header. A record
  // beyond the end of the file gives 0, so expected values must not be 0.
  uint8_t DiskRecordByte(TDataTable* t, uint32_t n) {
    const std::vector<uint8_t> bytes = ReadFile("T.dat");
    const std::size_t at = static_cast<std::size_t>(Data(t)->GetHeaderSize()) +
                           (n - 1) * static_cast<std::size_t>(Data(t)->GetRecordSize()) +
                           kRecordHeaderSize;
    return at < bytes.size() ? bytes[at] : 0;
  }

  std::array<int32_t, 5> saved_{};
};

TEST_F(TableTransactionTest, DirtyRecordsAreWrittenInRunsOfConsecutiveRecords) {
  TDataTable* t = Create("T", SampleDefinition());
  for (uint32_t n = 1; n <= 10; ++n) PutRecord(t, n, static_cast<uint8_t>(n));
  // The order of dirtying must not matter: 9, 1, 10 still makes two runs, 1 alone and 9 to 10.
  const struct {
    std::vector<uint32_t> records;
    uint32_t runs;
  } cases[] = {{{2, 3, 4, 7}, 2}, {{9, 1, 10}, 2}, {{5}, 1}, {{1, 3, 5, 7, 9}, 5}, {{6, 7, 8}, 1}};
  uint8_t value = 0x80;
  for (const auto& c : cases) {
    // A new value for each case, 0x81 to 0x85, none of them written before, so stale bytes on disk
    // cannot pass for a write.
    ++value;
    for (uint32_t n : c.records) DirtyRecord(t, n, value);
    const std::vector<uint8_t> before = ReadFile("T.dat");
    // The counter is cumulative, so only its growth over the flush counts.
    const uint32_t runs = Data(t)->WriteRuns;
    EXPECT_TRUE(Data(t)->FlushBuffers(false));
    EXPECT_EQ(Data(t)->WriteRuns - runs, c.runs);
    for (uint32_t n : c.records) EXPECT_EQ(DiskRecordByte(t, n), value) << n;
    // Nothing but the listed records moved.
    std::vector<uint8_t> after = ReadFile("T.dat");
    ASSERT_EQ(after.size(), before.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    // Every field byte of the listed records takes a new value, which alone uses up this bound;
    // one more changed byte, in a header or another record, exceeds it.
    EXPECT_LE(changed, c.records.size() * (Data(t)->GetRecordSize() - kRecordHeaderSize));
    // With nothing left dirty the second flush reports false, which shows that the first one
    // cleared the marks.
    EXPECT_FALSE(Data(t)->FlushBuffers(false));
  }
  Close(t);
}

TEST_F(TableTransactionTest, TransactionReachesTheFileOnlyAtCommitAndRollbackLeavesNoTrace) {
  GetEngine().Settings.MaxTableDataBufferCount = 4;  // a small cache, so pressure would write back
  TDataTable* t = Create("T", SampleDefinition());
  for (uint32_t n = 1; n <= 12; ++n) PutRecord(t, n, static_cast<uint8_t>(n));
  Close(t);
  t = OpenShared("T");
  const std::vector<uint8_t> data_before = ReadFile("T.dat");
  const std::vector<uint8_t> index_before = ReadFile("T.idx");
  const std::vector<uint8_t> blob_before = ReadFile("T.blb");
  // Rollback goes first: it must leave the 12 records and the file snapshots valid for the commit
  // pass, which then changes the files for good.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    db_->StartTransaction(nullptr);
    const uint32_t writes = Data(t)->WriteRuns;
    for (uint32_t n = 1; n <= 12; ++n) PutRecord(t, n, 0xC0);
    // Ascending without gaps, because PutRecord appends only when n is one past the last record;
    // 12 and 28 more make 40.
    for (uint32_t n = 13; n <= 40; ++n) PutRecord(t, n, 0xD0);  // appended
    EXPECT_EQ(Data(t)->GetRecordCount(), 40);
    EXPECT_GT(Data(t)->BufferCount(), 4u);  // grown, never written back
    EXPECT_EQ(Data(t)->WriteRuns, writes);
    EXPECT_EQ(ReadFile("T.dat"), data_before);
    EXPECT_EQ(ReadFile("T.idx"), index_before);
    EXPECT_EQ(ReadFile("T.blb"), blob_before);
    if (!commit) {
      db_->RollbackTransaction();
      EXPECT_EQ(ReadFile("T.dat"), data_before);
      EXPECT_EQ(ReadFile("T.idx"), index_before);
      EXPECT_EQ(ReadFile("T.blb"), blob_before);
      EXPECT_EQ(Data(t)->GetRecordCount(), 12);
      EXPECT_LE(Data(t)->BufferCount(), 4u);
      // The transaction had set this record to 0xC0 in the cache, so reading 5 shows that the
      // changed buffer was dropped.
      EXPECT_EQ(RecordByte(t, 5), 5);
      continue;
    }
    db_->CommitTransaction(false, true);
    EXPECT_GT(Data(t)->WriteRuns, writes);
    EXPECT_LE(Data(t)->BufferCount(), 4u);  // trimmed back
    EXPECT_EQ(DiskRecordByte(t, 5), 0xC0);
    EXPECT_EQ(DiskRecordByte(t, 40), 0xD0);
    EXPECT_EQ(ReadFile("T.dat").size(),
              static_cast<std::size_t>(Data(t)->GetHeaderSize()) + 40u * Data(t)->GetRecordSize());
  }
  Close(t);
}

// Two processes: A holds a transaction on all tables; B's write lock is refused
// with 10227 until A commits; then B's write lock succeeds, its cached records
// are dropped because the change counter moved, and it reads A's change.
TEST_F(TableTransactionTest, SecondProcessWaitsForATransactionThenSeesItsChange) {
  for (const char* name : {"T", "U", "V"}) {
    TDataTable* t = Create(name, SampleDefinition());
    PutRecord(t, 1, 0x10);
    PutRecord(t, 2, 0x11);
    Close(t);
  }
  // Everything is closed before the fork, so that each process opens its own files and starts with
  // its own cache.
  session_->CloseDataDir(db_);
  db_ = nullptr;
  sessions_.clear();
  EngineFiles().Clear();
  // B's checks run in the child, where a failed expectation would not reach this test, so each
  // sets a bit of the exit code; 64 means that the signalling itself failed. The signals keep the
  // two in step: B caches the records, A changes them, B is refused, A commits, B looks again.
  TForkedPeer b([&](TForkedPeer& a) {
    int code = 0;
    SmallRetries();
    TDataSession* s = NewSession();
    TDataDirectory* db = s->OpenDataDir("", dir_, {});
    TDataTable* t = OpenShared("T", db);
    if (RecordByte(t, 1) != 0x10 || RecordByte(t, 2) != 0x11) code |= 1;
    const uint32_t counter = Data(t)->GetChangeCount();
    if (!a.Signal() || !a.AwaitSignal()) return code | 64;  // A is in its transaction
    if (ErrorOf([&] { t->WriteLock(); }) != 10227) code |= 2;
    if (!Data(t)->IsCached(1)) code |= 4;  // nothing to drop yet
    if (!a.Signal() || !a.AwaitSignal()) return code | 64;  // A committed
    t->WriteLock();
    if (Data(t)->GetChangeCount() == counter) code |= 8;
    if (Data(t)->IsCached(1) || Data(t)->IsCached(2)) code |= 16;  // dropped
    t->WriteUnlock();
    // Record 2 was dropped from the cache too, though A never changed it, and must read back as
    // before.
    if (RecordByte(t, 1) != 0x20 || RecordByte(t, 2) != 0x11) code |= 32;
    if (Data(t)->GetRecordCount() != 3 || RecordByte(t, 3) != 0x21) code |= 32;
    return code;
  });
  ASSERT_TRUE(b.Started());
  TDataSession* s = NewSession();
  db_ = s->OpenDataDir("", dir_, {});
  TDataTable* t = OpenShared("T");
  OpenShared("U");
  OpenShared("V");
  // Waits until B has cached the old records and noted the change counter; a transaction begun
  // earlier would spoil both.
  ASSERT_TRUE(b.AwaitSignal());
  db_->StartTransaction(nullptr);
  PutRecord(t, 1, 0x20);
  PutRecord(t, 3, 0x21);
  ASSERT_TRUE(b.Signal());
  // B signals only after its refused lock, so the commit cannot come too early and let that lock
  // succeed.
  ASSERT_TRUE(b.AwaitSignal());
  db_->CommitTransaction(false, true);
  ASSERT_TRUE(b.Signal());
  EXPECT_EQ(b.Wait(), 0) << "failed checks in B (bits)";
}

}  // namespace
}  // namespace tarn
