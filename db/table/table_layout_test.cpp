// The three files of a new table, and a first record, page and BLOB block, match
// byte for byte a fixture written here from the file layouts.
#include <cmath>

#include "db/engine/codec/digest.h"
#include "db/table/blob_block.h"
#include "db/table/index_page.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/record.h"
#include "db/table/table_test_support.h"
#include "platform/rtl/datetime.h"

namespace tarn {
namespace {

using namespace testing_support;

// Builds the expected image of one file. The buffer starts as zeros and the setters write at
// absolute offsets without a bounds check, so a byte that no setter touches must be zero in the
// real file too.
struct TFixture {
  std::vector<uint8_t> bytes;
  explicit TFixture(std::size_t n) : bytes(n, 0) {}
  void U8(std::size_t at, uint8_t v) { bytes[at] = v; }
  void U16(std::size_t at, uint16_t v) { PutLE16(&bytes[at], v); }
  void U32(std::size_t at, uint32_t v) { PutLE32(&bytes[at], v); }
  // One length byte, then the characters without a terminator; the length must fit in 255.
  void Text(std::size_t at, const std::string& s) {
    bytes[at] = static_cast<uint8_t>(s.size());
    std::memcpy(&bytes[at + 1], s.data(), s.size());
  }
  void Raw(std::size_t at, const void* p, std::size_t n) { std::memcpy(&bytes[at], p, n); }
  // Common header part: change counter, version 6, signature digest, free head, next block.
  void Common(uint32_t change_count, uint32_t next_block) {
    U32(0, change_count);
    U8(8, 6);
    // The digest fills bytes 9 to 24. Bytes 25 to 28, the free head, keep their zeros because no
    // block has been freed.
    const TDigest d = DigestString("MCSCDV_MJP");
    Raw(9, d.data(), 16);
    U32(29, next_block);
  }
};

// Offsets inside a descriptor count from at. What the setters skip, such as the space after a
// short name, is expected to be zero.
void FixtureField(TFixture& f, std::size_t at, int16_t no, const std::string& name, uint8_t type,
                  uint8_t sub, uint16_t size, uint16_t phys, uint16_t offset) {
  f.U16(at + 0, static_cast<uint16_t>(no));
  f.Text(at + 2, name);
  f.U8(at + 164, type);
  f.U8(at + 165, sub);
  f.U16(at + 166, size);
  f.U16(at + 169, phys);
  f.U16(at + 172, offset);
}

class TableLayoutTest : public TableFilesTest {};

TEST_F(TableLayoutTest, NewTableFilesMatchTheLayoutsByteForByte) {
  TDataTable* t = Create("People", SampleDefinition());
  // One record, one index page and one BLOB block through the caches.
  TBuffer* b = nullptr;
  ASSERT_TRUE(Data(t)->GetBuffer(nullptr, 0, 1, false, TReadDirection::None, b));
  auto* record = static_cast<TRecord*>(b);
  ASSERT_EQ(record->Size, 72u);
  // Over 72 bytes the pattern never repeats and never gives zero: byte 0 is 1, byte 36 is 253,
  // byte 37 wraps to 4. A lost or shifted byte therefore shows in the comparison.
  for (uint32_t i = 0; i < record->Size; ++i) record->DataPtr()[i] = static_cast<uint8_t>(i * 7 + 1);
  record->MarkDirty();
  Data(t)->ReleaseBuffer(b);
  ASSERT_TRUE(Index(t)->GetBuffer(nullptr, 0, 1, false, TReadDirection::None, b));
  auto* page = static_cast<TPage*>(b);
  page->SetKind(pkRootLeaf);
  const uint8_t key[5] = {1, 0x80, 0, 0, 1};
  int position = 0;
  page->InsertKey(key, position);
  page->SetValue(position, 1);
  page->UpdateCompression(position, true);
  Index(t)->SetRootPage(0, 1);
  Index(t)->ReleaseBuffer(b);
  TBlock* block = nullptr;
  ASSERT_TRUE(Blob(t)->AllocateBlock(nullptr, block));
  ASSERT_EQ(block->BlockNumber, 1u);
  block->SetBlobSize(11);
  block->SetRevision(Data(t)->NextBlobRevision());
  block->WriteData(0, 11, "hello world");
  Blob(t)->ReleaseBuffer(block);
  // The files are read back only after this flush and Close, when the changes made in the cached
  // buffers are on disk.
  t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
  Close(t);

  // Data file: header, 4 descriptors from 512, record 1 at 512 + 768 x 4.
  std::vector<uint8_t> data = ReadFile("People.dat");
  ASSERT_EQ(data.size(), 512u + 4 * 768 + 72);
  TFixture d(data.size());
  d.Common(2, 2);
  d.U32(33, 0);
  d.U16(45, 72);
  d.U16(47, 4);
  d.U16(49, 1);
  d.U32(51, 512);
  d.U32(55, 1);
  d.U32(59, 1024);
  d.Text(71, "Sample table");
  d.U16(193, 3);
  d.U16(195, 7);
  d.U8(197, 1);
  // The update time is the writer's clock: stored minus 693,594, close to now.
  const double stored = GetLEDouble(&data[63]);
  EXPECT_NEAR(stored + 693594.0, rtl::Now(), 1.0 / 24);
  // The exact clock value cannot be predicted, so once it is known to be within an hour its eight
  // bytes are copied from the file and compare equal below.
  d.Raw(63, &data[63], 8);
  // Each field takes its physical size plus one byte: 25 + 4 + 1 = 30, 30 + 21 + 1 = 52, 52 + 4 +
  // 1 = 57. Notes ends at 66, inside the 72-byte record.
  FixtureField(d, 512 + 0 * 768, 1, "ID", 6, 0, 0, 4, 25);
  FixtureField(d, 512 + 1 * 768, 2, "Name", 1, 0, 20, 21, 30);
  FixtureField(d, 512 + 2 * 768, 3, "Born", 2, 0, 0, 4, 52);
  FixtureField(d, 512 + 3 * 768, 4, "Notes", 3, 22, 0, 8, 57);
  for (uint32_t i = 0; i < 72; ++i) d.U8(512 + 4 * 768 + i, static_cast<uint8_t>(i * 7 + 1));
  EXPECT_EQ(data, d.bytes);

  // Index file: header, slot k at 512 + 768k, page n at 25,088 + (n - 1)P.
  std::vector<uint8_t> index = ReadFile("People.idx");
  // 25,088 is 512 + 32 x 768, the header and 32 index slots; one page of 1,024 bytes follows.
  ASSERT_EQ(index.size(), 25088u + 1024);
  TFixture x(index.size());
  x.Common(2, 2);
  x.U8(33, 0);
  x.U32(34, 1);
  x.U8(290, 1);
  x.U16(512 + 61, 5);
  x.U8(512 + 128, 1);
  x.U8(512 + 130, 1);
  x.U16(512 + 259, 0xFFFF);
  const std::size_t text = 512 + 768 * 31;
  x.Text(text, "Sys Text");
  x.U16(text + 61, 68);
  x.U8(text + 129, 3);
  x.U8(text + 515, 1);
  // The page holds its kind, a key count of 1, the 5-byte key from byte 13 and the key's value at
  // 13 + 5 = 18.
  x.U8(25088 + 0, 3);
  x.U16(25088 + 1, 1);
  x.Raw(25088 + 13, key, 5);
  x.U32(25088 + 18, 1);
  EXPECT_EQ(index, x.bytes);

  // BLOB file: header, block 1 at 512.
  std::vector<uint8_t> blob = ReadFile("People.blb");
  ASSERT_EQ(blob.size(), 512u + 512);
  TFixture bl(blob.size());
  bl.Common(2, 2);
  bl.U8(33, 1);
  // The length 11 appears twice, in 16 bits at 8 and in 32 bits at 14; the text itself starts at
  // 18.
  bl.U16(512 + 8, 11);
  bl.U32(512 + 10, 1);
  bl.U32(512 + 14, 11);
  bl.Raw(512 + 18, "hello world", 11);
  EXPECT_EQ(blob, bl.bytes);
}

// Covers the reading side: the values come from the reopened files, not from the definition given
// at creation. Field positions count from 1, index slots from 0.
TEST_F(TableLayoutTest, ReopenedTableReadsBackWhatWasWritten) {
  CreateClosed("People", SampleDefinition());
  TDataTable* t = Open("People");
  TDataFile* f = Data(t);
  EXPECT_EQ(f->GetFieldCount(), 4);
  EXPECT_EQ(f->GetRecordSize(), 72);
  EXPECT_EQ(f->GetDescription(), "Sample table");
  EXPECT_EQ(f->GetUserMajorVersion(), 3);
  EXPECT_EQ(f->GetUserMinorVersion(), 7);
  EXPECT_EQ(f->GetFieldDefAt(2)->Name(), "Name");
  EXPECT_EQ(Index(t)->GetIndexDef(0).KeyLength(), 5);
  EXPECT_TRUE(Index(t)->HasDefaultPrimaryIndex());
  EXPECT_EQ(Index(t)->GetIndexDef(31).Name(), "Sys Text");
  EXPECT_TRUE(Blob(t)->IsOpen);
  Close(t);
}

}  // namespace
}  // namespace tarn
