#include "db/engine/storage/buffered_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/storage/test_block_file.h"
#include "platform/os/write_fault.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

constexpr uint32_t kBlock = 16;

class BufferedFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    file_.reset();
    EngineFiles().Clear();
  }
  // A file of `blocks` blocks, block b filled with byte b; cache of `buffers`.
  void MakeFile(uint32_t blocks, uint32_t buffers) {
    file_ = std::make_unique<TTestBlockFile>(&host_, kBlock, buffers);
    file_->FileName = dir_ + "t.blk";
    file_->CreateFile();
    file_->InitCache();
    for (uint32_t b = 1; b <= blocks; ++b) {
      TBuffer* buf = Get(b);
      std::memset(buf->DataPtr(), static_cast<int>(b), kBlock);
      buf->MarkDirty();
      file_->ReleaseBuffer(buf);
    }
    file_->FlushBuffers(false);
    file_->WriteHeader(true);
    file_->FreeAllBuffers();
    file_->InitCache();
  }
  TBuffer* Get(uint32_t n, bool read_ahead = false,
               TReadDirection direction = TReadDirection::None,
               TCacheCursor* cursor = nullptr) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(file_->GetBuffer(cursor, 0, n, read_ahead, direction, b));
    return b;
  }
  std::string DiskBytes() {
    std::ifstream in(dir_ + "t.blk", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  uint8_t DiskBlockByte(uint32_t n) {
    std::string bytes = DiskBytes();
    return static_cast<uint8_t>(bytes.at(TTestBlockFile::kHeaderSize + (n - 1) * kBlock));
  }
  // A copying read of block n, which holds byte n throughout.
  void ReadAndCheck(uint32_t n, TReadDirection direction) {
    uint8_t out[kBlock] = {};
    ASSERT_TRUE(file_->ReadBlock(nullptr, 0, n, direction, out, kBlock)) << n;
    EXPECT_EQ(out[0], n);
    EXPECT_EQ(out[kBlock - 1], n);
  }
  // Another writer puts `value` into every byte of block n on disk.
  void OverwriteOnDisk(uint32_t n, char value) {
    std::fstream io(dir_ + "t.blk", std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(TTestBlockFile::kHeaderSize + (n - 1) * kBlock);
    const std::string other(kBlock, value);
    io.write(other.data(), static_cast<std::streamsize>(other.size()));
  }
  // A file of `blocks` blocks, every one cached (a cache of 8): their
  // buffers, block by block.
  std::vector<const TBuffer*> CachedFile(uint32_t blocks) {
    MakeFile(blocks, 8);
    std::vector<const TBuffer*> buffers;
    for (uint32_t n = 1; n <= blocks; ++n) {
      TBuffer* b = Get(n);
      buffers.push_back(b);
      file_->ReleaseBuffer(b);
    }
    return buffers;
  }
  void Dirty(uint32_t n, uint8_t value) {
    TBuffer* b = Get(n);
    std::memset(b->DataPtr(), value, kBlock);
    b->MarkDirty();
    file_->ReleaseBuffer(b);
  }

  TTestCacheHost host_;
  std::unique_ptr<TTestBlockFile> file_;
  rtl::test_support::ScratchFolder scratch_;
  const std::string dir_ = scratch_.Path();
};

TEST_F(BufferedFileTest, AppendsWithoutReadingAndBlockZeroIsCorrupt) {
  MakeFile(3, 8);
  uint64_t before = file_->BytesRead;
  TBuffer* b = Get(4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->BlockNumber, 4u);
  EXPECT_EQ(b->DataPtr()[0], 0);
  EXPECT_EQ(file_->GetBlockCount(), 4u);
  EXPECT_EQ(file_->BytesRead, before);
  file_->ReleaseBuffer(b);
  TBuffer* none = nullptr;
  try {
    file_->GetBuffer(nullptr, 0, 0, false, TReadDirection::None, none);
    FAIL();
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 8962);
  }
}

TEST_F(BufferedFileTest, DirtyBlocksAreWrittenInRunsOfConsecutiveNumbers) {
  MakeFile(10, 16);
  for (uint32_t b : {9u, 5u, 6u}) Dirty(b, static_cast<uint8_t>(0xA0 + b));
  uint32_t runs = file_->WriteRuns;
  EXPECT_TRUE(file_->FlushBuffers(false));
  EXPECT_EQ(file_->WriteRuns - runs, 2u);
  for (uint32_t b = 1; b <= 10; ++b) {
    uint8_t expected = (b == 5 || b == 6 || b == 9) ? 0xA0 + b : b;
    EXPECT_EQ(DiskBlockByte(b), expected) << b;
  }
  EXPECT_FALSE(file_->FlushBuffers(false));
}

// Blocks dirtied in any order (ascending, reversed as slots reused from a
// free list are, or mixed) are written in block order: consecutive ones in
// one run, each at its own place.
TEST_F(BufferedFileTest, DirtyBlocksInAnyOrderAreWrittenInBlockOrder) {
  const struct {
    std::vector<uint32_t> order;
    uint32_t runs;
  } cases[] = {{{2, 3, 4, 5, 6, 7, 8}, 1},
               {{8, 7, 6, 5, 4, 3, 2}, 1},
               {{5, 2, 8, 3, 7, 4, 6}, 1},
               {{9, 7, 3, 2}, 3},
               {{3, 9, 2, 7}, 3},
               {{6}, 1}};
  for (const auto& c : cases) {
    MakeFile(10, 16);
    for (uint32_t b : c.order) Dirty(b, static_cast<uint8_t>(0xB0 + b));
    const uint32_t runs = file_->WriteRuns;
    EXPECT_TRUE(file_->FlushBuffers(false));
    EXPECT_EQ(file_->WriteRuns - runs, c.runs) << c.order.front();
    EXPECT_FALSE(file_->HasDirtyBlocks());
    for (uint32_t b = 1; b <= 10; ++b) {
      const bool dirtied = std::find(c.order.begin(), c.order.end(), b) != c.order.end();
      EXPECT_EQ(DiskBlockByte(b), dirtied ? 0xB0 + b : b) << c.order.front() << " block " << b;
    }
    file_.reset();
    EngineFiles().Clear();
  }
}

// A flush that fails part-way, at a block's write or at a block's disk form,
// leaves the runs written before it clean and every other block dirty and on
// the dirty list, so the next flush writes exactly those.
TEST_F(BufferedFileTest, AFlushFailingPartWayKeepsEveryBlockNotWrittenDirty) {
  using TBlocks = std::vector<uint32_t>;
  const struct {
    os::TWriteFault fault;
    uint32_t failing_save;
    TBlocks left;
  } cases[] = {
      {{.Kind = os::TWriteFaultKind::FailIO, .AtWrite = 1}, 0, {2, 3, 6, 7, 9}},
      {{.Kind = os::TWriteFaultKind::FailIO, .AtWrite = 2}, 0, {6, 7, 9}},
      {{.Kind = os::TWriteFaultKind::FailNoSpace, .AtWrite = 3}, 0, {9}},
      {{}, 7, {6, 7, 9}},
      {{}, 2, {2, 3, 6, 7, 9}},
  };
  for (const auto& c : cases) {
    // Every dirty block goes out, or (an eviction's flush) all but a pinned one.
    for (const bool all : {true, false}) {
      MakeFile(10, 16);
      for (uint32_t b : {9u, 6u, 2u, 7u, 3u}) Dirty(b, static_cast<uint8_t>(0xB0 + b));
      TBuffer* pinned = nullptr;
      if (!all) {
        pinned = Get(5);
        std::memset(pinned->DataPtr(), 0xB5, kBlock);
        pinned->MarkDirty();
      }
      file_->FailingSave = c.failing_save;
      os::SetWriteFault(c.fault);
      EXPECT_THROW(file_->FlushBuffers(!all), ETarnEngineError) << c.left.size();
      os::SetWriteFault({});
      file_->FailingSave = 0;
      TBlocks left = c.left;
      if (!all) left.insert(std::upper_bound(left.begin(), left.end(), 5u), 5u);
      EXPECT_EQ(file_->DirtyBlocks(), left) << all;
      for (uint32_t b : {2u, 3u, 6u, 7u, 9u}) {
        const bool written = std::find(c.left.begin(), c.left.end(), b) == c.left.end();
        EXPECT_EQ(DiskBlockByte(b), written ? 0xB0 + b : b) << b;
      }
      if (pinned) file_->ReleaseBuffer(pinned);
      EXPECT_TRUE(file_->FlushBuffers(false));
      EXPECT_FALSE(file_->HasDirtyBlocks());
      for (uint32_t b = 1; b <= 10; ++b) {
        const bool dirtied = b == 2 || b == 3 || b == 6 || b == 7 || b == 9 || (b == 5 && !all);
        EXPECT_EQ(DiskBlockByte(b), dirtied ? 0xB0 + b : b) << b;
      }
      file_.reset();
      EngineFiles().Clear();
    }
  }
}

// The dirty list holds exactly the cached dirty blocks, once each, through
// marks, clean marks, an undone change, a write-back, an eviction and a drop
// of the cache (a buffer held through the drop is no longer the cache's).
TEST_F(BufferedFileTest, TheDirtyListHoldsExactlyTheCachedDirtyBlocks) {
  MakeFile(10, 4);
  using TBlocks = std::vector<uint32_t>;
  for (uint32_t b : {7u, 3u, 5u, 3u}) Dirty(b, 0xA0);
  EXPECT_EQ(file_->DirtyBlocks(), (TBlocks{3, 5, 7}));
  EXPECT_EQ(file_->DirtyCount(), 3u);
  TBuffer* five = Get(5);
  five->MarkClean();
  file_->ReleaseBuffer(five);
  EXPECT_EQ(file_->DirtyBlocks(), (TBlocks{3, 7}));
  file_->BeginChange();
  Dirty(2, 0xB0);
  Dirty(11, 0xB1);  // appended
  Dirty(3, 0xB3);
  EXPECT_EQ(file_->DirtyBlocks(), (TBlocks{2, 3, 7, 11}));
  file_->UndoChange();
  EXPECT_EQ(file_->DirtyBlocks(), (TBlocks{3, 7}));
  EXPECT_TRUE(file_->FlushBuffers(false));
  EXPECT_TRUE(file_->DirtyBlocks().empty());
  EXPECT_FALSE(file_->HasDirtyBlocks());
  EXPECT_EQ(DiskBlockByte(3), 0xA0);
  EXPECT_EQ(DiskBlockByte(5), 5);  // marked clean before the write-back
  // A full cache of dirty blocks: the next miss writes them all back.
  for (uint32_t b = 1; b <= 4; ++b) Dirty(b, 0xC0);
  EXPECT_EQ(file_->DirtyCount(), 4u);
  file_->ReleaseBuffer(Get(9));
  EXPECT_FALSE(file_->HasDirtyBlocks());
  for (uint32_t b = 1; b <= 4; ++b) EXPECT_EQ(DiskBlockByte(b), 0xC0) << b;
  Dirty(6, 0xD0);
  TBuffer* held = Get(8);
  held->MarkDirty();
  file_->FreeAllBuffers();
  EXPECT_FALSE(file_->HasDirtyBlocks());
  held->MarkClean();
  held->MarkDirty();
  file_->ReleaseBuffer(held);
  EXPECT_FALSE(file_->HasDirtyBlocks());
  Dirty(4, 0xE0);
  EXPECT_EQ(file_->DirtyBlocks(), (TBlocks{4}));
  EXPECT_TRUE(file_->FlushBuffers(false));
  EXPECT_EQ(DiskBlockByte(4), 0xE0);
  EXPECT_EQ(DiskBlockByte(6), 6);
  EXPECT_EQ(DiskBlockByte(8), 8);
}

// A run longer than one write may carry is written in parts (a run of
// 2^31 bytes or more once looped for ever; here the limit is lowered).
TEST_F(BufferedFileTest, LongRunsAreWrittenInPartsOfTheWriteLimit) {
  const struct {
    int64_t limit;
    uint32_t runs;
  } cases[] = {{3 * kBlock, 3}, {3 * kBlock + 5, 3}, {kBlock, 7}, {kBlock - 1, 7}, {INT32_MAX, 1}};
  for (const auto& c : cases) {
    MakeFile(10, 16);
    file_->MaxWriteRunBytes = c.limit;
    for (uint32_t b = 2; b <= 8; ++b) Dirty(b, static_cast<uint8_t>(0xB0 + b));
    uint32_t runs = file_->WriteRuns;
    EXPECT_TRUE(file_->FlushBuffers(false));
    EXPECT_EQ(file_->WriteRuns - runs, c.runs) << c.limit;
    for (uint32_t b = 1; b <= 10; ++b)
      EXPECT_EQ(DiskBlockByte(b), (b >= 2 && b <= 8) ? 0xB0 + b : b) << c.limit << " block " << b;
    file_.reset();
    EngineFiles().Clear();
  }
}

TEST_F(BufferedFileTest, FullCacheOutsideTransactionWritesBackAndReusesLeastRecent) {
  MakeFile(6, 4);
  for (uint32_t b = 1; b <= 4; ++b) Dirty(b, 0xE0);
  TBuffer* five = Get(5);
  EXPECT_EQ(five->DataPtr()[0], 5);
  file_->ReleaseBuffer(five);
  EXPECT_EQ(file_->CacheCapacity(), 4u);
  EXPECT_EQ(file_->BufferCount(), 4u);
  for (uint32_t b = 1; b <= 4; ++b) EXPECT_EQ(DiskBlockByte(b), 0xE0) << b;
  EXPECT_FALSE(file_->IsCached(1));  // the least recent was reused
}

// Dirty buffers passed over inside a transaction keep their recency: once
// written back they are reused in least-recently-used order again.
TEST_F(BufferedFileTest, DirtyBuffersPassedOverKeepTheirPlaceInTheEvictionOrder) {
  MakeFile(10, 4);
  file_->FreeAllBuffers();
  host_.in_transaction = true;
  Dirty(1, 0xA1);
  Dirty(2, 0xA2);
  file_->ReleaseBuffer(Get(3));
  file_->ReleaseBuffer(Get(4));
  file_->ReleaseBuffer(Get(1));  // 1 is now more recent than 2, 3 and 4
  file_->ReleaseBuffer(Get(5));  // 2 dirty, 3 is the least recent clean one
  EXPECT_FALSE(file_->IsCached(3));
  host_.in_transaction = false;
  EXPECT_TRUE(file_->FlushBuffers(false));
  const uint32_t expected_victims[] = {2, 4, 1, 5};
  for (uint32_t i = 0; i < 4; ++i) {
    file_->ReleaseBuffer(Get(6 + i));
    EXPECT_FALSE(file_->IsCached(expected_victims[i])) << i;
    EXPECT_EQ(file_->BufferCount(), 4u);
  }
  EXPECT_EQ(DiskBlockByte(1), 0xA1);
  EXPECT_EQ(DiskBlockByte(2), 0xA2);
}

// Blocks that guide lookups (a tree's interior pages) are kept ahead of the
// others only while they fill at most three quarters of the cache: guides no
// lookup uses any more (another tree's, met once each between its leaves)
// give way, so that the leaves in use keep the rest of the cache.
TEST_F(BufferedFileTest, GuidesBeyondThreeQuartersOfTheCacheGiveWayToTheLeavesInUse) {
  MakeFile(64, 16);
  file_->FirstGuide = 1;
  file_->LastGuide = 32;
  // Descents of another tree: a guide, then a leaf under it, each new.
  for (uint32_t i = 0; i < 32; ++i) {
    file_->ReleaseBuffer(Get(1 + i));
    file_->ReleaseBuffer(Get(33 + i));
  }
  // Look-ups cycling over three leaves: once the guides are down to their
  // share, the three stay cached and nothing more is read.
  const uint32_t leaves[] = {60, 61, 62};
  for (int round = 0; round < 16; ++round)
    for (uint32_t n : leaves) file_->ReleaseBuffer(Get(n));
  const uint32_t runs = file_->RunsRead;
  for (int round = 0; round < 16; ++round)
    for (uint32_t n : leaves) ReadAndCheck(n, TReadDirection::None);
  EXPECT_EQ(file_->RunsRead, runs);
  EXPECT_EQ(file_->BufferCount(), 16u);
}

TEST_F(BufferedFileTest, InsideTransactionNothingReachesTheFileAndRollbackLeavesItUnchanged) {
  MakeFile(6, 4);
  std::string before = DiskBytes();
  host_.in_transaction = true;
  for (uint32_t b = 1; b <= 6; ++b) Dirty(b, 0xCC);
  for (uint32_t b = 7; b <= 20; ++b) Dirty(b, 0xDD);  // appended blocks
  EXPECT_GT(file_->CacheCapacity(), 4u);
  EXPECT_EQ(file_->BufferCount(), 20u);
  EXPECT_FALSE(file_->FlushBuffers(false));
  file_->TrimCache();
  EXPECT_EQ(DiskBytes(), before);
  // Rollback: drop the cached blocks and re-read the header.
  file_->FreeAllBuffers();
  file_->ReadHeader();
  host_.in_transaction = false;
  EXPECT_EQ(DiskBytes(), before);
  EXPECT_EQ(file_->GetBlockCount(), 6u);
  EXPECT_EQ(Get(3)->DataPtr()[0], 3);
}

TEST_F(BufferedFileTest, ForwardReadAheadIsCutAtTheEndOfTheFile) {
  MakeFile(10, 16);
  file_->SetReadAhead(6);
  TBuffer* b = Get(8, true, TReadDirection::Forward);
  EXPECT_EQ(b->DataPtr()[0], 8);
  file_->ReleaseBuffer(b);
  EXPECT_EQ(file_->BytesRead, 3u * kBlock);
  for (uint32_t n = 8; n <= 10; ++n) EXPECT_TRUE(file_->IsCached(n));
  EXPECT_EQ(file_->MostRecentBuffer()->BlockNumber, 8u);
  b = Get(5, true, TReadDirection::Backward);  // backward run 1..5 capped by the read-ahead of 6
  EXPECT_EQ(b->DataPtr()[0], 5);
  file_->ReleaseBuffer(b);
  for (uint32_t n = 1; n <= 5; ++n) EXPECT_TRUE(file_->IsCached(n));
}

// A run carries at most 256 KB however far the cursor would read ahead.
TEST_F(BufferedFileTest, ReadAheadRunsStopAtTheirMostBytes) {
  constexpr uint32_t kRunBlocks = 256 * 1024 / kBlock;
  MakeFile(kRunBlocks + 100, 2 * kRunBlocks + 400);
  file_->SetReadAhead(kRunBlocks + 100);
  file_->ReleaseBuffer(Get(1, true, TReadDirection::Forward));
  EXPECT_EQ(file_->BytesRead, uint64_t{kRunBlocks} * kBlock);
  EXPECT_TRUE(file_->IsCached(kRunBlocks));
  EXPECT_FALSE(file_->IsCached(kRunBlocks + 1));
}

TEST_F(BufferedFileTest, ReadRunInsideATransactionWithEveryBufferDirtyYieldsTheBlock) {
  MakeFile(20, 4);
  std::string before = DiskBytes();
  host_.in_transaction = true;
  for (uint32_t b = 1; b <= 4; ++b) Dirty(b, 0xCC);
  file_->SetReadAhead(4);
  TBuffer* b = Get(10, true, TReadDirection::Forward);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->BlockNumber, 10u);
  EXPECT_EQ(b->DataPtr()[0], 10);
  file_->ReleaseBuffer(b);
  // The run is capped at the file's longest read-ahead (half the cache: 2).
  EXPECT_TRUE(file_->IsCached(11));
  EXPECT_FALSE(file_->IsCached(12));
  EXPECT_EQ(file_->MostRecentBuffer()->BlockNumber, 10u);
  EXPECT_EQ(file_->BufferCount(), 6u);
  EXPECT_EQ(DiskBytes(), before);
}

