// Open BLOBs of a cursor: open, read, write, free, limits, handles, posting
// and stale chains, on a real BLOB file with a stand-in cursor.
#include "db/table/open_blobs.h"

#include <map>

#include "db/table/blob_chain.h"
#include "db/table/blob_field_ref.h"
#include "db/engine/le_bytes.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

constexpr uint16_t kMemo = 2;    // MEMO, full-text indexed
constexpr uint16_t kPacked = 3;  // BLOB, compression level 6

class FakeBlobCursor : public TBlobCursorHost {
 public:
  FakeBlobCursor(TBlobFile& file, const std::vector<TFieldDescriptor>& fields)
      : file_(file), fields_(fields) {}
  const TFieldDescriptor* GetBlobFieldDef(uint16_t field, bool) override {
    for (const auto& f : fields_)
      if (f.FieldNo() == field && f.DataType() == TEngineDataType::Blob) return &f;
    return nullptr;
  }
  std::vector<uint16_t> GetBlobFieldNumbers(bool) override { return {kMemo, kPacked}; }
  bool IsTextIndexField(uint16_t field, bool) override { return field == kMemo; }
  void BeginTableRead() override { ++reads; }
  void ReadUnlockTable() override { --reads; }
  bool ReadStoredRecord(int32_t n, std::vector<uint8_t>& image) override {
    auto it = stored.find(n);
    if (it == stored.end()) return false;
    image = it->second;
    return true;
  }
  int32_t NextBlobRevision() override { return ++revision; }
  TBlobFile& GetBlobFile() override { return file_; }
  TCacheCursor* GetCacheCursor() override { return nullptr; }
  std::string GetTableName() override { return "T"; }
  std::string GetDatabaseName() override { return "D"; }

  std::map<int32_t, std::vector<uint8_t>> stored;  // the data file, by record number
  int32_t revision = 100;
  int reads = 0;

 private:
  TBlobFile& file_;
  const std::vector<TFieldDescriptor>& fields_;
};

class OpenBlobsTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    TTableDefinition def = SampleDefinition();
    def.FieldDefs = {MakeField(1, "ID", TEngineDataType::Integer),
                     MakeField(kMemo, "Notes", TEngineDataType::Blob, TEngineDataType::SubTypeMemo),
                     MakeField(kPacked, "Packed", TEngineDataType::Blob)};
    def.FieldDefs[2].SetByte(TFieldDescriptor::kCompressionOffset, 6);
    record_size_ = ComputeFieldOffsets(def.FieldDefs);
    fields_ = def.FieldDefs;
    table_ = Create("T", def);
    host_ = std::make_unique<FakeBlobCursor>(*Blob(table_), fields_);
    blobs_ = std::make_unique<TOpenBlobs>(*host_, session_, GetEngine().Handles());
  }
  void TearDown() override {
    blobs_.reset();
    Close(table_);
    TableFilesTest::TearDown();
  }
  // A record buffer of physical record n with the given RecordID.
  std::vector<uint8_t> Record(int32_t n, int32_t id = 1) {
    std::vector<uint8_t> r(record_size_, 0);
    PutLE32(&r[kRecordLinkOffset], static_cast<uint32_t>(n));
    PutLE32(&r[kRecordIDOffset], static_cast<uint32_t>(id));
    return r;
  }
  TBlobFieldRef Ref(const std::vector<uint8_t>& r, uint16_t field) {
    return GetBlobFieldRef(fields_[field - 1], r.data());
  }
  // The post steps of a record write, leaving the stored image in the fake data file.
  void Post(std::vector<uint8_t>& r) {
    std::vector<uint8_t> image = r;
    blobs_->StampBlobRevisions(image.data(), true);
    blobs_->WriteBlobs();
    blobs_->RestoreBlobRefs(image.data(), true);
    blobs_->FreeAllBlobs(false);
    host_->stored[GetRecordNumber(image.data())] = image;
    for (uint16_t f : {kMemo, kPacked})  // the buffer keeps its handles, takes the revisions
      SetBlobRevision(fields_[f - 1], r.data(), Ref(image, f).Revision);
  }
  std::vector<uint8_t> ReadAll(std::vector<uint8_t>& r, uint16_t field) {
    const int32_t n = blobs_->GetBlobSize(field, r.data(), true);
    std::vector<uint8_t> out(static_cast<std::size_t>(n));
    EXPECT_EQ(blobs_->GetBlob(field, r.data(), 0, out.data(), n, true), static_cast<uint32_t>(n));
    return out;
  }
  void Put(std::vector<uint8_t>& r, uint16_t field, int64_t offset, const std::string& text) {
    blobs_->PutBlob(field, r.data(), offset, text.data(), static_cast<int64_t>(text.size()), true);
  }

  uint32_t record_size_ = 0;
  std::vector<TFieldDescriptor> fields_;
  TDataTable* table_ = nullptr;
  std::unique_ptr<FakeBlobCursor> host_;
  std::unique_ptr<TOpenBlobs> blobs_;
};

