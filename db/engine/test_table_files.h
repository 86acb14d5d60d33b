// Minimal table files for the engine core's tests only (no real table format).
//
// Each file: a 512-byte header (change counter at 0, block count at 4, BLOB
// field count at 8 in the data file) followed by fixed-size blocks (data 32,
// index and BLOB 64 bytes).  The header image lives in memory as the table
// file classes keep theirs; buffers are plain TBuffer blocks.
#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/text/byte_sets.h"
#include "db/engine/data_table.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/storage_errors.h"
#include "db/engine/storage/table_files.h"

namespace tarn {

// Shared behaviour of the three test files. Getters and setters work on header_, the header image
// in memory, and marked_ records that the image holds something not yet written. WriteHeader
// carries the image to disk and ReadHeader replaces it from disk.
template <typename Base>
class TTestTableFile : public Base {
 public:
  // Fixes three things at once: the size of header_, the smallest file Open accepts and the number
  // of bytes each header read or write moves.
  static constexpr int64_t kHeader = 512;
  TTestTableFile(TDataTable* table, uint32_t block_size) : Base(table), block_size_(block_size) {}

  // The size is checked before the header is read, since a shorter file could not fill the image.
  // The name is copied first so that the error can still carry it after Close. ReadHeader precedes
  // InitCache, so GetBlockCount already answers from the file when the cache is set up.
  void Open() override {
    TBufferedFile::Open();
    if (this->GetSize() < kHeader) {
      std::string name = this->FileName;
      this->Close();
      RaiseTableError(TARN_READERR, name);
    }
    ReadHeader();
    this->InitCache();
  }
  // A new file starts from an all-zero, unmarked image, so WriteHeader(false) does nothing until
  // some change marks it.
  void CreateFile() override {
    TBufferedFile::CreateFile();
    header_.fill(0);
    marked_ = false;
    this->InitCache();
  }
  std::unique_ptr<TBuffer> CreateBuffer() override { return TBuffer::Make<TBuffer>(GetBufferDataSize(), this); }
  [[noreturn]] void RaiseBuffersCorrupt() override {
    RaiseTableError(TARN_FILECORRUPT, this->GetTableName(), this->GetDatabaseName());
  }
  void CheckCanGrow() override {}
  // Put does not mark the header, so the mark is set here; the new count reaches the disk with the
  // next WriteHeader.
  void BlockAdded() override {
    Put(4, Get(4) + 1);
    marked_ = true;
  }
  uint32_t GetMaxBuffers() override { return 16; }
  uint32_t GetMaxReadAhead() override { return 4; }
  uint32_t GetDiskBlockSize() override { return block_size_; }
  uint32_t GetBufferDataSize() override { return block_size_; }
  int64_t GetHeaderSize() override { return kHeader; }
  uint32_t GetBlockCount() override { return Get(4); }
  uint32_t GetChangeCount() override { return Get(0); }
  uint32_t GetRecentProbeDepth() override { return 4; }
  uint32_t GetGrowStep() override { return 8; }
  // Overwrites the whole image, so changes not yet written are dropped and the mark is cleared
  // with them.
  void ReadHeader() override {
    TFileAccessGuard guard(this->File);
    this->Seek(0, 0);
    this->ReadBytes(header_.data(), kHeader);
    marked_ = false;
  }
  // An unmarked header is written only when forced. The change counter goes up before the write,
  // so the bytes on disk carry the new number: with 5 in the image, 6 is written. HeaderChanged in
  // another open of the file detects the write by that difference.
  bool WriteHeader(bool force) override {
    if (!force && !marked_) return false;
    Put(0, Get(0) + 1);
    {
      // The inner block ends the guard's scope before the table is told of the write.
      TFileAccessGuard guard(this->File);
      this->Seek(0, 0);
      this->WriteBytes(header_.data(), kHeader);
    }
    if (this->Table) this->Table->MarkWritten();
    marked_ = false;
    return true;
  }
  // Raises the counter at once, without writing. A later WriteHeader raises it again, so 5 becomes
  // 6 here and 7 on disk.
  void MarkHeaderChanged() override {
    Put(0, Get(0) + 1);
    marked_ = true;
    if (this->Table) this->Table->MarkWritten();
  }
  void ValidateHeader() override {}
  bool VerifyContents(TCacheCursor*, TVerifyMode) override { return true; }
  // The old counter must be taken before ReadHeader replaces the image. The image is fresh
  // afterwards whatever the answer, and unwritten changes in it are gone.
  bool HeaderChanged() override {
    uint32_t before = Get(0);
    ReadHeader();
    return before != Get(0);
  }
  // The saved state is 513 bytes: the 512-byte header followed by one byte for the mark, so that a
  // restore also brings back whether a write was due.
  void SaveHeaderState(std::vector<uint8_t>& image) override {
    image.assign(header_.begin(), header_.end());
    image.push_back(marked_ ? 1 : 0);
  }
  // An image of another size, such as an empty one, is ignored and leaves the current header as it
  // is.
  void RestoreHeaderState(const std::vector<uint8_t>& image) override {
    if (image.size() != kHeader + 1) return;
    std::memcpy(header_.data(), image.data(), kHeader);
    marked_ = image[kHeader] != 0;
  }
  void CheckStructure() override {}
  bool VerifyHeader(TCacheCursor*, bool) override { return true; }
  // The block count must fall to 0 together with the cut, so that the next BlockAdded counts block
  // 1.
  void ResetToEmpty() override {
    this->TruncateToHeader();
    Put(4, 0);
    marked_ = true;
  }
  void GetHeader(uint8_t* image) const override { std::memcpy(image, header_.data(), kHeader); }
  uint32_t PendingWrites() const override { return marked_ ? 1 : 0; }