TEST_F(BufferedFileTest, DirtyBufferInsideAReadRunKeepsItsContents) {
  MakeFile(6, 16);
  Dirty(3, 0x77);
  TBuffer* two = Get(2);
  file_->ReleaseBuffer(two);
  // Another writer changes blocks 2 and 3 on disk.
  {
    std::fstream out(dir_ + "t.blk", std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(TTestBlockFile::kHeaderSize + kBlock);
    std::string other(2 * kBlock, '\x55');
    out.write(other.data(), static_cast<std::streamsize>(other.size()));
  }
  file_->FreeAllBuffers();
  Dirty(3, 0x77);
  two = Get(2);
  file_->ReleaseBuffer(two);
  file_->SetReadAhead(4);
  // Block 1 is not cached: a forward run 1..4 refreshes the clean block 2 and
  // leaves the dirty block 3 alone.
  TBuffer* one = Get(1, true, TReadDirection::Forward);
  file_->ReleaseBuffer(one);
  EXPECT_EQ(Get(2)->DataPtr()[0], 0x55);
  EXPECT_EQ(Get(3)->DataPtr()[0], 0x77);
}

// Blocks that came in with a run read for another block count as used by
// that load: read once, they leave in the order they came (a walk's records
// read after a backward run: none is moved up by its one read); read again,
// a block counts as used by that second read.  Each reused buffer holds its
// new block's bytes.
TEST_F(BufferedFileTest, BlocksReadAheadAndReadOnceLeaveInTheOrderTheyCame) {
  MakeFile(32, 8);
  ReadAndCheck(20, TReadDirection::None);
  file_->SetReadAhead(4);
  // Run 9..12 backward: 9, 10 and 11 come in for 12.
  ReadAndCheck(12, TReadDirection::Backward);
  for (uint32_t n = 9; n <= 12; ++n) EXPECT_TRUE(file_->IsCached(n)) << n;
  for (uint32_t n = 9; n <= 11; ++n) ReadAndCheck(n, TReadDirection::Forward);
  ReadAndCheck(10, TReadDirection::Forward);
  ReadAndCheck(20, TReadDirection::None);
  for (uint32_t n = 1; n <= 3; ++n) ReadAndCheck(n, TReadDirection::None);
  ASSERT_EQ(file_->BufferCount(), 8u);
  // Least recently used first: 9 and 11 (their load), 12 (the block asked
  // for, loaded last), 10 (its second read), then 20.
  const uint32_t misses[] = {30, 31, 29, 28, 27};
  const uint32_t victims[] = {9, 11, 12, 10, 20};
  for (int i = 0; i < 5; ++i) {
    ReadAndCheck(misses[i], TReadDirection::None);
    EXPECT_FALSE(file_->IsCached(victims[i])) << i;
    for (int later = i + 1; later < 5; ++later) EXPECT_TRUE(file_->IsCached(victims[later])) << i << " " << later;
  }
  EXPECT_EQ(file_->BufferCount(), 8u);
  // A block read ahead keeps its load's stamp through its first read, but a
  // fetch (which may change it) stamps it anew and counts as its use.
  file_->SetReadAhead(3);
  ReadAndCheck(26, TReadDirection::Backward);  // 24 and 25 come in for 26
  const uint64_t loaded24 = file_->UseStamp(24);
  const uint64_t loaded25 = file_->UseStamp(25);
  ASSERT_NE(loaded24, 0u);
  ReadAndCheck(25, TReadDirection::Forward);
  EXPECT_EQ(file_->UseStamp(25), loaded25);
  file_->ReleaseBuffer(Get(24));
  EXPECT_GT(file_->UseStamp(24), loaded25);
  // Five misses take 30, 31, 29, 28 and 27; the sixth takes 25, not 24.
  for (uint32_t n = 13; n <= 18; ++n) ReadAndCheck(n, TReadDirection::None);
  EXPECT_FALSE(file_->IsCached(25));
  EXPECT_TRUE(file_->IsCached(24));
  EXPECT_TRUE(file_->IsCached(26));
}

// A forward scan through a full cache: its first run is cached like any
// other; the runs that continue it are read through, so the cache keeps what
// it held, and the cached blocks the scan meets keep their place in the
// eviction order.
TEST_F(BufferedFileTest, AScanThroughAFullCacheReadsThroughAndLeavesTheCacheAsItWas) {
  MakeFile(24, 8);
  file_->SetReadAhead(4);
  for (uint32_t n = 17; n <= 24; ++n) ReadAndCheck(n, TReadDirection::None);
  ASSERT_EQ(file_->BufferCount(), 8u);
  const uint32_t runs = file_->RunsRead;
  // Runs 1..4 (cached, in place of 17..20), then 5..8 up to 17..20 read
  // through; 21..24 are hits.
  for (uint32_t n = 1; n <= 24; ++n) ReadAndCheck(n, TReadDirection::Forward);
  EXPECT_EQ(file_->RunsRead - runs, 5u);
  EXPECT_EQ(file_->BufferCount(), 8u);
  for (uint32_t n = 1; n <= 24; ++n) EXPECT_EQ(file_->IsCached(n), n <= 4 || n >= 21) << n;
  EXPECT_TRUE(file_->InReadThroughWindow(17) && file_->InReadThroughWindow(20));
  EXPECT_FALSE(file_->InReadThroughWindow(16));
  // 21 is still the least recently used (the scan's hits were no uses).
  ReadAndCheck(10, TReadDirection::None);
  EXPECT_FALSE(file_->IsCached(21));
  EXPECT_TRUE(file_->IsCached(1) && file_->IsCached(10) && file_->IsCached(22));
}

// A scan that reads through a full cache and changes what it reads (an
// UPDATE's walk): each block it fetches to change is made from the window,
// not read from the file again, holds the file's bytes, and its change
// reaches the file.  Once the file changed under a dropped cache, the block
// is read from the file again.
TEST_F(BufferedFileTest, ABlockTheScanReadThroughIsFetchedFromTheWindowToBeChanged) {
  MakeFile(24, 8);
  file_->SetReadAhead(4);
  for (uint32_t n = 17; n <= 24; ++n) ReadAndCheck(n, TReadDirection::None);
  // Run 1..4 is cached; 5..8 is read through.
  for (uint32_t n = 1; n <= 5; ++n) ReadAndCheck(n, TReadDirection::Forward);
  ASSERT_TRUE(file_->InReadThroughWindow(5) && file_->InReadThroughWindow(8));
  const uint32_t runs = file_->RunsRead;
  for (uint32_t n = 5; n <= 8; ++n) {
    if (n > 5) ReadAndCheck(n, TReadDirection::Forward);
    TBuffer* b = Get(n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BlockNumber, n);
    EXPECT_FALSE(b->IsDirty());
    EXPECT_EQ(b->DataPtr()[0], n);
    EXPECT_EQ(b->DataPtr()[kBlock - 1], n);
    b->DataPtr()[0] = static_cast<uint8_t>(0x80 + n);
    b->MarkDirty();
    file_->ReleaseBuffer(b);
  }
  EXPECT_EQ(file_->RunsRead, runs);
  file_->FlushBuffers(false);
  for (uint32_t n = 5; n <= 8; ++n) EXPECT_EQ(DiskBlockByte(n), 0x80 + n) << n;
  // The scan goes on into 9..12; another writer changes block 11 and the
  // cache is dropped, as a change found at a lock drops it.
  ReadAndCheck(9, TReadDirection::Forward);
  ASSERT_TRUE(file_->InReadThroughWindow(11));
  OverwriteOnDisk(11, '\x55');
  file_->FreeAllBuffers();
  TBuffer* b = Get(11);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->DataPtr()[0], 0x55);
  file_->ReleaseBuffer(b);
}

