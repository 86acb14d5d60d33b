// TDataFile: the data file (".dat") of one open table.
//
// It owns the data header image, the field descriptors (768 bytes each, stored
// at 512 + 768 x (position - 1), enciphered as one buffer in an encrypted
// table) and the cache of TRecord blocks: record n at 512 + 768F + (n - 1)R.
// Open checks version and signature (12035 / 12036), the field count (8961
// unless 1 to 1024) and the record geometry the cache relies on (8961 when the
// record size cannot hold the record header and a has-value byte per field),
// finds the password of an encrypted table
// (10498) and only then reads the definitions.
//
// Single-value setters mark the header changed only when the value differs; the
// counters that always move (record count, RecordID, BLOB revision, blocks)
// always mark it.  Definitions: SetFieldDefs installs copies, counts BLOB fields
// (9498 above 128) and computes the record size (9477 above 65,534).
// CheckHeader / VerifyHeader (data_file_verify.cpp) check the header and
// descriptors; VerifyHeader logs one line per finding and mends in a repair run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/core/error_codes.h"
#include "db/engine/storage/table_files.h"
#include "db/table/field_layout.h"
#include "db/table/table_file_common.h"
#include "db/table/table_header.h"

namespace tarn {

class TDataTable;

class TDataFile final : public TTableFileCommon<TDataFileBase> {
 public:
  explicit TDataFile(TDataTable* table);
  ~TDataFile() override;

  // ---- Life cycle -----------------------------------------------------------------
  void Open() override;
  void Close() override;
  void CreateFile() override;

  // ---- Block cache ------------------------------------------------------------------
  std::unique_ptr<TBuffer> CreateBuffer() override;
  // A made record is zero-filled, as Clear leaves one.
  std::unique_ptr<TBuffer> CreateClearedBuffer(int kind) override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void CheckCanGrow() override;
  uint32_t GetMaxBuffers() override;
  uint32_t GetMaxReadAhead() override;
  uint32_t GetDiskBlockSize() override { return GetRecordSize(); }
  uint32_t GetBufferDataSize() override { return GetRecordSize(); }
  int64_t GetHeaderSize() override { return 512 + 768 * static_cast<int64_t>(GetFieldCount()); }
  uint32_t GetRecentProbeDepth() override { return 4; }
  uint32_t GetGrowStep() override { return 64; }
  uint32_t ReadAhead(TCacheCursor* cursor, TReadDirection direction) override;
  // A record's cached form is its disk image, deciphered in an encrypted table
  // (and the other way round: TRecord::SaveToDisk is SaveImage and SaveImagesInPlace).
  bool ReadsThroughInPlace() override { return true; }
  void LoadImagesInPlace(uint8_t* images, uint32_t blocks) override;
  bool SavesInPlace() override { return true; }
  void SaveImagesInPlace(uint8_t* images, uint32_t blocks) override;

  // ---- Header -------------------------------------------------------------------------
  void TruncateToHeader() override;
  // Remote table (table_files_remote.cpp).
  void ReadRemoteHeader(TRemoteMessage& reply, uint64_t server_version) override;
  void ReadRemoteCounters(TRemoteMessage& reply) override;
  bool DefinitionsChanged() const { return defs_changed_; }
  uint32_t PendingWrites() const override {
    return TTableFileCommon::PendingWrites() + (defs_changed_ ? 1 : 0);
  }
  int64_t PendingHeaderBytes() override {
    return defs_changed_ ? GetHeaderSize() : TTableFileHeader::kSize;
  }

  // ---- Checks (data_file_verify.cpp) ----------------------------------------------------
  void CheckHeader();
  void CheckStructure() override { CheckHeader(); }
  void ValidateHeader() override { CheckHeader(); }
  bool VerifyHeader(TCacheCursor* cursor, bool repair) override;
  bool VerifyContents(TCacheCursor* cursor, TVerifyMode mode) override {
    return VerifyHeader(cursor, mode == TVerifyMode::Repair);
  }

  // ---- Definitions ------------------------------------------------------------------------
  void ReadFieldDefs();
  bool WriteFieldDefs() override;
  uint32_t SetFieldDefs(const std::vector<TFieldDescriptor>& fields);
  void FreeFieldDefs();
  void UpdateFieldDef(int position, const TFieldDescriptor& source) override;
  TFieldDescriptor* GetFieldDefAt(int position) override;
  TFieldDescriptor* FindFieldDefByNumber(int number) override;
  TFieldDescriptor* FindFieldDef(std::string_view name) override;
  int FindFieldNo(std::string_view name) override;
  uint16_t GetFieldCount() const override { return header_.Get16(TTableFileHeader::kFieldCount); }
  uint16_t GetBlobFieldCount() override { return header_.Get16(TTableFileHeader::kBlobFieldCount); }
  // The table settings and field definitions of a new file.
  void InitNewFile(const TTableDefinition& definition, const uint8_t* check_value) override;

  // ---- Table settings ------------------------------------------------------------------------
  void SetTableProperties(int32_t locale, uint16_t user_major, int32_t last_autoinc,
                          int32_t blob_block_size, int32_t index_page_size,
                          std::string_view description, const uint8_t* check_value,
                          bool encrypted, uint16_t user_minor) override;
  uint16_t GetRecordSize() const override { return header_.Get16(TTableFileHeader::kRecordSize); }
  int32_t GetBlobBlockSize() const override { return header_.Get32(TTableFileHeader::kBlobBlockSize); }
  int32_t GetIndexPageSize() const override { return header_.Get32(TTableFileHeader::kIndexPageSize); }
  int32_t GetLocaleID() const override { return header_.Get32(TTableFileHeader::kLocaleID); }
  uint16_t GetUserMajorVersion() const override { return header_.Get16(TTableFileHeader::kUserMajor); }
  uint16_t GetUserMinorVersion() const override { return header_.Get16(TTableFileHeader::kUserMinor); }
  std::string GetDescription() const override;
  bool GetEncrypted() override { return header_.Get8(TTableFileHeader::kEncrypted) == 1; }
  void GetPasswordCheck(uint8_t* check_value) override;
  double GetLastUpdated() const override;

  // ---- Counters ----------------------------------------------------------------------------------
  int32_t GetRecordCount() const override { return header_.Get32(TTableFileHeader::kRecordCount); }
  void SetRecordCount(int32_t n) override { SetHeaderValue(TTableFileHeader::kRecordCount, n); }
  void IncRecordCount() override;
  void DecRecordCount() override;
  int32_t GetLastRecordID() const override { return header_.Get32(TTableFileHeader::kLastRecordID); }
  void SetLastRecordID(int32_t n) override { SetHeaderValue(TTableFileHeader::kLastRecordID, n); }
  int32_t NextRecordID() override;
  int32_t GetLastAutoInc() const override { return header_.Get32(TTableFileHeader::kLastAutoInc); }
  void SetLastAutoInc(int32_t n) override { SetHeaderValue(TTableFileHeader::kLastAutoInc, n); }
  int32_t NextBlobRevision() override;
  // The deleted-record list head, or the next physical record number when
  // empty; a head that names no record raises 8962.
  int32_t GetFreeRecord() override;
  void SetFreeRecord(int32_t n) override { SetHeaderValue(TTableFileHeader::kFreeHead, n); }

 private:
  void CheckGeometry();
  // The time of the last header write goes into the image.
  void BeforeHeaderWrite() override;

  bool defs_changed_ = false;
  std::vector<std::unique_ptr<TFieldDescriptor>> fields_;
  TFieldDescriptor record_id_;
  TFieldDescriptor record_hash_;
};

}  // namespace tarn