  // The offset is in bytes and must leave four bytes inside the 512-byte image, so 508 is the
  // highest. Copying with memcpy avoids alignment and aliasing trouble; values are in the
  // machine's byte order.
  uint32_t Get(std::size_t at) const {
    uint32_t v;
    std::memcpy(&v, header_.data() + at, 4);
    return v;
  }
  // Changes the image only. Callers set marked_ themselves when the change has to reach the disk.
  void Put(std::size_t at, uint32_t v) { std::memcpy(header_.data() + at, &v, 4); }

 protected:
  std::array<uint8_t, kHeader> header_{};
  // True while the image holds changes to be written; loading, creating or writing the header
  // clears it.
  bool marked_ = false;
  uint32_t block_size_;
};

class TTestDataFile : public TTestTableFile<TDataFileBase> {
 public:
  explicit TTestDataFile(TDataTable* table) : TTestTableFile(table, 32) {}
  uint16_t GetBlobFieldCount() override { return static_cast<uint16_t>(Get(8)); }
  bool GetEncrypted() override { return false; }
  void GetPasswordCheck(uint8_t* check) override { std::memset(check, 0, 16); }
  bool WriteFieldDefs() override { return false; }
  // Counters at 12 (records), 16 (last RecordID), 20 (autoinc), 24 (BLOB
  // revision) and 28 (deleted-record head) of this stand-in header.
  int32_t GetRecordCount() const override { return static_cast<int32_t>(Get(12)); }
  void SetRecordCount(int32_t n) override { Set(12, n); }
  void IncRecordCount() override { Set(12, GetRecordCount() + 1); }
  void DecRecordCount() override { Set(12, GetRecordCount() - 1); }
  int32_t GetLastRecordID() const override { return static_cast<int32_t>(Get(16)); }
  void SetLastRecordID(int32_t n) override { Set(16, n); }
  int32_t NextRecordID() override { return Next(16); }
  int32_t GetLastAutoInc() const override { return static_cast<int32_t>(Get(20)); }
  void SetLastAutoInc(int32_t n) override { Set(20, n); }
  int32_t NextBlobRevision() override { return Next(24); }
  // A head of 0 means that the deleted list is empty: with 3 blocks the answer is then 4, while a
  // head of 2 answers 2. Nothing is taken off the list here; the caller moves the head with
  // SetFreeRecord.
  int32_t GetFreeRecord() override {
    const uint32_t head = Get(28);
    return static_cast<int32_t>(head ? head : GetBlockCount() + 1);
  }
  void SetFreeRecord(int32_t n) override { Set(28, n); }
  // Settings at 32 (locale), 36 (BLOB block size), 40 (index page size), 44
  // (user versions, 16 bits each); the description and the field definitions
  // are kept beside the header image.
  uint16_t GetFieldCount() const override { return static_cast<uint16_t>(fields_.size()); }
  uint16_t GetRecordSize() const override { return 32; }
  int32_t GetBlobBlockSize() const override { return static_cast<int32_t>(Get(36)); }
  int32_t GetIndexPageSize() const override { return static_cast<int32_t>(Get(40)); }
  int32_t GetLocaleID() const override { return static_cast<int32_t>(Get(32)); }
  uint16_t GetUserMajorVersion() const override { return static_cast<uint16_t>(Get(44)); }
  uint16_t GetUserMinorVersion() const override { return static_cast<uint16_t>(Get(44) >> 16); }
  std::string GetDescription() const override { return description_; }
  double GetLastUpdated() const override { return 0; }
  // The two unnamed arguments are not stored, in line with GetEncrypted and GetPasswordCheck,
  // which answer fixed values.
  void SetTableProperties(int32_t locale, uint16_t user_major, int32_t last_autoinc,
                          int32_t blob_block_size, int32_t index_page_size,
                          std::string_view description, const uint8_t*, bool,
                          uint16_t user_minor) override {
    Set(32, locale);
    Set(36, blob_block_size);
    Set(40, index_page_size);
    // The major version takes the low 16 bits and the minor the high 16: major 2 and minor 5 give
    // 327682. Set on the neighbouring lines has already marked the header.
    Put(44, static_cast<uint32_t>(user_major) | (static_cast<uint32_t>(user_minor) << 16));
    Set(20, last_autoinc);
    description_ = std::string(description);
  }
  // Positions start at 1; 0 or a position past the end answers null. The pointer goes into
  // fields_, so it must not be kept across InitNewFile, which replaces the vector.
  TFieldDescriptor* GetFieldDefAt(int position) override {
    if (position < 1 || static_cast<std::size_t>(position) > fields_.size()) return nullptr;
    return &fields_[static_cast<std::size_t>(position - 1)];
  }
  // Searches by the number stored in the descriptor, which need not equal its position in the
  // vector.
  TFieldDescriptor* FindFieldDefByNumber(int number) override {
    for (auto& f : fields_)
      if (f.FieldNo() == number) return &f;
    return nullptr;
  }
  // An unknown name gives position 0, which GetFieldDefAt turns into null.
  TFieldDescriptor* FindFieldDef(std::string_view name) override {
    return GetFieldDefAt(FindFieldNo(name));
  }
  int FindFieldNo(std::string_view name) override {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (SameName(fields_[i].Name(), name)) return static_cast<int>(i + 1);
    return 0;
  }
  // An invalid position is ignored. The header is not marked because fields_ lies outside its
  // image.
  void UpdateFieldDef(int position, const TFieldDescriptor& source) override {
    if (TFieldDescriptor* d = GetFieldDefAt(position)) *d = source;
  }
  void InitNewFile(const TTableDefinition& definition, const uint8_t*) override {
    uint32_t blobs = 0;
    for (const auto& f : definition.FieldDefs)
      if (f.Data[164] == 3) ++blobs;
    Put(8, blobs);
    fields_ = definition.FieldDefs;
    marked_ = true;
  }