// A dirty block answers before the read-through window; the window goes when
// a buffer of one of its blocks leaves the cache (the block may have been
// written back since the window was read) and when the cache is dropped.
TEST_F(BufferedFileTest, TheReadThroughWindowNeverAnswersOverADirtyBlock) {
  MakeFile(24, 8);
  file_->SetReadAhead(4);
  for (uint32_t n = 18; n <= 24; ++n) ReadAndCheck(n, TReadDirection::None);
  Dirty(6, 0x66);
  uint8_t out[kBlock];
  for (uint32_t n = 1; n <= 8; ++n) {
    ASSERT_TRUE(file_->ReadBlock(nullptr, 0, n, TReadDirection::Forward, out, kBlock));
    EXPECT_EQ(out[0], n == 6 ? 0x66 : n) << n;
  }
  ASSERT_TRUE(file_->InReadThroughWindow(7));
  // Block 6 is written back, then evicted (22, 23, 24 and 6 are the least recent).
  file_->FlushBuffers(false);
  for (uint32_t n = 13; n <= 16; ++n) ReadAndCheck(n, TReadDirection::None);
  EXPECT_FALSE(file_->IsCached(6));
  EXPECT_FALSE(file_->InReadThroughWindow(7));
  ASSERT_TRUE(file_->ReadBlock(nullptr, 0, 6, TReadDirection::None, out, kBlock));
  EXPECT_EQ(out[0], 0x66);
  // The scan goes on through 9..12; another writer changes block 10 and the
  // cache is dropped, as a change found at a lock drops it.
  ReadAndCheck(9, TReadDirection::Forward);
  ASSERT_TRUE(file_->InReadThroughWindow(10));
  OverwriteOnDisk(10, '\x55');
  file_->FreeAllBuffers();
  ASSERT_TRUE(file_->ReadBlock(nullptr, 0, 10, TReadDirection::Forward, out, kBlock));
  EXPECT_EQ(out[0], 0x55);
}

