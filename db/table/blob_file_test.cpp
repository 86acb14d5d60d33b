// The BLOB file: free-block stack, block data and header writes.
#include "db/table/blob_file.h"

#include "db/table/blob_block.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

// Allocate, Free and NextOf each pin one block and release it before they return, so the tests can
// drop the cached buffers in between. They pass no cursor.
class BlobFileTest : public TableFilesTest {
 protected:
  uint32_t Allocate(TBlobFile* f) {
    TBlock* b = nullptr;
    EXPECT_TRUE(f->AllocateBlock(nullptr, b));
    const uint32_t n = b->BlockNumber;
    // Gives the block some used bytes, so it is not just a cleared one.
    b->WriteData(0, 4, "data");
    f->ReleaseBuffer(b);
    return n;
  }
  void Free(TBlobFile* f, uint32_t n) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(f->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
    f->FreeBlock(static_cast<TBlock*>(b));
    // FreeBlock leaves the pin with its caller, so it is released here.
    f->ReleaseBuffer(b);
  }
  int32_t NextOf(TBlobFile* f, uint32_t n) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(f->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
    const int32_t next = static_cast<TBlock*>(b)->GetNextBlock();
    f->ReleaseBuffer(b);
    return next;
  }
};

TEST_F(BlobFileTest, NewFileIsAHeaderOnly) {
  CreateClosed("T", SampleDefinition());
  std::vector<uint8_t> blob = ReadFile("T.blb");
  ASSERT_EQ(blob.size(), 512u);
  EXPECT_EQ(blob[8], 6);
  // A new file has an empty free list (0) and 1 as the number of the first block to append.
  EXPECT_EQ(GetLE32(&blob[25]), 0u);
  EXPECT_EQ(GetLE32(&blob[29]), 1u);
}

TEST_F(BlobFileTest, FreedBlocksComeBackLastFreedFirstThenANewBlock) {
  TDataTable* t = Create("T", SampleDefinition());
  TBlobFile* f = Blob(t);
  for (uint32_t n = 1; n <= 10; ++n) EXPECT_EQ(Allocate(f), n);
  EXPECT_EQ(f->GetFreeBlock(), 11);
  Free(f, 5);
  Free(f, 9);
  Free(f, 7);
  // Freeing 5, 9 and 7 in that order builds the list 7 to 9 to 5, with 0 as its end.
  EXPECT_EQ(f->Header().FreeHead(), 7);
  EXPECT_EQ(NextOf(f, 7), 9);
  EXPECT_EQ(NextOf(f, 9), 5);
  EXPECT_EQ(NextOf(f, 5), 0);
  // The list survives a write and a re-read of the file.
  t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
  f->FreeAllBuffers();
  f->ReadHeader();
  // The first three come off the list in that order; the list is then empty, so the fourth is
  // appended as 11.
  for (uint32_t expected : {7u, 9u, 5u, 11u}) EXPECT_EQ(Allocate(f), expected);
  EXPECT_EQ(f->Header().FreeHead(), 0);
  EXPECT_EQ(f->GetBlockCount(), 11u);
  Close(t);
}

TEST_F(BlobFileTest, FreeBlockValidity) {
  TDataTable* t = Create("T", SampleDefinition());
  TBlobFile* f = Blob(t);
  EXPECT_TRUE(f->IsValidFreeBlock(0));
  // Block 1 does not exist until it is allocated, while 0 is valid as the empty list.
  EXPECT_FALSE(f->IsValidFreeBlock(1));
  for (int i = 0; i < 3; ++i) Allocate(f);
  EXPECT_TRUE(f->IsValidFreeBlock(3));
  EXPECT_FALSE(f->IsValidFreeBlock(4));
  EXPECT_FALSE(f->IsValidFreeBlock(-1));
  // A list head that names no block is never followed.
  f->SetFreeBlock(40);
  TBlock* b = nullptr;
  EXPECT_EQ(ErrorOf([&] { f->AllocateBlock(nullptr, b); }), TARN_MEMOCORRUPT);
  EXPECT_EQ(ErrorOf([&] { f->CheckHeader(); }), TARN_HEADERCORRUPT);
  // Puts the empty list back, so the bad head is not left in the header when the table is closed.
  f->SetFreeBlock(0);
  Close(t);
}