 private:
  // Marks the header even when the value stays the same, unlike Change in the index file.
  void Set(std::size_t at, int32_t v) {
    Put(at, static_cast<uint32_t>(v));
    marked_ = true;
  }
  // Stores the raised counter before answering it, so two calls never give the same number in a
  // row: 0 gives 1, then 2, and 2,147,483,647 gives 1.
  int32_t Next(std::size_t at) {
    const int32_t next = IncrementWrapping(static_cast<int32_t>(Get(at)));
    Set(at, next);
    return next;
  }
  // Compares without regard to case. The casts to unsigned char are needed because toupper is
  // undefined for negative char values.
  static bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) !=
          std::toupper(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }
  std::string description_;
  std::vector<TFieldDescriptor> fields_;
};

class TTestIndexFile : public TTestTableFile<TIndexFileBase> {
 public:
  explicit TTestIndexFile(TDataTable* table) : TTestTableFile(table, 64) {}
  void ReadIndexDefs() override {}
  bool WriteIndexDefs(bool) override { return false; }
  void InitEmptyIndex() override { header_.fill(0); }
  void InitNewFile(const TTableDefinition&) override { marked_ = true; }
  // Secondary index count at 8, free-page head at 28, root pages at 64 + 4n
  // and parameter pages at 192 + 4n of this stand-in header.
  int GetIndexCount() const override { return static_cast<int>(Get(8)); }
  // Clamped to 0..30, because slot 0 is the primary index and slot 31 the full-text index; 35 is
  // stored as 30.
  void SetIndexCount(int n) override {
    Change(8, static_cast<uint32_t>(n < 0 ? 0 : n > 30 ? 30 : n));
  }
  bool HasDefaultPrimaryIndex() const override { return true; }
  bool IndexExists(std::string_view) const override { return false; }
  // The two page tables do not overlap: slot 31 has its root at 64 + 124 = 188, and the parameter
  // pages begin at 192. An index number outside 0..31 answers 0.
  int32_t GetRootPage(int n) const override { return Slot(n) ? Value(64 + 4 * n) : 0; }
  void SetRootPage(int n, int32_t page) override {
    if (Slot(n)) Change(static_cast<std::size_t>(64 + 4 * n), static_cast<uint32_t>(page));
  }
  int32_t GetDataRootPage(int n) const override { return Slot(n) ? Value(192 + 4 * n) : 0; }
  void SetDataRootPage(int n, int32_t page) override {
    if (Slot(n)) Change(static_cast<std::size_t>(192 + 4 * n), static_cast<uint32_t>(page));
  }
  // With no free page listed, answers the page after the last one: 5 blocks give 6.
  int32_t GetFreePage() const override {
    return Get(28) ? Value(28) : static_cast<int32_t>(Get(4) + 1);
  }
  void SetFreePage(int32_t n) override { Change(28, static_cast<uint32_t>(n)); }
  // Definitions are kept as given, without checks.
  const TIndexDescriptor& GetIndexDef(int n) const override {
    return defs_[static_cast<std::size_t>(n < 0 ? 0 : n > 31 ? 31 : n)];
  }
  void SetIndexDef(int n, const TIndexDescriptor& source) override {
    if (Slot(n)) defs_[static_cast<std::size_t>(n)] = source;
  }
  void UpdateIndexDef(int n, const TIndexDescriptor& source) override { SetIndexDef(n, source); }
  void AddPrimaryIndexDef(const TIndexDescriptor& source) override { defs_[0] = source; }
  // Takes the slot after the last secondary index: with 2 present, the new one goes to slot 3 and
  // the count becomes 3. With 30 present the call does nothing, which keeps slot 31 free for the
  // full-text index.
  void AddSecondaryIndexDef(const TIndexDescriptor& source) override {
    const int n = GetIndexCount() + 1;
    if (n > 30) return;
    defs_[static_cast<std::size_t>(n)] = source;
    SetIndexCount(n);
  }
  // Clears the slot in place; the other indexes keep their numbers.
  void DeleteIndexDef(int n, bool) override {
    if (Slot(n)) defs_[static_cast<std::size_t>(n)] = TIndexDescriptor{};
  }

