// Test support of the BLOB tests: a stand-in cursor for the open BLOBs over a
// real BLOB file, with its data file as a map of stored record images.  The
// table has a MEMO field kMemo (full-text indexed) and a BLOB field kPacked
// (compression level 6), and a string field kName.
#pragma once

#include <map>

#include "db/engine/codec/le_bytes.h"
#include "db/table/open_blobs.h"
#include "db/table/table_test_support.h"

namespace tarn::testing_support {

constexpr uint16_t kMemo = 2;
constexpr uint16_t kPacked = 3;
constexpr uint16_t kName = 4;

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

// A table of ID, Notes (kMemo), Packed (kPacked) and Name VARCHAR(30), its
// stand-in cursor and open BLOBs, and the post steps of a record write.
class BlobTableTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    TTableDefinition def = SampleDefinition();
    def.FieldDefs = {MakeField(1, "ID", TEngineDataType::Integer),
                     MakeField(kMemo, "Notes", TEngineDataType::Blob, TEngineDataType::SubTypeMemo),
                     MakeField(kPacked, "Packed", TEngineDataType::Blob),
                     MakeField(kName, "Name", TEngineDataType::String, 0, 30)};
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

}  // namespace tarn::testing_support