TEST_F(BlobFileTest, BlockDataLimits) {
  TDataTable* t = Create("T", SampleDefinition());
  TBlobFile* f = Blob(t);
  TBlock* b = nullptr;
  ASSERT_TRUE(f->AllocateBlock(nullptr, b));
  // Blocks of 512 bytes with an 18-byte header hold 494 bytes of data, so a write of 495 is one
  // too long.
  const uint32_t capacity = 512 - 18;
  std::vector<uint8_t> bytes(capacity + 1, 7), out(capacity + 1, 0);
  EXPECT_EQ(ErrorOf([&] { b->WriteData(0, capacity + 1, bytes.data()); }), TARN_INVALIDBLOBLEN);
  // The offset counts towards the limit: 10 + 494 is 504, past the 494 available.
  EXPECT_EQ(ErrorOf([&] { b->WriteData(10, capacity, bytes.data()); }), TARN_INVALIDBLOBLEN);
  EXPECT_EQ(b->WriteData(0, 100, bytes.data()), 100u);
  EXPECT_EQ(b->GetUsedBytes(), 100);
  EXPECT_EQ(ErrorOf([&] { b->ReadData(0, capacity + 1, out.data()); }), TARN_INVALIDBLOBLEN);
  // A read stops at the used bytes, so asking for 494 yields the 100 written.
  EXPECT_EQ(b->ReadData(0, capacity, out.data()), 100);
  b->SetUsedBytes(0xFFFF);  // as a damaged file might claim
  // A used count of 65,535 is cut to the capacity, and the read from offset 490 below gets only
  // the last 4 bytes.
  EXPECT_EQ(b->ReadData(0, capacity, out.data()), capacity);
  EXPECT_EQ(b->ReadData(capacity - 4, capacity, out.data()), 4);
  // The true count goes back in before the block is released to the cache.
  b->SetUsedBytes(100);
  f->ReleaseBuffer(b);
  Close(t);
}

TEST_F(BlobFileTest, HeaderWritesAndTruncation) {
  TDataTable* t = Create("T", SampleDefinition());
  TBlobFile* f = Blob(t);
  Allocate(f);
  t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
  EXPECT_EQ(ReadFile("T.blb")[33], 1);  // written because it had changed
  EXPECT_TRUE(f->WriteHeader(true));
  EXPECT_EQ(ReadFile("T.blb")[33], 0);  // forced on an unchanged header
  // An unchanged header is not written unless forced, and the answer says so.
  EXPECT_FALSE(f->WriteHeader(false));
  // The cached blocks are dropped first, because the truncation removes them from the file.
  f->FreeAllBuffers();
  f->TruncateToHeader();
  EXPECT_EQ(ReadFile("T.blb").size(), 512u);
  EXPECT_EQ(f->GetChangeCount(), 0u);
  EXPECT_EQ(f->GetFreeBlock(), 1);
  // Truncating counts as a header change, so an unforced write goes through and raises the change
  // count from 0 to 1.
  EXPECT_TRUE(f->WriteHeader(false));
  EXPECT_EQ(f->GetChangeCount(), 1u);
  Close(t);
}

