// TBlobFile: the BLOB file (".blb") of a table with BLOB fields.
//
// A 512-byte header (common part; header-changed flag at 33) and blocks of B
// bytes (B = the data header's BLOB block size) at 512 + (n - 1)B.  Free blocks
// form a stack through their next-block fields, its top at header byte 25; 0
// means empty and GetFreeBlock then names the next block number (a new block).
// In an encrypted table the header and every block are enciphered on disk.
//
// Open checks version, signature and B (8961 outside 64..65,536).
// AllocateBlock / FreeBlock carry out the allocation rules for the cursor.
// VerifyHeader logs "BLOB ..." findings through the cursor and, in a repair
// run, cuts a partial trailing block and mends the header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/core/error_codes.h"
#include "db/engine/storage/table_files.h"
#include "db/table/table_file_common.h"
#include "db/table/table_header.h"

namespace tarn {

class TDataTable;
class TDataFile;
class TBlock;

class TBlobFile : public TTableFileCommon<TBlobFileBase> {
 public:
  explicit TBlobFile(TDataTable* table);
  ~TBlobFile() override;

  void Open() override;
  void CreateFile() override;

  // ---- Block cache -------------------------------------------------------------------
  std::unique_ptr<TBuffer> CreateBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  uint32_t GetMaxBuffers() override;
  uint32_t GetMaxReadAhead() override { return 1; }
  uint32_t GetDiskBlockSize() override;
  uint32_t GetBufferDataSize() override;
  int64_t GetHeaderSize() override { return TTableFileHeader::kSize; }
  uint32_t GetRecentProbeDepth() override { return 4; }
  uint32_t GetGrowStep() override { return 32; }
  uint32_t ReadAhead(TCacheCursor* cursor, TReadDirection direction) override;

  // ---- Header ---------------------------------------------------------------------------
  void TruncateToHeader() override;

  // ---- Checks ---------------------------------------------------------------------------------
  void CheckHeader();
  void CheckStructure() override { CheckHeader(); }
  void ValidateHeader() override { CheckHeader(); }
  bool VerifyHeader(TCacheCursor* cursor, bool repair) override;
  bool VerifyContents(TCacheCursor* cursor, TVerifyMode mode) override {
    return VerifyHeader(cursor, mode == TVerifyMode::Repair);
  }

  // ---- Free list ---------------------------------------------------------------------------------
  bool IsValidFreeBlock(int32_t n);
  int32_t GetFreeBlock() const override;
  void SetFreeBlock(int32_t n) override;
  // Takes the top free block (or appends one), pinned and cleared; false when
  // the cursor found the table changed before a disk read.  A free list that
  // repeats a block or runs into a block chain raises 8963 before anything
  // changes, so no block is ever handed out twice.
  bool AllocateBlock(TCacheCursor* cursor, TBlock*& block);
  // Pushes a pinned block onto the free list (the caller releases it); a
  // block that is on the list already raises 8963.
  void FreeBlock(TBlock* block);
  // Recovery of a deleted record's BLOB (blob_chain_recovery.cpp): finds the
  // chain freed with revision `stamp` on the free list and, when its blocks
  // are whole (their used bytes add up to the first block's total size),
  // takes them off the list, links them first to last again and answers the
  // first block.  Nothing changes when no whole chain is found.
  bool RecoverChain(TCacheCursor* cursor, int32_t stamp, int32_t& first);

 private:
  uint32_t StoredBlockSize() const;
  // The walk refuses a link that names a block seen before or outside the
  // file, or that follows a chain (the block it names records the linking
  // block as its prior block, with the same revision: a live chain, whose
  // blocks share one revision, while a freed chain is pushed first block
  // first and so linked backwards).
  TFreeList WalkFreeList(TCacheCursor* cursor, uint32_t limit, std::vector<bool>& free,
                         int32_t& last) override;

  TDataFile* data_file_;
};

}  // namespace tarn
