// A table created through the cursor and filled by a fixed sequence of
// appends is, in all three of its files, exactly the bytes the file layouts
// give: headers, definitions, records with their hashes, the primary and
// full-text B-tree pages, the full-text parameter page the creating cursor's
// close writes, and the BLOB block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "db/engine/codec/digest.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_test_support.h"
#include "platform/rtl/datetime.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// An expected file image, written value by value at the layouts' offsets.
struct TImage {
  std::vector<uint8_t> bytes;
  explicit TImage(std::size_t n) : bytes(n, 0) {}
  void U8(std::size_t at, uint8_t v) { bytes.at(at) = v; }
  void U16(std::size_t at, uint16_t v) { PutLE16(&bytes.at(at + 1) - 1, v); }
  void U32(std::size_t at, uint32_t v) { PutLE32(&bytes.at(at + 3) - 3, v); }
  void Raw(std::size_t at, const void* p, std::size_t n) {
    if (n) std::memcpy(&bytes.at(at + n - 1) - (n - 1), p, n);
  }
  void Text(std::size_t at, const std::string& s) {
    U8(at, static_cast<uint8_t>(s.size()));
    Raw(at + 1, s.data(), s.size());
  }
  // The part every table file shares: change counter, version 6, the
  // signature's digest, free-list head, next block.
  void Common(uint32_t change_count, uint32_t free_head, uint32_t next_block) {
    U32(0, change_count);
    U8(8, 6);
    const TDigest d = DigestString("MCSCDV_MJP");
    Raw(9, d.data(), d.size());
    U32(25, free_head);
    U32(29, next_block);
  }
  void Field(std::size_t at, int16_t no, const std::string& name, uint8_t type, uint8_t sub,
             uint16_t size, uint16_t physical, uint16_t offset) {
    U16(at + 0, static_cast<uint16_t>(no));
    Text(at + 2, name);
    U8(at + 164, type);
    U8(at + 165, sub);
    U16(at + 166, size);
    U16(at + 169, physical);
    U16(at + 172, offset);
  }
};

// The key of a 32-bit integer: has-value byte, then big-endian with the sign
// bit flipped so that bytes sort as numbers.
std::vector<uint8_t> IntegerKey(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
  return {1, static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
          static_cast<uint8_t>(u)};
}

// Compares two images and names the offsets that differ, so that a failure
// points at the value of the layout that is wrong.
void ExpectSameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                     const char* file) {
  ASSERT_EQ(actual.size(), expected.size()) << file;
  int shown = 0;
  for (std::size_t i = 0; i < actual.size() && shown < 40; ++i)
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << file << " offset " << i << ": " << int(actual[i]) << ", layout " << int(expected[i]);
      ++shown;
    }
}

class CursorCreateLayoutTest : public TableFilesTest {};

