// A plain fixed-size block file and a table stand-in, for the block cache's
// tests and benchmarks only (no table file format).
//
// TTestBlockFile: a 64-byte header (change counter, block count at bytes 0 and
// 4) followed by blocks of BlockSize bytes; buffers hold the whole block.
// TTestCacheHost: answers the cache's questions from plain fields.
#pragma once

#include <cstring>
#include <stdexcept>
#include <vector>

#include "db/engine/storage/buffered_file.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/storage_errors.h"

namespace tarn {

class TTestCacheHost : public TBlockCacheHost {
 public:
  bool IsRemote() const override { return false; }
  bool InTransaction() const override { return in_transaction; }
  uint32_t TransactionBufferFactor() const override { return transaction_buffer_factor; }
  int64_t TransactionBufferFloor() const override { return transaction_buffer_floor; }
  bool StrictChangeDetection() const override { return strict; }
  bool ForceBufferFlush() const override { return false; }
  bool HasBeenWritten() const override { return written; }
  void MarkWritten() override { written = true; }
  std::string GetDisplayName() const override { return "test"; }
  std::string GetDatabaseName() const override { return "db"; }

  bool in_transaction = false;
  uint32_t transaction_buffer_factor = 0;
  int64_t transaction_buffer_floor = 0;
  bool strict = false;
  bool written = false;
};

class TTestCursor : public TCacheCursor {
 public:
  bool ReadLockTable() override {
    ++calls;
    return report_change;
  }
  bool report_change = false;
  int calls = 0;
};

class TTestBlockFile;

// A block of TTestBlockFile: a plain buffer whose disk form can be made to
// fail, and which guides lookups (EvictedLast) when its file says so.
class TTestBlock final : public TBuffer {
 public:
  TTestBlock(TTestBlockFile* owner, const TBufferRoom& room);
  void SaveToDisk(uint8_t* destination) override;
  bool EvictedLast() const override;
};

class TTestBlockFile final : public TBufferedFile {
 public:
  static constexpr int64_t kHeaderSize = 64;

  TTestBlockFile(TBlockCacheHost* host, uint32_t block_size, uint32_t max_buffers)
      : TBufferedFile(host), block_size_(block_size), max_buffers_(max_buffers) {}

  std::unique_ptr<TBuffer> CreateBuffer() override { return TBuffer::Make<TTestBlock>(GetBufferDataSize(), this); }
  [[noreturn]] void RaiseBuffersCorrupt() override { RaiseTableError(TARN_FILECORRUPT, "test"); }
  void CheckCanGrow() override {
    if (max_blocks_ && block_count_ >= max_blocks_) RaiseTableError(TARN_TABLEFULL, "test");
  }
  void BlockAdded() override { ++block_count_; }
  uint32_t GetMaxBuffers() override { return max_buffers_; }
  uint32_t GetMaxReadAhead() override { return std::max<uint32_t>(1, max_buffers_ / 2); }
  uint32_t GetDiskBlockSize() override { return block_size_; }
  uint32_t GetBufferDataSize() override { return block_size_; }
  int64_t GetHeaderSize() override { return kHeaderSize; }
  uint32_t GetBlockCount() override { return block_count_; }
  uint32_t GetChangeCount() override { return change_count_; }
  uint32_t GetRecentProbeDepth() override { return 4; }
  uint32_t GetGrowStep() override { return 8; }
  uint32_t ReadAhead(TCacheCursor*, TReadDirection) override { return read_ahead_; }
  bool ReadsThroughInPlace() override { return true; }  // disk image = cached form
  void ReadHeader() override {
    uint8_t header[kHeaderSize];
    TFileAccessGuard guard(File);
    Seek(0, 0);
    ReadBytes(header, kHeaderSize);
    std::memcpy(&change_count_, header, 4);
    std::memcpy(&block_count_, header + 4, 4);
  }
  bool WriteHeader(bool) override {
    uint8_t header[kHeaderSize] = {};
    ++change_count_;
    std::memcpy(header, &change_count_, 4);
    std::memcpy(header + 4, &block_count_, 4);
    TFileAccessGuard guard(File);
    Seek(0, 0);
    WriteBytes(header, kHeaderSize);
    return true;
  }
  void MarkHeaderChanged() override { ++change_count_; }
  void ValidateHeader() override {}
  bool VerifyContents(TCacheCursor*, TVerifyMode) override { return true; }
  bool HeaderChanged() override {
    uint32_t before = change_count_;
    ReadHeader();
    return before != change_count_;
  }
  void SaveHeaderState(std::vector<uint8_t>& image) override {
    image.resize(8);
    std::memcpy(image.data(), &change_count_, 4);
    std::memcpy(image.data() + 4, &block_count_, 4);
  }
  void RestoreHeaderState(const std::vector<uint8_t>& image) override {
    if (image.size() < 8) return;
    std::memcpy(&change_count_, image.data(), 4);
    std::memcpy(&block_count_, image.data() + 4, 4);
  }

  void SetReadAhead(uint32_t n) { read_ahead_ = n; }
  // The block whose SaveToDisk raises (0: none), as a block that cannot be
  // put in its disk form would.
  uint32_t FailingSave = 0;
  void SetMaxBlocks(uint32_t n) { max_blocks_ = n; }
  // Blocks FirstGuide..LastGuide guide lookups, as a tree's interior pages
  // do (none while FirstGuide is 0).
  uint32_t FirstGuide = 0;
  uint32_t LastGuide = 0;
  // Cuts the file back to its header, as a table emptied is.
  void CutToHeader() {
    TruncateToHeader();
    block_count_ = 0;
  }

 private:
  uint32_t block_size_;
  uint32_t max_buffers_;
  uint32_t block_count_ = 0;
  uint32_t change_count_ = 0;
  uint32_t read_ahead_ = 1;
  uint32_t max_blocks_ = 0;
};

inline TTestBlock::TTestBlock(TTestBlockFile* owner, const TBufferRoom& room) : TBuffer(owner, room) {}

inline void TTestBlock::SaveToDisk(uint8_t* destination) {
  if (BlockNumber == static_cast<TTestBlockFile*>(Owner)->FailingSave) RaiseTableError(TARN_FILECORRUPT, "test");
  TBuffer::SaveToDisk(destination);
}

inline bool TTestBlock::EvictedLast() const {
  const auto* file = static_cast<const TTestBlockFile*>(Owner);
  return file->FirstGuide != 0 && BlockNumber >= file->FirstGuide && BlockNumber <= file->LastGuide;
}

}  // namespace tarn
