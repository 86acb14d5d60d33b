// The BLOB file: free-block stack, block data and header writes.
#include "db/table/blob_file.h"

#include "db/table/blob_block.h"
#include "db/engine/le_bytes.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

class BlobFileTest : public TableFilesTest {
 protected:
  uint32_t Allocate(TBlobFile* f) {
    TBlock* b = nullptr;
    EXPECT_TRUE(f->AllocateBlock(nullptr, b));
    const uint32_t n = b->BlockNumber;
    b->WriteData(0, 4, "data");
    f->ReleaseBuffer(b);
    return n;
  }
  void Free(TBlobFile* f, uint32_t n) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(f->GetBuffer(nullptr, 0, n, false, 0, b));
    f->FreeBlock(static_cast<TBlock*>(b));
    f->ReleaseBuffer(b);
  }
  int32_t NextOf(TBlobFile* f, uint32_t n) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(f->GetBuffer(nullptr, 0, n, false, 0, b));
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
  EXPECT_EQ(f->Header().FreeHead(), 7);
  EXPECT_EQ(NextOf(f, 7), 9);
  EXPECT_EQ(NextOf(f, 9), 5);
  EXPECT_EQ(NextOf(f, 5), 0);
  // The list survives a write and a re-read of the file.
  t->FlushBuffers(false, true, false, true, true);
  f->FreeAllBuffers();
  f->ReadHeader();
  for (uint32_t expected : {7u, 9u, 5u, 11u}) EXPECT_EQ(Allocate(f), expected);
  EXPECT_EQ(f->Header().FreeHead(), 0);
  EXPECT_EQ(f->GetBlockCount(), 11u);
  Close(t);
}

TEST_F(BlobFileTest, FreeBlockValidity) {
  TDataTable* t = Create("T", SampleDefinition());
  TBlobFile* f = Blob(t);
  EXPECT_TRUE(f->IsValidFreeBlock(0));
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
  f->SetFreeBlock(0);
  Close(t);
}

TEST_F(BlobFileTest, BlockDataLimits) {
  TDataTable* t = Create("T", SampleDefinition());
  TBlobFile* f = Blob(t);
  TBlock* b = nullptr;
  ASSERT_TRUE(f->AllocateBlock(nullptr, b));
  const uint32_t capacity = 512 - 18;
  std::vector<uint8_t> bytes(capacity + 1, 7), out(capacity + 1, 0);
  EXPECT_EQ(ErrorOf([&] { b->WriteData(0, capacity + 1, bytes.data()); }), TARN_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorOf([&] { b->WriteData(10, capacity, bytes.data()); }), TARN_INVALIDBLOBLEN);
  EXPECT_EQ(b->WriteData(0, 100, bytes.data()), 100u);
  EXPECT_EQ(b->GetUsedBytes(), 100);
  EXPECT_EQ(ErrorOf([&] { b->ReadData(0, capacity + 1, out.data()); }), TARN_INVALIDBLOBLEN);
  EXPECT_EQ(b->ReadData(0, capacity, out.data()), 100);
  b->SetUsedBytes(0xFFFF);  // as a damaged file might claim
  EXPECT_EQ(b->ReadData(0, capacity, out.data()), capacity);
  EXPECT_EQ(b->ReadData(capacity - 4, capacity, out.data()), 4);
  b->SetUsedBytes(100);
  f->ReleaseBuffer(b);
  Close(t);
}

TEST_F(BlobFileTest, HeaderWritesAndTruncation) {
  TDataTable* t = Create("T", SampleDefinition());
  TBlobFile* f = Blob(t);
  Allocate(f);
  t->FlushBuffers(false, true, false, true, true);
  EXPECT_EQ(ReadFile("T.blb")[33], 1);  // written because it had changed
  EXPECT_TRUE(f->WriteHeader(true));
  EXPECT_EQ(ReadFile("T.blb")[33], 0);  // forced on an unchanged header
  EXPECT_FALSE(f->WriteHeader(false));
  f->FreeAllBuffers();
  f->TruncateToHeader();
  EXPECT_EQ(ReadFile("T.blb").size(), 512u);
  EXPECT_EQ(f->GetChangeCount(), 0u);
  EXPECT_EQ(f->GetFreeBlock(), 1);
  EXPECT_TRUE(f->WriteHeader(false));
  EXPECT_EQ(f->GetChangeCount(), 1u);
  Close(t);
}

}  // namespace
}  // namespace tarn