TEST_F(CursorCreateLayoutTest, CreatedAndFilledTableIsExactlyTheLayoutsBytes) {
  constexpr int kID = 1, kNotes = 2;
  {
    TTableCreateOptions o;
    o.IndexPageSize = 1024;
    o.BlobBlockSize = 512;
    o.Description = "Exact";
    o.UserMajorVersion = 4;
    o.UserMinorVersion = 2;
    o.StopWords = std::vector<std::string>{"the", "and"};
    o.SpaceChars.Include(' ');
    o.SpaceChars.Include(',');
    for (int ch = 'A'; ch <= 'Z'; ++ch) {
      o.IncludeChars.Include(static_cast<uint8_t>(ch));
      o.IncludeChars.Include(static_cast<uint8_t>(ch + 32));
    }
    std::vector<TFieldDescriptor> fields = {MakeField(kID, "ID", T::Integer),
                                            MakeField(kNotes, "Notes", T::Blob, T::SubTypeMemo)};
    std::vector<TIndexDescriptor> indexes(32);
    indexes[0] = MakeIndex({.Name = "ByID", .Fields = {kID}, .Unique = true, .CaseInsensitive = false, .DescendingFields = {}, .Compression = 0}, fields);
    const int16_t text_fields[] = {kNotes};
    indexes[31] = MakeTextIndex(text_fields, 1);
    TDataCursor c(db_);
    c.SetTableName("Exact");
    c.Exclusive = true;
    c.CreateTable(o, fields, 0, indexes);
  }
  {
    TDataCursor c(db_);
    c.SetTableName("Exact");
    c.Exclusive = true;
    c.OpenCursor();
    TCursorBlobs blobs(c);
    c.SetRecordWriteHooks(&blobs);
    std::vector<uint8_t> rec(c.GetRecordSize());
    const int32_t seven = 7, three = 3;
    c.InitNewRecord(rec.data());
    c.SetFieldValue(kID, rec.data(), &seven);
    blobs.Blobs().OpenBlob(kNotes, rec.data(), TBlobMode::Write, false, false);
    const std::string notes = "The world, hello";
    blobs.Blobs().PutBlob(kNotes, rec.data(), 0, notes.data(), static_cast<int64_t>(notes.size()), false);
    c.AppendRecord(rec.data());
    blobs.Blobs().FreeBlob(kNotes, rec.data(), false);
    c.InitNewRecord(rec.data());
    c.SetFieldValue(kID, rec.data(), &three);
    c.AppendRecord(rec.data());
    blobs.Close();
    c.SetRecordWriteHooks(nullptr);
    c.CloseCursor();
  }

  // ---- Data file: header, two descriptors at 512, records of 40 bytes
  // (25 + 5 + 9 rounded up to 8) from 512 + 2 x 768.
  const std::vector<uint8_t> data = ReadFile("Exact.dat");
  constexpr std::size_t kRecords = 512 + 2 * 768, kR = 40;
  ASSERT_EQ(data.size(), kRecords + 2 * kR);
  TImage d(data.size());
  d.Common(data[0], 0, 3);
  d.U32(TTableFileHeader::kLastRecordID, 2);
  d.U32(TTableFileHeader::kLastAutoInc, 0);
  d.U32(TTableFileHeader::kRecordCount, 2);
  d.U16(TTableFileHeader::kRecordSize, kR);
  d.U16(TTableFileHeader::kFieldCount, 2);
  d.U16(TTableFileHeader::kBlobFieldCount, 1);
  d.U32(TTableFileHeader::kBlobBlockSize, 512);
  d.U32(TTableFileHeader::kBlobRevision, 1);
  d.U32(TTableFileHeader::kIndexPageSize, 1024);
  const double stored = GetLEDouble(&data[TTableFileHeader::kLastUpdated]);
  EXPECT_NEAR(stored + TTableFileHeader::kLastUpdatedBias, rtl::Now(), 1.0 / 24);
  d.Raw(TTableFileHeader::kLastUpdated, &data[TTableFileHeader::kLastUpdated], 8);
  d.Text(TTableFileHeader::kDescription, "Exact");
  d.U16(TTableFileHeader::kUserMajor, 4);
  d.U16(TTableFileHeader::kUserMinor, 2);
  // The header-changed flag is stored as it stands when the header is written.
  d.U8(TTableFileHeader::kDataChangedFlag, 1);
  d.Field(512, kID, "ID", T::Integer, 0, 0, 4, 25);
  d.Field(512 + 768, kNotes, "Notes", T::Blob, T::SubTypeMemo, 0, 8, 30);
  auto record = [&](std::size_t at, int32_t record_id, int32_t id, int32_t blob_block, int32_t revision) {
    // Status 0; a live record's link holds its own physical record number.
    d.U8(at + 0, 0);
    d.U32(at + 1, static_cast<uint32_t>(record_id));
    d.U32(at + 5, static_cast<uint32_t>(record_id));
    d.U8(at + 25, 1);
    d.U32(at + 26, static_cast<uint32_t>(id));
    if (blob_block) {
      d.U8(at + 30, 1);
      d.U32(at + 31, static_cast<uint32_t>(blob_block));
      d.U32(at + 35, static_cast<uint32_t>(revision));
    }
    // The hash covers the bytes after the header with the BLOB field left out.
    std::vector<uint8_t> hashed(&d.bytes[at + 25], &d.bytes[at + kR]);
    std::fill(hashed.begin() + 5, hashed.begin() + 14, 0);
    const TDigest h = DigestBuffer(hashed.data(), hashed.size());
    d.Raw(at + 9, h.data(), h.size());
  };
  record(kRecords, 1, 7, 1, 1);
  record(kRecords + kR, 2, 3, 0, 0);
  ExpectSameBytes(data, d.bytes, "data file");

  // ---- Index file: header, slot k at 512 + 768k, page n at 25,088 + (n - 1)P.
  const std::vector<uint8_t> index = ReadFile("Exact.idx");
  constexpr std::size_t kPages = 512 + 768 * 32, kP = 1024;
  ASSERT_EQ(index.size(), kPages + 3 * kP);
  TImage x(index.size());
  x.Common(index[0], 0, 4);
  // Page 1 holds the parameters the creating cursor's close wrote; the first
  // append made page 2 the primary root and page 3 the full-text root.
  x.U32(TTableFileHeader::kRootPages + 0, 2);
  x.U32(TTableFileHeader::kRootPages + 4 * 31, 3);
  x.U32(TTableFileHeader::kDataRootPages + 4 * 31, 1);
  x.U8(TTableFileHeader::kIndexChangedFlag, 1);
  // The primary index keeps no name.
  x.U16(512 + TIndexDescriptor::kKeyLength, 5);
  x.U8(512 + TIndexDescriptor::kUnique, 1);
  x.U8(512 + TIndexDescriptor::kFieldCount, 1);
  x.U16(512 + TIndexDescriptor::kFieldNumbers, kID);
  const std::size_t text = 512 + 768 * 31;
  x.Text(text, "Sys Text");
  x.U16(text + TIndexDescriptor::kKeyLength, 68);
  x.U8(text + TIndexDescriptor::kCompression, 3);
  x.U8(text + TIndexDescriptor::kFieldCount, 1);
  x.U16(text + TIndexDescriptor::kFieldNumbers, kNotes);
  x.U8(text + TIndexDescriptor::kNoCounts, 1);
  // Primary root leaf: kind 3, two entries of key and physical record number,
  // in key order (ID 3 in record 2 first).
  std::size_t at = kPages + kP;
  x.U8(at, 3);
  x.U16(at + 1, 2);
  at += 13;
  for (auto [id, record_number] : {std::pair{3, 2}, std::pair{7, 1}}) {
    const std::vector<uint8_t> key = IntegerKey(id);
    x.Raw(at, key.data(), key.size());
    x.U32(at + 5, static_cast<uint32_t>(record_number));
    at += 9;
  }
  // Full-text root leaf, fully compressed: per entry the bytes shared with the
  // previous key, the zero bytes dropped before the RecordID, the rest of the
  // key, the RecordID, the physical record number.  "The" is a stop word.
  at = kPages + 2 * kP;
  x.U8(at, 3);
  x.U16(at + 1, 2);
  const std::vector<uint8_t> entries = {
      0, 56, 1, 0, kNotes, 'H', 'E', 'L', 'L', 'O', 0x80, 0, 0, 1, 1, 0, 0, 0,
      3, 56, 'W', 'O', 'R', 'L', 'D', 0x80, 0, 0, 1, 1, 0, 0, 0};
  x.U16(at + 11, static_cast<uint16_t>(entries.size()));
  x.Raw(at + 13, entries.data(), entries.size());
  // Parameter page: kind 4, then the stop words sorted, the two 32-byte sets.
  at = kPages;
  x.U8(at, 4);
  at += 13;
  x.U32(at, 2);
  x.U32(at + 4, 3);
  x.Raw(at + 8, "and", 3);
  x.U32(at + 11, 3);
  x.Raw(at + 15, "the", 3);
  x.U32(at + 18, 32);
  for (int c : {' ', ','}) x.bytes[at + 22 + c / 8] |= static_cast<uint8_t>(1 << (c % 8));
  x.U32(at + 54, 32);
  for (int ch = 'A'; ch <= 'Z'; ++ch)
    for (int c : {ch, ch + 32}) x.bytes[at + 58 + c / 8] |= static_cast<uint8_t>(1 << (c % 8));
  ExpectSameBytes(index, x.bytes, "index file");

  // ---- BLOB file: header, block 1 at 512 holding the whole text.
  const std::vector<uint8_t> blob = ReadFile("Exact.blb");
  ASSERT_EQ(blob.size(), 512u + 512);
  TImage b(blob.size());
  b.Common(blob[0], 0, 2);
  b.U8(TTableFileHeader::kBlobChangedFlag, 1);
  b.U16(512 + 8, 16);
  b.U32(512 + 10, 1);
  b.U32(512 + 14, 16);
  b.Raw(512 + 18, "The world, hello", 16);
  ExpectSameBytes(blob, b.bytes, "BLOB file");

  // Each file's change counter moved with the writes.
  for (const std::vector<uint8_t>* f : {&data, &index, &blob}) EXPECT_GT(GetLE32(f->data()), 0u);
}

}  // namespace
}  // namespace tarn::testing_support