 private:
  static bool Slot(int n) { return n >= 0 && n < 32; }
  std::array<TIndexDescriptor, 32> defs_{};
  int32_t Value(int at) const { return static_cast<int32_t>(Get(static_cast<std::size_t>(at))); }
  // Storing an equal value leaves the mark alone, so it causes no header write.
  void Change(std::size_t at, uint32_t v) {
    if (Get(at) == v) return;
    Put(at, v);
    marked_ = true;
  }
};

class TTestBlobFile : public TTestTableFile<TBlobFileBase> {
 public:
  explicit TTestBlobFile(TDataTable* table) : TTestTableFile(table, 64) {}
  // Free-block head at 28 of this stand-in header.
  int32_t GetFreeBlock() const override {
    return static_cast<int32_t>(Get(28) ? Get(28) : Get(4) + 1);
  }
  void SetFreeBlock(int32_t n) override {
    if (Get(28) == static_cast<uint32_t>(n)) return;
    Put(28, static_cast<uint32_t>(n));
    marked_ = true;
  }
};

// Hands the engine core these test files in place of real ones; each call makes a new file object,
// owned by the caller and bound to the given table.
class TTestTableFactory : public TTableFileFactory {
 public:
  std::unique_ptr<TDataFileBase> CreateDataFile(TDataTable* t) override {
    return std::make_unique<TTestDataFile>(t);
  }
  std::unique_ptr<TIndexFileBase> CreateIndexFile(TDataTable* t) override {
    return std::make_unique<TTestIndexFile>(t);
  }
  std::unique_ptr<TBlobFileBase> CreateBlobFile(TDataTable* t) override {
    return std::make_unique<TTestBlobFile>(t);
  }
};

}  // namespace tarn
