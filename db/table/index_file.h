// TIndexFile: the index file (".idx") of one open table.
//
// It holds the index header image (secondary index count at 33, 32 root pages
// at 34, 32 data root pages at 162), the 32 index definition slots (slot 0 the
// primary index, 1..30 the secondary indexes, 31 the full-text index "Sys
// Text"), stored in the 24,576-byte area at 512, and the cache of TPage blocks:
// page n at 25,088 + (n - 1)P, P the index page size of the data header.  In an
// encrypted table the header, the definition area and every page are
// enciphered on disk; the images in memory stay plain.
//
// Open checks version, signature, the secondary index count (8961 above 30)
// and the page size (8961 outside 64..65,536).  CreateFile never replaces an
// existing file: it raises 11013 and leaves the file alone.  The definition
// operations raise 9993, 9487, 10010, 10022, 10027, 12292 and (key length K,
// which counts the RecordID suffix of a non-unique index, above 4,106 or too
// big for three keys a page) 10026, all before anything changes.  CheckHeader
// and VerifyHeader live in index_file_verify.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/core/error_codes.h"
#include "db/engine/storage/table_files.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/table_file_common.h"
#include "db/table/table_header.h"

namespace tarn {

class TDataTable;
class TDataFile;
class TPage;

class TIndexFile final : public TTableFileCommon<TIndexFileBase> {
 public:
  static constexpr int64_t kDefinitionAreaSize = 0x6000;
  static constexpr int64_t kPagesOffset = 512 + kDefinitionAreaSize;
  static constexpr uint32_t kMinPageSize = 64;
  static constexpr uint32_t kMaxPageSize = 65536;

  explicit TIndexFile(TDataTable* table);
  ~TIndexFile() override;

  // ---- Life cycle -------------------------------------------------------------------
  void Open() override;
  void Close() override;
  void CreateFile() override;
  void InitEmptyIndex() override;
  void InitNewFile(const TTableDefinition& definition) override;

  // ---- Block cache ---------------------------------------------------------------------
  std::unique_ptr<TBuffer> CreateBuffer() override;
  // A made page is zero-filled already: only the index parameters are set.
  std::unique_ptr<TBuffer> CreateClearedBuffer(int kind) override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  uint32_t GetMaxBuffers() override;
  uint32_t GetMaxReadAhead() override { return 1; }
  // A page takes the key layout of the index its reader walks, which the
  // page itself does not name: runs read ahead wait as images until asked.
  bool ReadsAheadAsImages() override { return true; }
  uint32_t GetDiskBlockSize() override;
  uint32_t GetBufferDataSize() override;
  int64_t GetHeaderSize() override { return kPagesOffset; }
  uint32_t GetRecentProbeDepth() override { return 2; }
  uint32_t GetGrowStep() override { return 4; }

  // ---- Header ------------------------------------------------------------------------------
  void TruncateToHeader() override;
  bool DefinitionsChanged() const { return defs_changed_; }
  uint32_t PendingWrites() const override {
    return TTableFileCommon::PendingWrites() + (defs_changed_ ? 1 : 0);
  }
  int64_t PendingHeaderBytes() override {
    return defs_changed_ ? GetHeaderSize() : TTableFileHeader::kSize;
  }

  // ---- Checks (index_file_verify.cpp) --------------------------------------------------------
  void CheckHeader();
  void CheckStructure() override { CheckHeader(); }
  void ValidateHeader() override { CheckHeader(); }
  bool VerifyHeader(TCacheCursor* cursor, bool repair) override;
  bool VerifyContents(TCacheCursor* cursor, TVerifyMode mode) override {
    return VerifyHeader(cursor, mode == TVerifyMode::Repair);
  }
  bool IsValidPage(int32_t n);

  // ---- Definitions ------------------------------------------------------------------------------
  void ReadIndexDefs() override;
  // Remote table (table_files_remote.cpp).
  void ReadRemoteHeader(TRemoteMessage& reply, uint64_t server_version) override;
  bool WriteIndexDefs(bool force) override;
  void ClearIndexDefs();
  const TIndexDescriptor& GetIndexDef(int n) const override;
  // Counts every change of the definitions (each setter, a read, a clear, a
  // repair), so a cursor can keep the key state it built from them until
  // the count moves.
  uint64_t DefinitionChanges() const { return definition_changes_; }
  void SetIndexDef(int n, const TIndexDescriptor& source) override;
  void UpdateIndexDef(int n, const TIndexDescriptor& source) override;
  void AddPrimaryIndexDef(const TIndexDescriptor& source) override;
  void AddSecondaryIndexDef(const TIndexDescriptor& source) override;
  void DeleteIndexDef(int n, bool remove) override;
  bool IndexExists(std::string_view name) const override;
  bool HasDefaultPrimaryIndex() const override { return defs_[0].FieldNumber(1) == -1; }

  // ---- Header values --------------------------------------------------------------------------------
  int GetIndexCount() const override { return header_.Get8(TTableFileHeader::kIndexCount); }
  void SetIndexCount(int n) override;
  // Inline: read at the start of every descent.
  int32_t GetRootPage(int n) const override {
    return n >= 0 && n < kIndexSlotCount ? header_.Get32(TTableFileHeader::kRootPages + 4 * n) : 0;
  }
  void SetRootPage(int n, int32_t page) override;
  int32_t GetDataRootPage(int n) const override;
  void SetDataRootPage(int n, int32_t page) override;
  // The free-page list head, or the next page number when the list is empty.
  int32_t GetFreePage() const override;
  void SetFreePage(int32_t n) override;
  // Takes the top free page (or appends one), pinned and cleared for index
  // `index` (a data page when data_page is set); false when the cursor found
  // the table changed before a disk read.  A free list that repeats a page or
  // reaches a page in use (one with entries, an unknown kind, a root or a data
  // page chained from a data root) raises 8965 before anything changes.
  bool TakeFreePage(TCacheCursor* cursor, int index, bool data_page, TPage*& page);
  // Pushes a pinned page onto the free list with no entries (the caller
  // releases it); a page that is on the list already raises 8965.
  void ReleasePage(TPage* page);

  TDataFile* DataFile() const { return data_file_; }

 private:
  [[noreturn]] void RaiseFieldError(TEngineErrorCode code, int16_t field, std::string_view index);
  void CheckKeyFields(const TIndexDescriptor& source, std::string_view index_name);
  void CheckKeyLength(const TIndexDescriptor& source);
  void MarkDefinitions();
  uint32_t StoredPageSize() const;
  // The walk refuses a link that names a page seen before, outside the file
  // or in use.
  TFreeList WalkFreeList(TCacheCursor* cursor, uint32_t limit, std::vector<bool>& free,
                         int32_t& last) override;
  // The link of free page n as the walk of the list or its release noted
  // it; -1 when none was noted.
  int32_t NotedLink(int32_t n) const;
  void NoteLink(int32_t n, int32_t next);

  TDataFile* data_file_;
  // Per page, the link a free page holds (-1: not noted), so that a page
  // taken from the list the cache does not hold is not read only for its
  // link: every byte of it is replaced.
  std::vector<int32_t> free_links_;
  bool defs_changed_ = false;
  uint64_t definition_changes_ = 0;
  std::array<TIndexDescriptor, kIndexSlotCount> defs_{};
};

// Copies the stored parts of a definition (name cut to 60, key length, flags,
// field count, numbers and per-field flags) into an otherwise zeroed slot.
void CopyIndexDefinition(TIndexDescriptor& dest, const TIndexDescriptor& source);

}  // namespace tarn
