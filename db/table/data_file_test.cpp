// The data file: record geometry, definitions, counters, header writes and the
// deleted-record list.
#include "db/table/data_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/record.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

// Runs the data file of a small table through its record layout, header counters, free list, block
// cache, locks and record hash. Tests create a table, take its TDataFile with Data and work below
// the cursor: a block comes from GetBuffer, is changed through TRecord or its raw bytes, marked
// dirty and released, and FlushBuffers carries it to the file. Several tests then read the file's
// bytes back, so the disk format is checked apart from the code that wrote it. The slot helpers in
// the middle play the cursor's part in keeping the deleted-record list.
class DataFileTest : public TableFilesTest {};

// A record is a 25-byte header plus, for each field, a has-value byte and the physical size,
// rounded up to a multiple of 8. One INTEGER gives 25 + 5 = 30, so 32; BYTES(14) gives exactly 40
// and gains no padding. VARCHAR(20) takes 21 bytes and its wide form 41, so with the INTEGER they
// come to 52, rounded to 56, and to 72.
TEST_F(DataFileTest, RecordSizeFollowsTheFields) {
  struct TCase {
    const char* what;
    std::vector<TFieldDescriptor> fields;
    uint32_t size;
    uint16_t second_phys;
  } cases[] = {
      {"one INTEGER", {MakeField(1, "A", TEngineDataType::Integer)}, 32, 0},
      {"exactly 40", {MakeField(1, "A", TEngineDataType::Bytes, 0, 14)}, 40, 0},
      {"VARCHAR(20)", {MakeField(1, "A", TEngineDataType::Integer), MakeField(2, "B", TEngineDataType::String, 0, 20)}, 56, 21},
      {"WIDECHAR(20)",
       {MakeField(1, "A", TEngineDataType::Integer),
        MakeField(2, "B", TEngineDataType::String, TEngineDataType::SubTypeWideChar, 20)},
       72, 41},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ComputeRecordSize(c.fields), c.size);
    EXPECT_EQ(ComputeFieldOffsets(c.fields), c.size);
    // A zero second_phys marks a case with a single field, where fields[1] does not exist.
    if (c.second_phys) {
      EXPECT_EQ(c.fields[1].PhysicalSize(), c.second_phys);
    }
  }
}

TEST_F(DataFileTest, SetFieldDefsLimits) {
  TDataTable* t = Create("T", SampleDefinition());
  TDataFile* f = Data(t);
  std::vector<TFieldDescriptor> blobs;
  for (int i = 1; i <= 128; ++i) blobs.push_back(MakeField(static_cast<int16_t>(i), "B" + std::to_string(i), TEngineDataType::Blob));
  EXPECT_EQ(ErrorOf([&] { f->SetFieldDefs(blobs); }), 0);
  EXPECT_EQ(f->GetBlobFieldCount(), 128);
  blobs.push_back(MakeField(129, "B129", TEngineDataType::Blob));
  EXPECT_EQ(ErrorOf([&] { f->SetFieldDefs(blobs); }), TARN_BLOBLIMIT);
  // The 127 fields of 512 bytes take 127 x 513 = 65,151, and the header brings that to 65,176. A
  // last field of 351 adds 352 and lands on 65,528, already a multiple of 8; one byte more rounds
  // up to 65,536, above the limit of 65,534.
  for (uint16_t last : {351, 352}) {
    std::vector<TFieldDescriptor> wide;
    for (int i = 1; i <= 127; ++i) wide.push_back(MakeField(static_cast<int16_t>(i), "W" + std::to_string(i), TEngineDataType::Bytes, 0, 512));
    wide.push_back(MakeField(128, "Last", TEngineDataType::Bytes, 0, last));
    if (last == 351) {
      EXPECT_EQ(f->SetFieldDefs(wide), 65528u);
    } else {
      EXPECT_EQ(ErrorOf([&] { f->SetFieldDefs(wide); }), TARN_RECTOOBIG);
    }
  }
  // An empty list is refused with the field-count error, not accepted as a record of header bytes
  // only.
  EXPECT_EQ(ErrorOf([&] { f->SetFieldDefs({}); }), TARN_FLDLIMIT);
  // The loop left the wide layout installed, so the sample definitions go back in before the table
  // closes.
  f->SetFieldDefs(SampleDefinition().FieldDefs);
  Close(t);
}