// The window answers for the clean cached blocks it holds, but not once one
// of its blocks is marked dirty, nor when one was dirty as it was read (the
// window holds the file's older bytes of that block, which a write-back then
// replaces on disk while the block stays cached).
TEST_F(BufferedFileTest, TheReadThroughWindowAnswersOnlyWhileNoneOfItsBlocksIsDirty) {
  MakeFile(24, 8);
  file_->SetReadAhead(4);
  Dirty(14, 0xE1);
  for (uint32_t n = 19; n <= 22; ++n) ReadAndCheck(n, TReadDirection::None);
  for (uint32_t n = 1; n <= 4; ++n) ReadAndCheck(n, TReadDirection::Forward);
  ReadAndCheck(6, TReadDirection::None);
  ReadAndCheck(10, TReadDirection::None);
  ASSERT_EQ(file_->BufferCount(), 8u);
  ASSERT_TRUE(file_->IsCached(6) && file_->IsCached(10) && file_->IsCached(14));
  uint8_t out[kBlock];
  auto first_byte = [&](uint32_t n) {
    EXPECT_TRUE(file_->ReadBlock(nullptr, 0, n, TReadDirection::Forward, out, kBlock)) << n;
    return out[0];
  };
  // Window 5..8 holds the clean cached block 6.
  for (uint32_t n = 5; n <= 8; ++n) EXPECT_EQ(first_byte(n), n) << n;
  ASSERT_TRUE(file_->InReadThroughWindow(5));
  struct TCase {
    uint32_t Block;
    uint8_t Value;
  };
  // Marked dirty after the window was read: one read in for it (7), one
  // cached already (6).
  for (const TCase& c : {TCase{7, 0x77}, TCase{6, 0x96}}) {
    Dirty(c.Block, c.Value);
    EXPECT_EQ(first_byte(c.Block), c.Value) << c.Block;
  }
  // Window 9..12: the dirty blocks lie outside it.
  for (uint32_t n = 9; n <= 12; ++n) EXPECT_EQ(first_byte(n), n) << n;
  // Window 13..16 is read while 14 is dirty; 14 is then written back.
  EXPECT_EQ(first_byte(13), 13);
  ASSERT_TRUE(file_->InReadThroughWindow(15));
  file_->FlushBuffers(false);
  ASSERT_TRUE(file_->IsCached(14));
  EXPECT_EQ(first_byte(14), 0xE1);
  EXPECT_EQ(first_byte(15), 15);
  for (const TCase& c : {TCase{6, 0x96}, TCase{7, 0x77}}) EXPECT_EQ(first_byte(c.Block), c.Value) << c.Block;
}

