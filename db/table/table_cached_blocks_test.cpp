// The shared open table's cached-block getters and block counts over tables
// in this format.
#include "db/table/blob_block.h"
#include "db/table/index_page.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

// A cursor whose read lock reports a change made by someone else.
class TChangedCursor : public TCacheCursor {
 public:
  bool ReadLockTable() override {
    ++Calls;
    return Changed;
  }
  bool Changed = true;
  int Calls = 0;
};

class TableCachedBlocksTest : public TableFilesTest {};

// Four cases run over the same five records. A cached record is served without asking the cursor.
// On a miss the cursor is asked once, and a reported change makes the getter return false with no
// buffer. Under strict detection a miss is served without asking, even though this cursor would
// report a change.
TEST_F(TableCachedBlocksTest, RecordGetterAsksTheCursorOnlyOnAMissWithLazyDetection) {
  TDataTable* t = Create("T", SampleDefinition());
  for (uint32_t n = 1; n <= 5; ++n) PutRecord(t, n, static_cast<uint8_t>(0x30 + n));
  EXPECT_EQ(t->GetPhysicalRecordCount(), 5u);
  struct {
    const char* what;
    bool cached;
    bool strict;
    bool changed;
    bool expect_block;
    int expect_calls;
  } cases[] = {
      {"hit, change reported", true, false, true, true, 0},
      {"miss, change reported", false, false, true, false, 1},
      {"miss, nothing changed", false, false, false, true, 1},
      {"miss, strict detection", false, true, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    session_->SetStrictChangeDetection(c.strict);
    // The first case counts on PutRecord having left record 4 in the cache, so it has to run
    // before the cases that empty it; the assertion below checks which state was reached.
    if (!c.cached) t->DiscardBuffers({});
    ASSERT_EQ(Data(t)->IsCached(4), c.cached);
    TChangedCursor cursor;
    cursor.Changed = c.changed;
    std::unique_ptr<TBuffer> stale = t->NewRecordBuffer();
    TBuffer* b = stale.get();  // must be overwritten
    EXPECT_EQ(t->GetRecordBuffer(&cursor, 4, false, TReadDirection::None, b), c.expect_block);
    EXPECT_EQ(cursor.Calls, c.expect_calls);
    if (!c.expect_block) {
      EXPECT_EQ(b, nullptr);
      continue;
    }
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BlockNumber, 4u);
    EXPECT_NE(dynamic_cast<TRecord*>(b), nullptr);
    // Record 4 was written with 0x30 + 4 = 0x34, so a neighbouring record would fail here.
    EXPECT_EQ(b->DataPtr()[kRecordHeaderSize], 0x34);
    // The getter hands the buffer out with one use held. Releasing it drops the count to 0 but
    // leaves the buffer in the cache, so the count can still be read afterwards.
    EXPECT_EQ(b->UseCount, 1);
    t->ReleaseRecordBuffer(b);
    EXPECT_EQ(b->UseCount, 0);
  }
  session_->SetStrictChangeDetection(false);
  Close(t);
}

TEST_F(TableCachedBlocksTest, ForwardReadAheadFillsTheCacheWithTheFollowingRecords) {
  TDataTable* t = Create("T", SampleDefinition());
  for (uint32_t n = 1; n <= 20; ++n) PutRecord(t, n, static_cast<uint8_t>(n));
  // Without this the records just written could still be cached, and finding 11 and 20 there would
  // prove nothing about read-ahead.
  t->DiscardBuffers({});
  TBuffer* b = nullptr;
  ASSERT_TRUE(t->GetRecordBuffer(nullptr, 10, true, TReadDirection::Forward, b));
  EXPECT_EQ(b->DataPtr()[kRecordHeaderSize], 10);
  t->ReleaseRecordBuffer(b);
  EXPECT_TRUE(Data(t)->IsCached(11));
  EXPECT_TRUE(Data(t)->IsCached(20));
  // Record 9 lies behind the requested one, so a forward read has no reason to load it.
  EXPECT_FALSE(Data(t)->IsCached(9));
  Close(t);
}

TEST_F(TableCachedBlocksTest, BlobBlocksAndIndexPagesComeFromTheirFiles) {
  TDataTable* t = Create("T", SampleDefinition());
  EXPECT_EQ(t->GetBlobBlockCount(), 0u);
  t->WriteLock();
  TBlock* block = nullptr;
  ASSERT_TRUE(Blob(t)->AllocateBlock(nullptr, block));
  const uint32_t n = block->BlockNumber;
  block->WriteData(0, 5, "hello");
  Blob(t)->ReleaseBuffer(block);
  t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true});
  t->WriteUnlock();
  EXPECT_EQ(t->GetBlobBlockCount(), 1u);
  EXPECT_EQ(t->GetBlobChangeCount(), Blob(t)->GetChangeCount());
  // The flush above has put the block in its file, so emptying the cache makes the next read come
  // from there.
  t->DiscardBuffers({});
  TBuffer* b = nullptr;
  ASSERT_TRUE(t->GetBlobBlock(nullptr, n, false, b));
  auto* read = dynamic_cast<TBlock*>(b);
  ASSERT_NE(read, nullptr);
  char text[5] = {};
  EXPECT_EQ(read->ReadData(0, 5, text), 5);
  EXPECT_EQ(std::string(text, 5), "hello");
  t->ReleaseBlobBlock(b);

  // An index page appended for index 0, then dropped unwritten.
  const uint32_t pages = t->GetIndexPageCount();
  const uint32_t index_changes = t->GetIndexChangeCount();
  EXPECT_EQ(index_changes, Index(t)->GetChangeCount());
  TBuffer* page = nullptr;
  ASSERT_TRUE(t->GetIndexPage(nullptr, 0, pages + 1, page));
  EXPECT_NE(dynamic_cast<TPage*>(page), nullptr);
  EXPECT_EQ(page->BlockNumber, pages + 1);
  EXPECT_EQ(t->GetIndexPageCount(), pages + 1);
  t->ReleaseIndexPage(page);
  // The page must be released first. Rereading the headers then takes the count from pages + 1
  // back to pages, because the grown header was not flushed.
  t->DiscardBuffers({.RereadHeaders = true});
  EXPECT_EQ(t->GetIndexPageCount(), pages);
  Close(t);
}

TEST_F(TableCachedBlocksTest, FreeStandingBlocksAreClearedAndOutsideTheCache) {
  TDataTable* t = Create("T", SampleDefinition());
  std::unique_ptr<TBuffer> record = t->NewRecordBuffer();
  ASSERT_NE(dynamic_cast<TRecord*>(record.get()), nullptr);
  EXPECT_EQ(record->Size, Data(t)->GetRecordSize());
  EXPECT_FALSE(record->IsDirty());
  for (uint32_t i = 0; i < record->Size; ++i) ASSERT_EQ(record->DataPtr()[i], 0) << i;
  std::unique_ptr<TBuffer> page = t->NewIndexPage(0);
  EXPECT_NE(dynamic_cast<TPage*>(page.get()), nullptr);
  // Neither count can be negative, so a sum of 0 shows that both caches are empty.
  EXPECT_EQ(Data(t)->BufferCount() + Index(t)->BufferCount(), 0u);
  EXPECT_EQ(t->GetPhysicalRecordCount(), 0u);
  Close(t);
}

}  // namespace
}  // namespace tarn