TEST_F(DataFileTest, CountersAndHeaderWrites) {
  TDataTable* t = Create("T", SampleDefinition());
  TDataFile* f = Data(t);
  // With no deleted records the answer is the next physical number, which is 1 in an empty file.
  EXPECT_EQ(f->GetFreeRecord(), 1);
  // From the largest 32-bit value the next RecordID starts again at 1 and does not turn negative.
  f->SetLastRecordID(2147483647);
  EXPECT_EQ(f->NextRecordID(), 1);
  EXPECT_EQ(f->NextBlobRevision(), 1);
  f->IncRecordCount();
  f->IncRecordCount();
  f->DecRecordCount();
  EXPECT_EQ(f->GetRecordCount(), 1);
  EXPECT_TRUE(f->WriteHeader(false));
  const int32_t count = static_cast<int32_t>(f->GetChangeCount());
  // Unchanged and not forced: nothing written.
  const std::vector<uint8_t> before = ReadFile("T.dat");
  EXPECT_FALSE(f->WriteHeader(false));
  EXPECT_EQ(ReadFile("T.dat"), before);
  // A setter that stores the same value does not mark the header.
  f->SetLastAutoInc(0);
  EXPECT_FALSE(f->WriteHeader(false));
  // Forcing writes an unchanged header too, and that write still moves the change count by one.
  EXPECT_TRUE(f->WriteHeader(true));
  EXPECT_EQ(static_cast<int32_t>(f->GetChangeCount()), count + 1);
  f->MarkHeaderChanged();
  EXPECT_TRUE(f->WriteHeader(false));
  // Marking the header and then writing it moves the count by two, where the forced write alone
  // moved it by one.
  EXPECT_EQ(static_cast<int32_t>(f->GetChangeCount()), count + 3);
  const std::vector<uint8_t> after = ReadFile("T.dat");
  EXPECT_EQ(GetLE32s(&after[0]), count + 3);
  // The time of the last write lies in the image as a little-endian double at byte 63;
  // GetLastUpdated returns it with a fixed number of days added.
  EXPECT_DOUBLE_EQ(f->GetLastUpdated(), GetLEDouble(&after[63]) + 693594.0);
  // Another opener notices the change through the counter.
  EXPECT_FALSE(f->RereadHeader());
  // Bytes 0 to 3 hold the change count, so overwriting them on disk looks like a write by another
  // opener, and the reread reports it.
  Patch("T.dat", 0, {0x7F, 0, 0, 0});
  EXPECT_TRUE(f->RereadHeader());
  Close(t);
}