TEST_F(BufferedFileTest, CloseDropsDirtyBuffersUnwritten) {
  MakeFile(3, 8);
  std::string before = DiskBytes();
  Dirty(2, 0x99);
  file_->Close();
  EXPECT_EQ(DiskBytes(), before);
  EXPECT_EQ(file_->BufferCount(), 0u);
}

// A cursor descending an index holds a page while a miss finds the table
// changed and every block is dropped: the page it holds stays readable until
// it lets go, and is gone from the cache.
TEST_F(BufferedFileTest, APinnedBufferOutlivesDroppingEveryBlock) {
  MakeFile(3, 8);
  TBuffer* held = Get(2);
  file_->FreeAllBuffers();
  EXPECT_EQ(file_->BufferCount(), 0u);
  EXPECT_FALSE(file_->IsCached(2));
  EXPECT_EQ(held->DataPtr()[0], 2);
  file_->ReleaseBuffer(held);
  TBuffer* again = Get(2);
  EXPECT_EQ(again->DataPtr()[0], 2);
  file_->ReleaseBuffer(again);
  file_->FreeAllBuffers();
  EXPECT_EQ(file_->BufferCount(), 0u);
}

TEST_F(BufferedFileTest, MissAsksTheCursorForChangesUnlessStrict) {
  MakeFile(4, 8);
  TTestCursor cursor;
  cursor.report_change = true;
  TBuffer* b = reinterpret_cast<TBuffer*>(1);
  EXPECT_FALSE(file_->GetBuffer(&cursor, 0, 2, false, TReadDirection::None, b));
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(cursor.calls, 1);
  host_.strict = true;
  EXPECT_TRUE(file_->GetBuffer(&cursor, 0, 2, false, TReadDirection::None, b));
  EXPECT_EQ(cursor.calls, 1);
  file_->ReleaseBuffer(b);
  host_.strict = false;
  // A hit asks nothing.
  EXPECT_TRUE(file_->GetBuffer(&cursor, 0, 2, false, TReadDirection::None, b));
  EXPECT_EQ(cursor.calls, 1);
  file_->ReleaseBuffer(b);
}

// A copying read gives the block's bytes on a miss and on a hit, leaves no
// pin behind, counts as a use for eviction, and copies nothing when the
// cursor finds the table changed.
TEST_F(BufferedFileTest, ReadBlockCopiesWithoutLeavingAPin) {
  MakeFile(6, 4);
  TTestCursor cursor;
  uint8_t out[kBlock + 4];
  for (uint32_t n : {1u, 2u, 3u, 4u, 1u}) {  // four misses, then a hit on 1
    std::memset(out, 0xAA, sizeof out);
    ASSERT_TRUE(file_->ReadBlock(&cursor, 0, n, TReadDirection::None, out, sizeof out));
    EXPECT_EQ(out[0], n);
    EXPECT_EQ(out[kBlock - 1], n);
    EXPECT_EQ(out[kBlock], 0xAA) << "copies at most the block";
  }
  EXPECT_EQ(cursor.calls, 4);
  for (uint32_t n = 1; n <= 4; ++n) {
    TBuffer* b = Get(n);
    EXPECT_EQ(b->UseCount, 1u) << n;
    file_->ReleaseBuffer(b);
  }
  // Uses by Get above: 1..4 in order; read 2 and 1 again, so 3 is the least recent.
  ASSERT_TRUE(file_->ReadBlock(nullptr, 0, 2, TReadDirection::None, out, kBlock));
  ASSERT_TRUE(file_->ReadBlock(nullptr, 0, 1, TReadDirection::None, out, kBlock));
  ASSERT_TRUE(file_->ReadBlock(nullptr, 0, 5, TReadDirection::None, out, kBlock));
  EXPECT_EQ(out[0], 5);
  EXPECT_FALSE(file_->IsCached(3));
  EXPECT_TRUE(file_->IsCached(1) && file_->IsCached(2) && file_->IsCached(4));
  cursor.report_change = true;
  std::memset(out, 0xAA, sizeof out);
  EXPECT_FALSE(file_->ReadBlock(&cursor, 0, 6, TReadDirection::None, out, kBlock));
  EXPECT_EQ(out[0], 0xAA);
}

// A buffer made with room keeps its data in its own allocation until they
// outgrow it; then they move, whole, to memory of their own.
TEST_F(BufferedFileTest, BufferDataLiveWithTheBufferUntilTheyOutgrowIt) {
  MakeFile(1, 4);
  std::unique_ptr<TBuffer> b = file_->CreateBuffer();
  const auto* object = reinterpret_cast<const uint8_t*>(b.get());
  EXPECT_EQ(b->DataPtr(), object + TBuffer::kRoomOffset);
  EXPECT_EQ(b->DataPtr(), b->InlineData());
  ASSERT_EQ(b->Size, kBlock);
  EXPECT_EQ(b->InlineBytes(), kBlock);
  for (uint32_t i = 0; i < kBlock; ++i) EXPECT_EQ(b->DataPtr()[i], 0) << i;
  std::memset(b->DataPtr(), 0x5C, kBlock);
  b->SetSize(kBlock * 4);
  EXPECT_EQ(b->Allocated, kBlock * 4);
  EXPECT_NE(b->DataPtr(), b->InlineData());
  EXPECT_EQ(b->InlineBytes(), 0u);  // a cache hit copies through Data then
  for (uint32_t i = 0; i < kBlock * 4; ++i) EXPECT_EQ(b->DataPtr()[i], i < kBlock ? 0x5C : 0) << i;
}

// A hit copies from where the data are: a cached buffer whose data outgrew
// its room is read through its new memory, also after the cache is set up
// again while it is cached.
TEST_F(BufferedFileTest, ReadBlockFollowsDataThatLeftTheRoom) {
  MakeFile(3, 4);
  TBuffer* b = Get(2);
  b->SetSize(kBlock * 2);
  std::memset(b->DataPtr(), 0x6B, kBlock * 2);
  file_->ReleaseBuffer(b);
  for (int round = 0; round < 2; ++round) {
    uint8_t out[kBlock * 2] = {};
    ASSERT_TRUE(file_->ReadBlock(nullptr, 0, 2, TReadDirection::None, out, kBlock));
    EXPECT_EQ(out[0], 0x6B) << round;
    EXPECT_EQ(out[kBlock - 1], 0x6B) << round;
    ASSERT_TRUE(file_->ReadBlock(nullptr, 0, 2, TReadDirection::None, out, sizeof out));
    EXPECT_EQ(out[kBlock * 2 - 1], 0x6B) << round;
    file_->InitCache();
  }
  uint8_t out[kBlock] = {};
  ASSERT_TRUE(file_->ReadBlock(nullptr, 0, 3, TReadDirection::None, out, kBlock));
  EXPECT_EQ(out[0], 3);
}

TEST_F(BufferedFileTest, UndoChangeRestoresBlocksFlagsAndCounters) {
  MakeFile(4, 4);
  Dirty(1, 0x11);  // dirty before the change
  TBuffer* two = Get(2);
  file_->ReleaseBuffer(two);  // clean, cached
  uint32_t changes = file_->GetChangeCount();
  file_->BeginChange();
  for (uint32_t b : {1u, 2u}) Dirty(b, 0xEE);
  for (uint32_t b = 5; b <= 8; ++b) Dirty(b, 0xAB);  // appended; the cache must grow
  file_->MarkHeaderChanged();
  EXPECT_FALSE(file_->FlushBuffers(false));  // nothing half-written goes out
  file_->UndoChange();
  EXPECT_EQ(file_->GetBlockCount(), 4u);
  EXPECT_EQ(file_->GetChangeCount(), changes);
  EXPECT_FALSE(file_->IsCached(5));
  TBuffer* one = Get(1);
  EXPECT_EQ(one->DataPtr()[0], 0x11);
  EXPECT_TRUE(one->IsDirty());
  file_->ReleaseBuffer(one);
  two = Get(2);
  EXPECT_EQ(two->DataPtr()[0], 2);
  EXPECT_FALSE(two->IsDirty());
  file_->ReleaseBuffer(two);
  EXPECT_TRUE(file_->FlushBuffers(false));
  EXPECT_EQ(DiskBlockByte(1), 0x11);
  EXPECT_EQ(DiskBlockByte(2), 2);
  EXPECT_EQ(DiskBytes().size(), TTestBlockFile::kHeaderSize + 4 * kBlock);
}