TEST_F(OpenBlobsTest, WriteReadAndEmptyThroughPosts) {
  std::vector<uint8_t> r = Record(1);
  EXPECT_EQ(blobs_->OpenBlob(kMemo, r.data(), TBlobMode::Write, true, false), 0);
  EXPECT_LT(Ref(r, kMemo).Reference, 0);
  EXPECT_FALSE(Ref(r, kMemo).HasValue);
  const std::string text(989, 'q');
  Put(r, kMemo, 0, text);
  EXPECT_TRUE(Ref(r, kMemo).HasValue);
  Post(r);
  const TBlobFieldRef stored = Ref(host_->stored[1], kMemo);
  EXPECT_EQ(stored.Reference, 1);
  EXPECT_TRUE(stored.HasValue);
  EXPECT_EQ(stored.Revision, 101);
  EXPECT_EQ(Blob(table_)->GetBlockCount(), 3u);
  blobs_->FreeBlob(kMemo, r.data(), true);
  EXPECT_EQ(Ref(r, kMemo).Reference, 1);
  EXPECT_EQ(blobs_->Count(), 0u);

  // Read back from the stored image; then emptied, the chain is freed.
  std::vector<uint8_t> again = host_->stored[1];
  EXPECT_EQ(blobs_->OpenBlob(kMemo, again.data(), TBlobMode::Write, true, false), 989);
  EXPECT_EQ(ReadAll(again, kMemo), std::vector<uint8_t>(text.begin(), text.end()));
  blobs_->TruncateBlob(kMemo, again.data(), 0, true);
  EXPECT_FALSE(Ref(again, kMemo).HasValue);
  Post(again);
  EXPECT_EQ(Ref(host_->stored[1], kMemo).Reference, 0);
  EXPECT_FALSE(Ref(host_->stored[1], kMemo).HasValue);
  EXPECT_EQ(Blob(table_)->Header().FreeHead(), 3);
  EXPECT_EQ(host_->reads, 0);  // every open ended its table read
}