TEST_F(DataFileTest, TruncateToHeaderKeepsTheSettings) {
  TDataTable* t = Create("T", SampleDefinition());
  TDataFile* f = Data(t);
  TBuffer* b = nullptr;
  for (uint32_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(f->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
    b->MarkDirty();
    f->ReleaseBuffer(b);
    f->IncRecordCount();
    f->NextRecordID();
  }
  f->SetFreeRecord(2);
  f->SetLastAutoInc(9);
  f->NextBlobRevision();
  t->FlushBuffers({.ForceDataHeader = true});
  // Header 512, four descriptors of 768 and three records of 72 make 3,800 bytes; the truncation
  // below leaves 3,584.
  ASSERT_EQ(ReadFile("T.dat").size(), 512u + 4 * 768 + 3 * 72);
  // The cached records go first, so that no buffer stands for a record the truncation cuts off.
  f->FreeAllBuffers();
  f->TruncateToHeader();
  EXPECT_EQ(ReadFile("T.dat").size(), 512u + 4 * 768);
  EXPECT_EQ(f->GetBlockCount(), 0u);
  EXPECT_EQ(f->GetFreeRecord(), 1);
  EXPECT_EQ(f->GetChangeCount(), 0u);
  EXPECT_EQ(f->GetRecordCount(), 0);
  EXPECT_EQ(f->GetLastRecordID(), 0);
  EXPECT_EQ(f->GetLastAutoInc(), 0);
  EXPECT_EQ(f->GetDescription(), "Sample table");
  EXPECT_EQ(f->GetUserMinorVersion(), 7);
  EXPECT_EQ(f->GetRecordSize(), 72);
  // The BLOB revision survives although the record count, RecordID, autoinc and change count
  // return to zero.
  EXPECT_EQ(f->Header().Get32(TTableFileHeader::kBlobRevision), 1);
  // Truncating leaves the header marked as changed, so an unforced write goes out and takes the
  // count from 0 to 1.
  EXPECT_TRUE(f->WriteHeader(false));
  EXPECT_EQ(f->GetChangeCount(), 1u);
  Close(t);
}

TEST_F(DataFileTest, FieldLookupsAndInPlaceUpdates) {
  TTableDefinition def = SampleDefinition();
  def.FieldDefs[1].SetName("RECORDID");  // a user field cannot shadow the system field
  TDataTable* t = Create("T", def);
  TDataFile* f = Data(t);
  for (const char* name : {"RecordID", "recordid", "RECORDID"}) EXPECT_EQ(f->FindFieldNo(name), -1);
  EXPECT_EQ(f->FindFieldNo("recordHASH"), -2);
  EXPECT_EQ(f->FindFieldNo("born"), 3);
  EXPECT_EQ(f->FindFieldNo("Missing"), 0);
  EXPECT_EQ(f->FindFieldDef("Missing"), nullptr);
  // The system fields answer to negative numbers and describe the record header: RecordID follows
  // the status byte and the four-byte link, hence offset 5.
  EXPECT_EQ(f->FindFieldDefByNumber(-1)->Offset(), 5);
  EXPECT_EQ(f->FindFieldDefByNumber(-2)->Size(), 16);
  EXPECT_EQ(f->FindFieldDefByNumber(4)->Name(), "Notes");
  EXPECT_EQ(f->FindFieldDefByNumber(9), nullptr);
  EXPECT_EQ(f->GetFieldDefAt(5), nullptr);
  EXPECT_FALSE(f->DefinitionsChanged());
  EXPECT_FALSE(f->WriteFieldDefs());
  const bool header_before = f->IsHeaderChanged();
  TFieldDescriptor source = *f->GetFieldDefAt(3);
  source.SetText(TFieldDescriptor::kDescriptionOffset, 100, "Date of birth");
  source.SetDataType(TEngineDataType::String);
  source.SetSize(99);
  source.SetOffset(1);
  // Only the description may get through. Type, size and offset fix where stored values lie, so
  // taking them from the source would make existing records unreadable.
  f->UpdateFieldDef(3, source);
  const TFieldDescriptor* d = f->GetFieldDefAt(3);
  EXPECT_EQ(d->GetText(TFieldDescriptor::kDescriptionOffset, 100), "Date of birth");
  EXPECT_EQ(d->DataType(), TEngineDataType::Date);
  EXPECT_EQ(d->Size(), 0);
  // 25 for the header, 5 for the INTEGER and 22 for the VARCHAR(20), each with its has-value byte,
  // put the third field at 52.
  EXPECT_EQ(d->Offset(), 52);
  EXPECT_TRUE(f->DefinitionsChanged());
  // Changed definitions have a flag of their own; the header's flag stays as it was.
  EXPECT_EQ(f->IsHeaderChanged(), header_before);
  Close(t);
}

// The deleted-record list as the cursor runs it on the data file.
int32_t TakeSlot(TDataFile* f) {
  const int32_t n = f->GetFreeRecord();
  const bool from_list = f->Header().FreeHead() != 0;
  TBuffer* b = nullptr;
  EXPECT_TRUE(f->GetBuffer(nullptr, 0, static_cast<uint32_t>(n), false, TReadDirection::None, b));
  auto* r = static_cast<TRecord*>(b);
  // The next link must be read before the status changes, because GetNextDeleted returns 0 for a
  // record that is not deleted.
  if (from_list) f->SetFreeRecord(r->GetNextDeleted());
  r->SetStatus(kRecordActive);
  // An active record's link field holds its own number.
  r->SetLinkQuiet(n);
  r->MarkDirty();
  f->ReleaseBuffer(b);
  return n;
}

void DeleteSlot(TDataFile* f, uint32_t n) {
  TBuffer* b = nullptr;
  EXPECT_TRUE(f->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
  auto* r = static_cast<TRecord*>(b);
  r->SetStatus(kRecordDeleted);
  // The old head goes into the record before the record becomes the head; the other way round it
  // would link to itself and the rest of the list would be lost.
  r->SetLink(f->Header().FreeHead());
  f->SetFreeRecord(static_cast<int32_t>(n));
  f->ReleaseBuffer(b);
}

int32_t LinkOf(TDataFile* f, uint32_t n) {
  TBuffer* b = nullptr;
  EXPECT_TRUE(f->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
  const int32_t link = static_cast<TRecord*>(b)->GetNextDeleted();
  f->ReleaseBuffer(b);
  return link;
}

TEST_F(DataFileTest, DeletedRecordListReusesSlotsLastDeletedFirst) {
  TDataTable* t = Create("T", SampleDefinition());
  TDataFile* f = Data(t);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(TakeSlot(f), i);
  DeleteSlot(f, 7);
  DeleteSlot(f, 3);
  // Deleting 7 and then 3 gives the list 3, 7, 0. Slots come back in that order, and once the list
  // is empty the next one is 9, after the eight existing records.
  EXPECT_EQ(f->GetFreeRecord(), 3);
  EXPECT_EQ(LinkOf(f, 3), 7);
  EXPECT_EQ(LinkOf(f, 7), 0);
  EXPECT_EQ(TakeSlot(f), 3);
  EXPECT_EQ(TakeSlot(f), 7);
  EXPECT_EQ(TakeSlot(f), 9);
  EXPECT_EQ(LinkOf(f, 3), 0);  // an active record has no deleted link
  f->SetFreeRecord(40);         // names no record
  EXPECT_EQ(ErrorOf([&] { f->GetFreeRecord(); }), TARN_FILECORRUPT);
  // The impossible head is cleared before the flush, so it does not reach the file.
  f->SetFreeRecord(0);
  t->FlushBuffers({.ForceDataHeader = true});
  Close(t);
}

TEST_F(DataFileTest, RecordSettersMarkDirtyExceptTheQuietLink) {
  TDataTable* t = Create("T", SampleDefinition());
  TBuffer* b = nullptr;
  ASSERT_TRUE(Data(t)->GetBuffer(nullptr, 0, 1, false, TReadDirection::None, b));
  auto* r = static_cast<TRecord*>(b);
  r->MarkClean();
  r->SetLinkQuiet(1);
  EXPECT_FALSE(r->IsDirty());
  EXPECT_EQ(r->GetNextDeleted(), 0);  // not deleted: no link
  r->SetStatus(kRecordDeleted);
  EXPECT_TRUE(r->IsDirty());
  // The quiet setter did store the 1; it shows only now that the status is deleted.
  EXPECT_EQ(r->GetNextDeleted(), 1);
  r->MarkClean();
  r->SetLink(6);
  EXPECT_TRUE(r->IsDirty());
  EXPECT_EQ(GetLE32(r->DataPtr() + 1), 6u);
  r->SetRecordID(-5);
  EXPECT_EQ(r->GetRecordID(), -5);
  uint8_t hash[16], back[16];
  for (int i = 0; i < 16; ++i) hash[i] = static_cast<uint8_t>(i + 100);
  r->SetRecordHash(hash);
  r->GetRecordHash(back);
  EXPECT_EQ(std::memcmp(hash, back, 16), 0);
  // Status, link and RecordID fill bytes 0 to 8, so the hash begins at byte 9.
  EXPECT_EQ(r->DataPtr()[9], 100);
  Data(t)->ReleaseBuffer(b);
  t->FlushBuffers({.ForceDataHeader = true});
  Close(t);
}

// Records appended past the end get buffers made afresh (on the heap that
// freed earlier records' buffers full of other bytes) and buffers evicted from
// a small cache; each must hold zeros only, so what reaches the file is what
// was written.  The file's bytes are checked, and the reopened table.
TEST_F(DataFileTest, RecordsAppendedPastTheEndHoldNoBytesOfReleasedBuffers) {
  TDataEngine& e = GetEngine();
  // Puts the engine-wide setting back from a destructor, so it is restored even when a failed
  // ASSERT returns from the test early.
  struct TRestore {
    TDataEngine& e;
    int32_t count;
    ~TRestore() { e.Settings.MaxTableDataBufferCount = count; }
  } restore{e, e.Settings.MaxTableDataBufferCount};
  e.Settings.MaxTableDataBufferCount = 4;
  TDataTable* t = Create("T", SampleDefinition());
  TDataFile* f = Data(t);
  const uint32_t block = f->GetDiskBlockSize();
  ASSERT_EQ(f->GetBufferDataSize(), block);
  auto append = [&](uint32_t n, uint8_t fill) {
    // The number must be one past the last block, or GetBuffer would hand back an existing record
    // instead of a new one.
    ASSERT_EQ(f->GetBlockCount() + 1, n);
    TBuffer* b = nullptr;
    ASSERT_TRUE(f->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
    for (uint32_t i = 0; i < block; ++i) ASSERT_EQ(b->DataPtr()[i], 0) << "record " << n << " byte " << i;
    EXPECT_FALSE(b->IsDirty());
    // With a fill of 0 the field area is left as it came, so a byte left over from another buffer
    // would travel on to the file and be caught there.
    if (fill != 0) std::memset(b->DataPtr() + kRecordHeaderSize, fill, block - kRecordHeaderSize);
    b->DataPtr()[kRecordStatusOffset] = kRecordActive;
    PutLE32(b->DataPtr() + kRecordLinkOffset, n);
    b->MarkDirty();
    f->ReleaseBuffer(b);
  };
  for (uint32_t n = 1; n <= 24; ++n) append(n, 0xEE);
  t->FlushBuffers({.ForceDataHeader = true});
  // The buffers go back to the heap; the next appends make theirs there.
  f->FreeAllBuffers();
  for (uint32_t n = 25; n <= 48; ++n) append(n, 0);
  t->FlushBuffers({.ForceDataHeader = true});
  EXPECT_EQ(f->GetBlockCount(), 48u);
  const std::string path = f->FileName;
  Close(t);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  t = Open("T");
  f = Data(t);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(f->GetHeaderSize()) + 48u * block);
  for (uint32_t n = 1; n <= 48; ++n) {
    const auto* image = reinterpret_cast<const uint8_t*>(bytes.data()) + f->GetHeaderSize() + (n - 1) * block;
    EXPECT_EQ(image[kRecordStatusOffset], kRecordActive) << n;
    EXPECT_EQ(GetLE32(image + kRecordLinkOffset), n);
    const uint8_t fill = n <= 24 ? 0xEE : 0;
    // Bytes 0 to 4, the status and link, are checked above. RecordID and hash were not written and
    // must be zero; the fill starts at byte 25.
    for (uint32_t i = 5; i < block; ++i) {
      const uint8_t expected = i < kRecordHeaderSize ? 0 : fill;
      ASSERT_EQ(image[i], expected) << "record " << n << " byte " << i;
    }
  }
  EXPECT_EQ(f->GetBlockCount(), 48u);
  Close(t);
}

TEST_F(DataFileTest, LockBytesLieBeyondTheLargestFile) {
  TDataTable* t = Create("T", SampleDefinition());
  TDataFile* f = Data(t);
  ASSERT_TRUE(f->LockRecord(1));
  // LockRegion with true asks for a byte range and with false gives it back. A refusal shows that
  // the byte is the one the earlier lock holds.
  EXPECT_FALSE(f->LockRegion(true, 4294967294LL, 1));  // record 1: Top - 1
  EXPECT_TRUE(f->UnlockRecord(1));
  ASSERT_TRUE(f->LockTable());
  EXPECT_FALSE(f->LockRegion(true, 4094967295LL, 1));  // first byte of the table range
  EXPECT_FALSE(f->LockRegion(true, 4294967294LL, 1));  // last byte
  // The table range begins right above the semaphore byte, so a semaphore can still be taken while
  // the table is locked.
  ASSERT_TRUE(f->LockRegion(true, 4094967294LL, 1));   // semaphore 1, just below
  EXPECT_TRUE(f->LockRegion(false, 4094967294LL, 1));
  EXPECT_TRUE(f->UnlockTable());
  ASSERT_TRUE(f->LockSemaphore(1));
  EXPECT_FALSE(f->LockRegion(true, 4094967294LL, 1));
  EXPECT_TRUE(f->UnlockSemaphore(1));
  Close(t);
}

// A flush saves each run of dirty records at once; every image it writes,
// plain or enciphered, must be the one the record's own SaveToDisk writes.
// The second flush's dirty records lie in runs with gaps between them.
TEST_F(DataFileTest, FlushedRunsHoldTheImagesEachRecordSaves) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    const std::string name = encrypted ? "E" : "P";
    TTableDefinition def = SampleDefinition();
    if (encrypted) {
      def.Encrypted = true;
      def.Password = "Secret";
      session_->AddPassword("Secret");
    }
    TDataTable* t = Create(name, def);
    TDataFile* f = Data(t);
    const uint32_t block = f->GetDiskBlockSize();
    std::map<uint32_t, std::vector<uint8_t>> expected;
    auto change = [&](uint32_t n, uint8_t fill) {
      TBuffer* b = nullptr;
      ASSERT_TRUE(f->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
      for (uint32_t i = 0; i < block; ++i) b->DataPtr()[i] = static_cast<uint8_t>(fill + i);
      b->DataPtr()[kRecordStatusOffset] = kRecordActive;
      b->MarkDirty();
      // The expected image comes from a copy, so the cached record is left for the flush to save.
      const std::unique_ptr<TBuffer> copy = f->CreateBuffer();
      copy->SetData(b->DataPtr());
      // Filled with a marker so that a byte SaveToDisk failed to write does not pass for a zero.
      expected[n].assign(block, 0xCC);
      copy->SaveToDisk(expected[n].data());
      f->ReleaseBuffer(b);
    };
    auto check_file = [&] {
      t->FlushBuffers({.ForceDataHeader = true});
      EXPECT_FALSE(f->HasDirtyBlocks());
      const std::vector<uint8_t> bytes = ReadFile(name + ".dat");
      const std::size_t header = static_cast<std::size_t>(f->GetHeaderSize());
      ASSERT_EQ(bytes.size(), header + std::size_t{40} * block);
      // Covers all 40 records each time, so the second check also shows that records between the
      // dirty runs kept their images.
      for (const auto& [n, image] : expected)
        EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin() + header + (n - 1) * block)) << n;
    };
    for (uint32_t n = 1; n <= 40; ++n) change(n, static_cast<uint8_t>(n));
    check_file();
    // The runs are 2 to 4, 9, 20 to 25 and 40. The new fill differs from the first for each of
    // them, even where it wraps: 40 x 7 = 280 becomes 24.
    for (const uint32_t n : {2u, 3u, 4u, 9u, 20u, 21u, 22u, 23u, 24u, 25u, 40u}) change(n, static_cast<uint8_t>(n * 7));
    check_file();
    Close(t);
  }
}

TEST_F(DataFileTest, RecordHashLeavesBlobReferencesOut) {
  TTableDefinition def = SampleDefinition();
  std::vector<const TFieldDescriptor*> fields;
  for (const auto& d : def.FieldDefs) fields.push_back(&d);
  std::vector<uint8_t> record(72, 0);
  record[25] = 1;
  record[26] = 42;
  const TDigest plain = ComputeRecordHash(fields, record.data(), 72, false);
  const TDigest masked = ComputeRecordHash(fields, record.data(), 72, true);
  // The hash covers the 47 bytes from 25 to the end of the 72-byte record, padding included; the
  // record header, where the hash itself is stored, stays out.
  EXPECT_EQ(plain, DigestBuffer(record.data() + 25, 47));
  // Byte 57 is the has-value byte of the BLOB field and its reference starts at 58. The masked
  // hash ignores both, while the plain one changes.
  record[57] = 1;
  record[58] = 5;  // a new BLOB reference
  EXPECT_EQ(ComputeRecordHash(fields, record.data(), 72, true), masked);
  EXPECT_NE(ComputeRecordHash(fields, record.data(), 72, false), plain);
}

}  // namespace
}  // namespace tarn