// A block clean when the change first touched it is put back as the file
// holds it: read again on its next use, or at once in place while a holder
// still pins it (its address stays good).
TEST_F(BufferedFileTest, UndoPutsCleanBlocksBackAsTheFileHoldsThem) {
  MakeFile(6, 8);
  for (uint32_t n : {2u, 3u}) file_->ReleaseBuffer(Get(n));  // clean, cached
  file_->BeginChange();
  for (uint32_t n : {2u, 3u, 4u}) Dirty(n, 0xE0);
  TBuffer* held = Get(3);
  file_->UndoChange();
  EXPECT_EQ(held->BlockNumber, 3u);
  EXPECT_EQ(held->DataPtr()[0], 3);
  EXPECT_EQ(held->DataPtr()[kBlock - 1], 3);
  EXPECT_FALSE(held->IsDirty());
  file_->ReleaseBuffer(held);
  for (uint32_t n : {2u, 3u, 4u}) {
    TBuffer* b = Get(n);
    EXPECT_EQ(b->DataPtr()[0], n) << n;
    EXPECT_FALSE(b->IsDirty()) << n;
    file_->ReleaseBuffer(b);
  }
  EXPECT_FALSE(file_->FlushBuffers(false));
  for (uint32_t n = 1; n <= 6; ++n) EXPECT_EQ(DiskBlockByte(n), n) << n;
}

// A block the open change has journalled is fetched again without asking
// the journal, but only inside that change and only while its buffer holds
// that block: the next change journals it anew, and a buffer reused for
// another block (here by a read-ahead run) is journalled for that block.
TEST_F(BufferedFileTest, EachChangeJournalsTheBlocksItTouches) {
  MakeFile(8, 4);
  file_->SetReadAhead(2);
  file_->BeginChange();
  Dirty(1, 0xA1);
  file_->EndChange();
  file_->BeginChange();
  Dirty(1, 0xEE);
  for (uint32_t n : {2u, 3u, 4u}) file_->ReleaseBuffer(Get(n));  // clean, journalled
  // The run of 5 and 6 takes the buffers of 2 and 3.
  file_->ReleaseBuffer(Get(5, true, TReadDirection::Forward));
  ASSERT_TRUE(file_->IsCached(6));
  EXPECT_FALSE(file_->IsCached(2));
  Dirty(6, 0xEE);
  file_->UndoChange();
  TBuffer* one = Get(1);
  EXPECT_EQ(one->DataPtr()[0], 0xA1);
  EXPECT_TRUE(one->IsDirty());
  file_->ReleaseBuffer(one);
  TBuffer* six = Get(6);
  EXPECT_EQ(six->DataPtr()[0], 6);
  EXPECT_FALSE(six->IsDirty());
  file_->ReleaseBuffer(six);
}

TEST_F(BufferedFileTest, FullFlushWithADirtyPinnedBufferIsCorrupt) {
  MakeFile(2, 4);
  TBuffer* b = Get(1);
  b->MarkDirty();
  EXPECT_FALSE(file_->FlushBuffers(true));
  EXPECT_THROW(file_->FlushBuffers(false), ETarnEngineError);
  file_->ReleaseBuffer(b);
  EXPECT_TRUE(file_->FlushBuffers(false));
}

TEST_F(BufferedFileTest, TrimCacheShrinksBackAfterGrowth) {
  MakeFile(2, 4);
  host_.in_transaction = true;
  for (uint32_t b = 3; b <= 12; ++b) Dirty(b, 1);
  host_.in_transaction = false;
  file_->TrimCache();
  EXPECT_EQ(file_->BufferCount(), 4u);
  EXPECT_EQ(file_->CacheCapacity(), 4u);
  EXPECT_EQ(DiskBytes().size(), TTestBlockFile::kHeaderSize + 12 * kBlock);
}

TEST_F(BufferedFileTest, TableFullIsRaisedBeforeAnythingChanges) {
  MakeFile(2, 4);
  file_->SetMaxBlocks(2);
  TBuffer* b = nullptr;
  EXPECT_THROW(file_->GetBuffer(nullptr, 0, 3, false, TReadDirection::None, b), ETarnEngineError);
  EXPECT_EQ(file_->GetBlockCount(), 2u);
  EXPECT_FALSE(file_->IsCached(3));
}

// Blocks spread over several pages of the block index: every lookup finds the
// right block after reuses, frees and trims, and exactly the most recent
// distinct blocks stay cached.
TEST_F(BufferedFileTest, LookupsAcrossIndexPagesStayExactThroughReuseAndTrim) {
  MakeFile(3000, 8);
  const uint32_t order[] = {1, 1023, 1024, 1025, 2047, 2048, 2999, 3000, 5,
                            1024, 2048, 1500, 3000, 700, 1, 2500, 1023, 2049};
  std::vector<uint32_t> recent;
  for (uint32_t n : order) {
    TBuffer* b = Get(n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BlockNumber, n);
    EXPECT_EQ(b->DataPtr()[0], static_cast<uint8_t>(n)) << n;
    file_->ReleaseBuffer(b);
    std::erase(recent, n);
    recent.push_back(n);
    EXPECT_EQ(file_->MostRecentBuffer(), b);
  }
  EXPECT_EQ(file_->BufferCount(), 8u);
  const std::vector<uint32_t> kept(recent.end() - 8, recent.end());
  for (uint32_t n : order)
    EXPECT_EQ(file_->IsCached(n), std::find(kept.begin(), kept.end(), n) != kept.end()) << n;
  // Grown inside a transaction (the clean buffers reused first), then trimmed
  // back: written, and the least recent freed.
  host_.in_transaction = true;
  for (uint32_t n = 100; n < 112; ++n) Dirty(n, 0x11);
  EXPECT_EQ(file_->BufferCount(), 12u);
  host_.in_transaction = false;
  file_->TrimCache();
  EXPECT_EQ(file_->BufferCount(), 8u);
  for (uint32_t n = 104; n < 112; ++n) EXPECT_TRUE(file_->IsCached(n)) << n;
  for (uint32_t n : kept) EXPECT_FALSE(file_->IsCached(n)) << n;
  EXPECT_EQ(DiskBlockByte(100), 0x11);
  TBuffer* again = Get(2999);
  EXPECT_EQ(again->DataPtr()[0], static_cast<uint8_t>(2999));
  file_->ReleaseBuffer(again);
}

// A file emptied to be filled again keeps its unpinned buffers for the next
// blocks: an appended block comes cleared, a block read holds what the file
// holds, a block dirty when dropped is never written, and a pinned one lives
// on for its holder.
TEST_F(BufferedFileTest, KeptBuffersComeBackClearedOrAsTheFileHoldsThem) {
  const std::vector<const TBuffer*> before = CachedFile(6);
  Dirty(2, 0xEE);
  TBuffer* pinned = Get(3);
  file_->FreeAllBuffersKeepingSpares();
  EXPECT_EQ(file_->BufferCount(), 0u);
  for (uint32_t n = 1; n <= 6; ++n) EXPECT_FALSE(file_->IsCached(n)) << n;
  TBuffer* appended = Get(7);
  EXPECT_TRUE(std::all_of(appended->DataPtr(), appended->DataPtr() + kBlock, [](uint8_t x) { return x == 0; }));
  EXPECT_EQ(appended->BlockNumber, 7u);
  EXPECT_TRUE(std::find(before.begin(), before.end(), appended) != before.end());
  file_->ReleaseBuffer(appended);
  int reused = 1;
  for (uint32_t n = 1; n <= 6; ++n) {
    TBuffer* b = Get(n);
    EXPECT_EQ(b->BlockNumber, n);
    EXPECT_EQ(b->DataPtr()[0], n);
    EXPECT_EQ(b->DataPtr()[kBlock - 1], n);
    EXPECT_FALSE(b->IsDirty());
    if (std::find(before.begin(), before.end(), b) != before.end()) ++reused;
    file_->ReleaseBuffer(b);
  }
  // Every unpinned buffer came back; the one pinned at the drop did not
  // (still held, so no new buffer can take its place in memory).
  EXPECT_EQ(reused, 5);
  EXPECT_EQ(pinned->DataPtr()[0], 3);
  file_->ReleaseBuffer(pinned);
  EXPECT_EQ(file_->BufferCount(), 7u);
  file_->FlushBuffers(false);
  EXPECT_EQ(DiskBlockByte(2), 2);
  for (uint32_t n = 1; n <= 7; ++n) EXPECT_TRUE(file_->IsCached(n)) << n;
}