// Damaged free lists: nothing is handed out twice and nothing is written; verify
// reports the list, and repair keeps the part before the first bad link.
TEST_F(BlobFileTest, BrokenFreeListsHandOutNothingAndRepairKeepsTheSoundPart) {
  // The values patched into one block's header on disk: prior at byte 0, next at 4 and revision at
  // 10.
  struct TLink {
    uint32_t block;
    int32_t prior, next, revision;
  };
  // The head becomes the top of the free list; after_repair names the blocks that allocation must
  // then give, in order.
  struct TCase {
    const char* what;
    int32_t head;
    std::vector<TLink> links;
    std::vector<uint32_t> after_repair;
  };
  // Each table has 10 blocks, so 11 is the first appended one and 40 lies outside the file. In the
  // last case only 7 stays free: 2 and 3 share revision 9 and 3 names 2 as its prior block, so
  // neither may be handed out.
  const TCase cases[] = {
      {"self-loop 5 to 5", 5, {{5, 0, 5, 1}}, {5, 11}},
      {"cycle 5 to 4 to 5", 5, {{5, 0, 4, 1}, {4, 0, 5, 1}}, {5, 4, 11}},
      {"link past the last block", 5, {{5, 0, 40, 1}}, {5, 11}},
      {"into the live chain 2 to 3", 7, {{7, 0, 2, 5}, {2, 0, 3, 9}, {3, 2, 0, 9}}, {7, 11}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TDataTable* t = Create("T", SampleDefinition());
    for (int i = 0; i < 10; ++i) Allocate(Blob(t));
    t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
    Close(t);
    std::vector<uint8_t> head(4);
    PutLE32(head.data(), static_cast<uint32_t>(c.head));
    Patch("T.blb", 25, head);
    for (const TLink& l : c.links) {
      // All 18 bytes are replaced, so the header fields not set below become zero.
      std::vector<uint8_t> fields(18, 0);
      PutLE32(&fields[0], static_cast<uint32_t>(l.prior));
      PutLE32(&fields[4], static_cast<uint32_t>(l.next));
      PutLE32(&fields[10], static_cast<uint32_t>(l.revision));
      // Blocks count from 1 after the 512-byte file header: block 5 starts at 512 + 4 * 512 =
      // 2,560.
      Patch("T.blb", 512 + (l.block - 1) * 512, fields);
    }
    const std::vector<uint8_t> damaged = ReadFile("T.blb");

    t = Open("T");
    TBlock* b = nullptr;
    EXPECT_EQ(ErrorOf([&] { Blob(t)->AllocateBlock(nullptr, b); }), TARN_MEMOCORRUPT);
    // The refusal comes before a block is handed over, so there is no pin to release.
    EXPECT_EQ(b, nullptr);
    TLogCursor verify;
    EXPECT_FALSE(Blob(t)->VerifyHeader(&verify, false));
    EXPECT_EQ(verify.Lines, std::vector<std::string>{"Invalid free BLOB block list"});
    t->FlushBuffers({});
    Close(t);
    // Neither the failed allocation nor a verify without repair may change a byte, even after a
    // flush and a close.
    EXPECT_EQ(ReadFile("T.blb"), damaged);

    t = Open("T");
    TLogCursor repair;
    // Still false, because the answer tells what was found and not what is left.
    EXPECT_FALSE(Blob(t)->VerifyHeader(&repair, true));
    EXPECT_EQ(repair.Lines, std::vector<std::string>{"Invalid free BLOB block list, error fixed"});
    t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
    Close(t);
    // The table is opened again so that this check sees the repair as it was written to disk.
    t = Open("T");
    TLogCursor again;
    EXPECT_TRUE(Blob(t)->VerifyHeader(&again, false));
    std::vector<uint32_t> taken;
    for (std::size_t i = 0; i < c.after_repair.size(); ++i) taken.push_back(Allocate(Blob(t)));
    EXPECT_EQ(taken, c.after_repair);
    Close(t);
    // The next case creates a table of the same name.
    db_->DeleteTable("T");
  }
}

TEST_F(BlobFileTest, FreeingABlockTwiceIsRefused) {
  TDataTable* t = Create("T", SampleDefinition());
  TBlobFile* f = Blob(t);
  for (int i = 0; i < 3; ++i) Allocate(f);
  Free(f, 2);
  Free(f, 3);
  TBuffer* b = nullptr;
  ASSERT_TRUE(f->GetBuffer(nullptr, 0, 2, false, TReadDirection::None, b));
  // Block 2 is below 3 on the list. Pushing it again would make it the head with 3 next and close
  // a loop of 2 to 3 to 2.
  EXPECT_EQ(ErrorOf([&] { f->FreeBlock(static_cast<TBlock*>(b)); }), TARN_MEMOCORRUPT);
  f->ReleaseBuffer(b);
  // The list must still read 3 to 2 to the end, which shows that the refusal came before any link
  // was changed.
  EXPECT_EQ(f->Header().FreeHead(), 3);
  EXPECT_EQ(NextOf(f, 3), 2);
  EXPECT_EQ(NextOf(f, 2), 0);
  Close(t);
}

}  // namespace
}  // namespace tarn