TEST_F(OpenBlobsTest, CompressedFieldReadsBackAndStaysPlainInMemory) {
  std::vector<uint8_t> r = Record(1);
  blobs_->OpenBlob(kPacked, r.data(), TBlobMode::Write, true, false);
  const std::string text(5000, 'z');
  Put(r, kPacked, 0, text);
  Post(r);
  EXPECT_EQ(ReadAll(r, kPacked), std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(Blob(table_)->GetBlockCount(), 1u);  // the stream fits one block
  blobs_->FreeBlob(kPacked, r.data(), true);
  EXPECT_EQ(blobs_->OpenBlob(kPacked, r.data(), TBlobMode::Read, true, false), 5000);
  EXPECT_EQ(ReadAll(r, kPacked), std::vector<uint8_t>(text.begin(), text.end()));
}

TEST_F(OpenBlobsTest, ModesOffsetsAndBounds) {
  std::vector<uint8_t> w = Record(1), ro = Record(2);
  blobs_->OpenBlob(kMemo, w.data(), TBlobMode::Write, true, false);
  Put(w, kMemo, 10, "hello");
  std::vector<uint8_t> expected(10, 0);
  for (char c : std::string("hello")) expected.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(ReadAll(w, kMemo), expected);

  blobs_->OpenBlob(kMemo, ro.data(), TBlobMode::Read, true, false);
  Put(ro, kMemo, 0, "ignored");
  blobs_->TruncateBlob(kMemo, ro.data(), 40, true);
  EXPECT_EQ(blobs_->GetBlobSize(kMemo, ro.data(), true), 0);
  EXPECT_FALSE(blobs_->Blobs()[1]->Modified);

  uint8_t buf[32];
  EXPECT_EQ(blobs_->GetBlob(kMemo, w.data(), 15, buf, 4, true), 0u);
  EXPECT_EQ(blobs_->GetBlob(kMemo, w.data(), 12, buf, 30, true), 3u);
  EXPECT_EQ(buf[0], 'l');

  const struct {
    const char* what;
    std::function<void()> call;
  } bad[] = {
      {"negative read offset", [&] { blobs_->GetBlob(kMemo, w.data(), -1, buf, 1, true); }},
      {"negative read count", [&] { blobs_->GetBlob(kMemo, w.data(), 0, buf, -1, true); }},
      {"negative write offset", [&] { Put(w, kMemo, -4, "x"); }},
      {"write past 2^31 - 1", [&] { Put(w, kMemo, INT32_MAX, "x"); }},
      {"negative truncate", [&] { blobs_->TruncateBlob(kMemo, w.data(), -1, true); }},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf(c.call), TARN_INVALIDBLOBLEN);
  }
  EXPECT_EQ(blobs_->GetBlobSize(kMemo, w.data(), true), 15);
}

TEST_F(OpenBlobsTest, HandlesUsesAndTheOpenLimit) {
  std::vector<uint8_t> r = Record(1);
  blobs_->OpenBlob(kMemo, r.data(), TBlobMode::Read, true, false);
  EXPECT_EQ(blobs_->OpenBlob(kMemo, r.data(), TBlobMode::Read, true, false), 0);
  ASSERT_EQ(blobs_->Count(), 1u);
  EXPECT_EQ(blobs_->Blobs()[0]->UseCount, 2);
  // The handle is the registry's, for this session only.
  const THandle<TBlobBuffer> handle{-Ref(r, kMemo).Reference};
  THandleRegistry& registry = GetEngine().Handles();
  EXPECT_EQ(registry.Find(handle, session_), blobs_->Blobs()[0].get());
  EXPECT_EQ(registry.Find(handle, NewSession()), nullptr);
  blobs_->FreeBlob(kMemo, r.data(), true);
  EXPECT_EQ(blobs_->Count(), 1u);
  blobs_->FreeBlob(kMemo, r.data(), true);
  EXPECT_EQ(blobs_->Count(), 0u);
  EXPECT_EQ(Ref(r, kMemo).Reference, 0);
  EXPECT_EQ(registry.Find(handle, session_), nullptr);

  // Not open, freed twice, or opened by another cursor.
  EXPECT_EQ(ErrorOf([&] { blobs_->GetBlobSize(kMemo, r.data(), true); }), TARN_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorOf([&] { blobs_->FreeBlob(kMemo, r.data(), true); }), TARN_INVALIDBLOBHANDLE);
  FakeBlobCursor other_host(*Blob(table_), fields_);
  TOpenBlobs other(other_host, session_, GetEngine().Handles());
  other.OpenBlob(kMemo, r.data(), TBlobMode::Write, true, false);
  EXPECT_EQ(ErrorOf([&] { blobs_->OpenBlob(kMemo, r.data(), TBlobMode::Read, true, false); }),
            TARN_INVALIDBLOBOFFSET);
  EXPECT_EQ(ErrorOf([&] { blobs_->GetBlobSize(kMemo, r.data(), true); }), TARN_INVALIDBLOBHANDLE);

  // An internal reader's release-pending BLOB, opened again for writing, stays.
  std::vector<uint8_t> p = Record(2);
  blobs_->OpenBlob(kMemo, p.data(), TBlobMode::Read, true, true);
  blobs_->OpenBlob(kMemo, p.data(), TBlobMode::Write, true, false);
  EXPECT_EQ(blobs_->Blobs()[0]->UseCount, 1);
  EXPECT_FALSE(blobs_->Blobs()[0]->ReleasePending);

  std::vector<std::vector<uint8_t>> records;
  for (int i = 0; i < 127; ++i) records.push_back(Record(10 + i));
  for (auto& rec : records) blobs_->OpenBlob(kMemo, rec.data(), TBlobMode::Read, true, true);
  EXPECT_EQ(blobs_->Count(), 128u);
  std::vector<uint8_t> one_more = Record(500);
  EXPECT_EQ(ErrorOf([&] { blobs_->OpenBlob(kMemo, one_more.data(), TBlobMode::Read, true, false); }),
            TARN_OPENBLOBLIMIT);
  blobs_->FreeAllBlobs(false);  // the release-pending ones go
  EXPECT_EQ(blobs_->Count(), 1u);
}