// A file emptied by its one user to be filled again from its first block
// keeps every buffer cached: each block appended takes the buffer its
// number had, cleared; nothing dirty at the drop is written; and with a
// buffer pinned the buffers go aside as spares instead.
TEST_F(BufferedFileTest, BuffersKeptCachedComeBackClearedForTheBlocksAppendedAgain) {
  for (const bool pin : {false, true}) {
    SCOPED_TRACE(pin ? "a buffer pinned" : "none pinned");
    const std::vector<const TBuffer*> before = CachedFile(6);
    Dirty(2, 0xEE);
    Dirty(5, 0xEE);
    TBuffer* pinned = pin ? Get(4) : nullptr;
    file_->CutToHeader();
    file_->EmptyKeepingBuffers();
    EXPECT_TRUE(file_->DirtyBlocks().empty());
    EXPECT_EQ(file_->BufferCount(), pin ? 0u : 6u);
    if (pinned) file_->ReleaseBuffer(pinned);
    for (uint32_t n = 1; n <= 3; ++n) {
      TBuffer* b = Get(n);
      EXPECT_EQ(b->BlockNumber, n);
      EXPECT_TRUE(std::all_of(b->DataPtr(), b->DataPtr() + kBlock, [](uint8_t x) { return x == 0; })) << n;
      EXPECT_FALSE(b->IsDirty()) << n;
      // Kept under its own number; with a pin, a spare of any number.
      if (!pin) EXPECT_EQ(b, before[n - 1]) << n;
      else EXPECT_TRUE(std::find(before.begin(), before.end(), b) != before.end()) << n;
      std::memset(b->DataPtr(), static_cast<int>(0x40 + n), kBlock);
      b->MarkDirty();
      file_->ReleaseBuffer(b);
    }
    EXPECT_EQ(file_->GetBlockCount(), 3u);
    EXPECT_EQ(file_->DirtyBlocks(), (std::vector<uint32_t>{1, 2, 3}));
    file_->FlushBuffers(false);
    file_->WriteHeader(true);
    // Only the three blocks of the new fill reach the file.
    EXPECT_EQ(DiskBytes().size(), static_cast<std::size_t>(TTestBlockFile::kHeaderSize + 3 * kBlock));
    for (uint32_t n = 1; n <= 3; ++n) EXPECT_EQ(DiskBlockByte(n), 0x40 + n) << n;
    file_.reset();
    EngineFiles().Clear();
  }
}

// A change that appends across an index page boundary and is undone leaves
// neither the appended blocks nor stale index entries behind.
TEST_F(BufferedFileTest, UndoneAppendsAcrossAnIndexPageLeaveNoEntries) {
  MakeFile(1022, 64);
  file_->ReleaseBuffer(Get(1000));
  file_->BeginChange();
  for (uint32_t n = 1023; n <= 1030; ++n) Dirty(n, 0x5A);
  file_->UndoChange();
  EXPECT_EQ(file_->GetBlockCount(), 1022u);
  for (uint32_t n = 1023; n <= 1030; ++n) EXPECT_FALSE(file_->IsCached(n)) << n;
  EXPECT_EQ(file_->BufferCount(), 1u);
  TBuffer* b = Get(1023);  // appended afresh, cleared
  EXPECT_EQ(b->DataPtr()[0], 0);
  file_->ReleaseBuffer(b);
}

// A change over thousands of blocks, each touched twice, some appended:
// every block comes back to the image it had before the change.
TEST_F(BufferedFileTest, UndoOfAChangeOverManyBlocksRestoresEachFirstImage) {
  constexpr uint32_t kBlocks = 3000;
  MakeFile(kBlocks, 64);
  file_->BeginChange();
  for (uint8_t round : {0xC1, 0xC2})
    for (uint32_t n = kBlocks; n >= 1; n -= 3) Dirty(n, round);
  for (uint32_t n = kBlocks + 1; n <= kBlocks + 500; ++n) Dirty(n, 0x5A);
  file_->UndoChange();
  EXPECT_EQ(file_->GetBlockCount(), kBlocks);
  EXPECT_FALSE(file_->IsCached(kBlocks + 1));
  for (uint32_t n = kBlocks; n >= 1; n -= 3) {
    TBuffer* b = Get(n);
    ASSERT_EQ(b->DataPtr()[0], static_cast<uint8_t>(n)) << n;
    EXPECT_FALSE(b->IsDirty()) << n;
    file_->ReleaseBuffer(b);
  }
}

// A transaction over a cache of 4 blocks with a budget of 8: blocks 1..8 of
// the file changed to 100 + n and blocks 9..40 appended with 100 + n.
class BufferedFileSpillTest : public BufferedFileTest {
 protected:
  static constexpr uint32_t kOld = 8, kAll = 40;
  void ChangeBeyondBudget() {
    MakeFile(kOld, 4);
    file_->SetReadAhead(4);
    before_ = DiskBytes();
    host_.in_transaction = true;
    host_.transaction_buffer_factor = 2;
    for (uint32_t n = 1; n <= kAll; ++n) Dirty(n, static_cast<uint8_t>(100 + n));
  }
  // Every block of the transaction, read back by copying reads in the given
  // direction (forward ones read runs from the file, around spilled blocks).
  void ExpectTransactionBlocks(TReadDirection direction) {
    for (uint32_t n = 1; n <= kAll; ++n) {
      uint8_t out[kBlock] = {};
      ASSERT_TRUE(file_->ReadBlock(nullptr, 0, n, direction, out, kBlock)) << n;
      EXPECT_EQ(out[0], 100 + n) << n;
      EXPECT_EQ(out[kBlock - 1], 100 + n) << n;
    }
  }
  std::string before_;
};

TEST_F(BufferedFileSpillTest, ChangedBlocksBeyondTheBudgetGoToTheSpillAndReadBackChanged) {
  ChangeBeyondBudget();
  EXPECT_LE(file_->BufferCount(), 8u);
  EXPECT_GT(file_->SpilledCount(), 0u);
  EXPECT_EQ(DiskBytes(), before_);  // nothing of the transaction in the file
  std::vector<uint32_t> all(kAll);
  for (uint32_t n = 1; n <= kAll; ++n) all[n - 1] = n;
  EXPECT_EQ(file_->DirtyBlocks(), all);
  EXPECT_TRUE(file_->HasDirtyBlocks());
  ExpectTransactionBlocks(TReadDirection::Forward);
  ExpectTransactionBlocks(TReadDirection::None);
  ExpectTransactionBlocks(TReadDirection::Backward);
  EXPECT_LE(file_->BufferCount(), 8u);
  EXPECT_EQ(DiskBytes(), before_);
  // Commit: the spilled and the cached blocks reach the file; the spill goes.
  host_.in_transaction = false;
  EXPECT_TRUE(file_->FlushBuffers(false));
  file_->WriteHeader(true);
  EXPECT_EQ(file_->SpilledCount(), 0u);
  EXPECT_FALSE(file_->HasDirtyBlocks());
  for (uint32_t n = 1; n <= kAll; ++n) EXPECT_EQ(DiskBlockByte(n), 100 + n) << n;
}