TEST_F(OpenBlobsTest, StaleChainReloadsOrReportsTheRecordGone) {
  std::vector<uint8_t> r = Record(1, 77);
  blobs_->OpenBlob(kMemo, r.data(), TBlobMode::Write, true, false);
  Put(r, kMemo, 0, "first");
  Post(r);
  blobs_->FreeBlob(kMemo, r.data(), true);
  const std::vector<uint8_t> old_image = host_->stored[1];

  // Another cursor rewrites the BLOB.
  std::vector<uint8_t> theirs = host_->stored[1];
  blobs_->OpenBlob(kMemo, theirs.data(), TBlobMode::Write, true, false);
  Put(theirs, kMemo, 0, "second!");
  Post(theirs);
  blobs_->FreeBlob(kMemo, theirs.data(), true);

  std::vector<uint8_t> mine = old_image;
  EXPECT_EQ(blobs_->OpenBlob(kMemo, mine.data(), TBlobMode::Read, true, false), 7);
  EXPECT_EQ(Ref(mine, kMemo).Revision, Ref(host_->stored[1], kMemo).Revision);
  blobs_->FreeBlob(kMemo, mine.data(), true);

  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  } gone[] = {
      {"deleted", [](std::vector<uint8_t>& s) { s[kRecordStatusOffset] = kRecordDeleted; }},
      {"another record", [](std::vector<uint8_t>& s) { PutLE32(&s[kRecordIDOffset], 78); }},
  };
  for (const auto& c : gone) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> saved = host_->stored[1];
    c.change(host_->stored[1]);
    mine = old_image;
    EXPECT_EQ(ErrorOf([&] { blobs_->OpenBlob(kMemo, mine.data(), TBlobMode::Read, true, false); }),
              TARN_KEYORRECDELETED);
    EXPECT_EQ(blobs_->Count(), 0u);
    EXPECT_EQ(host_->reads, 0);
    host_->stored[1] = saved;
  }
}

TEST_F(OpenBlobsTest, OneWritePassServesOneRecord) {
  std::vector<uint8_t> a = Record(1), b = Record(2);
  blobs_->OpenBlob(kMemo, a.data(), TBlobMode::Write, true, false);
  blobs_->OpenBlob(kPacked, a.data(), TBlobMode::Write, true, false);
  Put(a, kMemo, 0, "one");
  Put(a, kPacked, 0, "two");
  EXPECT_TRUE(blobs_->WriteBlobs());
  EXPECT_FALSE(blobs_->WriteBlobs());  // nothing changed since
  blobs_->OpenBlob(kMemo, b.data(), TBlobMode::Write, true, false);
  Put(a, kMemo, 0, "uno");
  Put(b, kMemo, 0, "dos");
  EXPECT_EQ(ErrorOf([&] { blobs_->WriteBlobs(); }), TARN_MEMOCORRUPT);
}

}  // namespace
}  // namespace tarn