TEST_F(BufferedFileSpillTest, RollbackDropsTheSpillAndLeavesTheFileUnchanged) {
  ChangeBeyondBudget();
  ASSERT_GT(file_->SpilledCount(), 0u);
  file_->FreeAllBuffers();
  file_->ReadHeader();
  host_.in_transaction = false;
  EXPECT_EQ(file_->SpilledCount(), 0u);
  EXPECT_FALSE(file_->HasDirtyBlocks());
  EXPECT_EQ(DiskBytes(), before_);
  EXPECT_EQ(file_->GetBlockCount(), kOld);
  for (uint32_t n = 1; n <= kOld; ++n) ReadAndCheck(n, TReadDirection::Forward);
}

// The budget is the factor times the cache, raised to the floor's bytes of
// blocks when that is more: a transaction of kAll blocks keeps in memory
// what the larger of the two allows, and spills only beyond it.
TEST_F(BufferedFileSpillTest, TheBudgetIsAtLeastItsFloorOfBytes) {
  struct TCase {
    int64_t floor_blocks;
    std::size_t most_kept, fewest_kept;
    bool spills;
  };
  // The factor's budget is 8 blocks; a spill frees half of the changed ones.
  const TCase cases[] = {{0, 8, 1, true}, {4, 8, 1, true}, {20, 20, 9, true}, {kAll, kAll, kAll, false}};
  for (const TCase& c : cases) {
    host_.transaction_buffer_floor = c.floor_blocks * kBlock;
    ChangeBeyondBudget();
    EXPECT_LE(file_->BufferCount(), c.most_kept) << c.floor_blocks;
    EXPECT_GE(file_->BufferCount(), c.fewest_kept) << c.floor_blocks;
    EXPECT_EQ(file_->SpilledCount() > 0, c.spills) << c.floor_blocks;
    EXPECT_EQ(DiskBytes(), before_) << c.floor_blocks;
    ExpectTransactionBlocks(TReadDirection::None);
    file_->FreeAllBuffers();
    file_->ReadHeader();
    host_.in_transaction = false;
  }
}

// A record write's change fetches a spilled block and changes it, then
// touches enough blocks to spill again: the blocks it journalled stay in the
// cache, and its undo puts the spilled block's transaction image back.
TEST_F(BufferedFileSpillTest, AnUndoneChangeRestoresABlockItReadFromTheSpill) {
  ChangeBeyondBudget();
  uint32_t spilled = 0;
  for (uint32_t n = 1; n <= kAll && spilled == 0; ++n)
    if (!file_->IsCached(n)) spilled = n;
  ASSERT_NE(spilled, 0u);
  file_->BeginChange();
  Dirty(spilled, 0xEE);
  for (uint32_t n = 1; n <= kAll; ++n)
    if (n != spilled) Dirty(n, 0xEF);
  EXPECT_TRUE(file_->IsCached(spilled));
  file_->UndoChange();
  ExpectTransactionBlocks(TReadDirection::None);
}

// A spill whose write fails raises; the blocks it would have moved stay
// cached and changed, and the transaction reads and commits them whole.
TEST_F(BufferedFileSpillTest, AFailedSpillWriteKeepsTheBlocksCached) {
  MakeFile(kOld, 4);
  host_.in_transaction = true;
  host_.transaction_buffer_factor = 2;
  uint32_t n = 1;
  for (; n <= kAll && file_->SpilledCount() == 0; ++n) Dirty(n, static_cast<uint8_t>(100 + n));
  ASSERT_GT(file_->SpilledCount(), 0u);  // the spill file exists: the next spill only writes
  const std::size_t spilled = file_->SpilledCount();
  os::SetWriteFault({os::TWriteFaultKind::FailIO, 1});
  bool raised = false;
  for (; n <= kAll && !raised; ++n) {
    try {
      Dirty(n, static_cast<uint8_t>(100 + n));
    } catch (const ETarnEngineError&) {
      raised = true;
      --n;  // its buffer was never fetched
    }
  }
  os::SetWriteFault({});
  ASSERT_TRUE(raised);
  EXPECT_EQ(file_->SpilledCount(), spilled);
  for (; n <= kAll; ++n) Dirty(n, static_cast<uint8_t>(100 + n));
  ExpectTransactionBlocks(TReadDirection::None);
  host_.in_transaction = false;
  EXPECT_TRUE(file_->FlushBuffers(false));
  file_->WriteHeader(true);
  for (uint32_t k = 1; k <= kAll; ++k) EXPECT_EQ(DiskBlockByte(k), 100 + k) << k;
}

// A spill of two pieces whose second write fails: the first piece's blocks
// (parked ones among them) leave the cache for the spill, the second's stay
// cached and changed, and the transaction reads and commits every block
// with its last value, also those changed again after the failure.
TEST_F(BufferedFileSpillTest, ASpillFailingAtItsSecondPieceKeepsEveryBlock) {
  // A budget of more than two pieces of blocks (a piece is 1 MB): the spill
  // when it is reached takes half of them.
  constexpr uint32_t kBudget = 132000, kMore = 40;
  const auto value = [](uint32_t n, bool again) { return static_cast<uint8_t>(n % 251 + (again ? 1 : 0)); };
  MakeFile(kOld, 4);
  host_.in_transaction = true;
  host_.transaction_buffer_factor = 2;
  host_.transaction_buffer_floor = int64_t{kBudget} * kBlock;
  for (uint32_t n = 1; n <= kBudget; ++n) Dirty(n, value(n, false));
  ASSERT_EQ(file_->SpilledCount(), 0u);
  os::SetWriteFault({os::TWriteFaultKind::FailIO, 2});
  bool raised = false;
  try {
    Dirty(kBudget + 1, value(kBudget + 1, false));
  } catch (const ETarnEngineError&) {
    raised = true;
  }
  os::SetWriteFault({});
  ASSERT_TRUE(raised);
  const std::size_t spilled = file_->SpilledCount();
  EXPECT_GE(spilled, (1u << 20) / kBlock);
  EXPECT_LT(spilled, kBudget / 2);
  // The blocks of the first piece change again: read back from the spill.
  for (uint32_t n = 1; n <= kMore; ++n) Dirty(n, value(n, true));
  for (uint32_t n = kBudget + 1; n <= kBudget + kMore; ++n) Dirty(n, value(n, false));
  for (uint32_t n = 1; n <= kBudget + kMore; ++n) {
    uint8_t out[kBlock] = {};
    ASSERT_TRUE(file_->ReadBlock(nullptr, 0, n, TReadDirection::None, out, kBlock)) << n;
    ASSERT_EQ(out[0], value(n, n <= kMore)) << n;
    ASSERT_EQ(out[kBlock - 1], value(n, n <= kMore)) << n;
  }
  host_.in_transaction = false;
  EXPECT_TRUE(file_->FlushBuffers(false));
  file_->WriteHeader(true);
  const std::string disk = DiskBytes();
  for (uint32_t n = 1; n <= kBudget + kMore; ++n)
    ASSERT_EQ(static_cast<uint8_t>(disk.at(TTestBlockFile::kHeaderSize + (n - 1) * kBlock)), value(n, n <= kMore))
        << n;
}

// The blocks a spill frees may be the last ones of the block index page of
// the block being read in: that page is made again for it.
TEST_F(BufferedFileTest, ASpillThatEmptiesAnIndexPageStillCachesTheBlockAsked) {
  MakeFile(1030, 4);
  host_.in_transaction = true;
  host_.transaction_buffer_factor = 1;
  for (uint32_t n : {1025u, 1026u, 1u, 2u}) Dirty(n, 0x70);  // the oldest two share 1027's index page
  Dirty(1027, 0x71);
  EXPECT_GT(file_->SpilledCount(), 0u);
  EXPECT_TRUE(file_->IsCached(1027));
  for (uint32_t n : {1025u, 1026u, 1u, 2u, 1027u, 1028u}) {
    uint8_t out[kBlock] = {};
    ASSERT_TRUE(file_->ReadBlock(nullptr, 0, n, TReadDirection::None, out, kBlock)) << n;
    EXPECT_EQ(out[0], n == 1027 ? 0x71 : n == 1028 ? static_cast<uint8_t>(1028) : 0x70) << n;
  }
}

}  // namespace
}  // namespace tarn
