// TTableFileCommon: what the data, index and BLOB files share, on top of the
// engine's interface for each (TDataFileBase, TIndexFileBase, TBlobFileBase).
//
// It keeps the 512-byte header image with its header-changed flag and does
// everything that works on the common part: the block count held as the next
// block number, the change counter (raised by every write and every marking),
// reading and writing the image at offset 0 (enciphered on disk when the file
// kind and the table ask for it, with the in-memory changed flag stored at the
// kind's byte), the header state a change journal saves and restores, setters
// that mark the header only on a change, emptying the header counters, the
// size rule of growth and the sizing of the block cache.  The file kinds
// supply a THeaderLayout and, through the hooks, what only they do.
//
// For the index and BLOB files it also keeps the set of free blocks: learnt
// by one walk of the free list (WalkFreeList, the file kind's own checks),
// kept current by taking and pushing, forgotten whenever the header image is
// read, restored or reset, so that a block is handed out only when the set
// holds it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/protocol/remote_message.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/storage/storage_errors.h"
#include "db/engine/storage/table_files.h"
#include "db/table/table_cipher.h"
#include "db/table/table_header.h"

namespace tarn {

class TDataTable;

// How a file kind stores its header.
struct THeaderLayout {
  // Where the header-changed flag is stored when the header is written.
  std::size_t ChangedFlag = 0;
  // The header is enciphered on disk in an encrypted table.
  bool Ciphered = false;
  // The stored flag stays in the image (else the image keeps 0 there).
  bool FlagStaysInImage = true;
};

// The header image at offset 0: read (deciphered when `decipher`), written
// from a copy (enciphered when `encipher`).
void ReadTableHeader(TEngineFile& file, TDataTable* table, bool decipher, TTableFileHeader& header);
void WriteTableHeader(TEngineFile& file, TDataTable* table, bool encipher,
                      const TTableFileHeader& header);
// The cache capacity a memory budget pays for, `object` bytes of bookkeeping
// added to each block's `area`; `most` when the area is 0; within 1..most.
uint32_t BufferCountFor(int64_t budget, int64_t most, int64_t area, int64_t object);

template <class Interface>
class TTableFileCommon : public Interface {
 public:
  TTableFileCommon(TDataTable* table, THeaderLayout layout)
      : Interface(table), table_(table), layout_(layout) {}

  TDataTable* DataTable() const { return table_; }
  std::string GetName() const override {
    return this->Table ? this->Table->GetDisplayName() : this->FileName;
  }

  // ---- Blocks ---------------------------------------------------------------------
  uint32_t GetBlockCount() override {
    const int32_t next = header_.NextBlock();
    return next > 1 ? static_cast<uint32_t>(next - 1) : 0;
  }
  uint32_t GetChangeCount() override { return static_cast<uint32_t>(header_.ChangeCount()); }
  void BlockAdded() override {
    header_.Put32(TTableFileHeader::kNextBlock, header_.NextBlock() + 1);
    header_changed_ = true;
  }
  // The file may not outgrow the engine's largest table file.
  void CheckCanGrow() override {
    if (this->CalcFileSize() > GetEngine().MaxTableFileSize()) RaiseError(TARN_TABLEFULL);
  }

  // ---- Header -----------------------------------------------------------------------
  void ReadHeader() override {
    ReadTableHeader(*this, table_, Ciphered(), header_);
    if (!layout_.FlagStaysInImage) header_.Put8(layout_.ChangedFlag, 0);
    header_changed_ = false;
    HeaderReset();
  }
  bool WriteHeader(bool force) override {
    if (!force && !header_changed_) return false;
    header_.BumpChangeCount();
    BeforeHeaderWrite();
    header_.Put8(layout_.ChangedFlag, header_changed_ ? 1 : 0);
    WriteTableHeader(*this, table_, Ciphered(), header_);
    if (this->Table) this->Table->MarkWritten();
    header_changed_ = false;
    if (!layout_.FlagStaysInImage) header_.Put8(layout_.ChangedFlag, 0);
    return true;
  }
  void MarkHeaderChanged() override {
    header_.BumpChangeCount();
    header_changed_ = true;
    if (this->Table) this->Table->MarkWritten();
  }
  // Reads the header again; true when the change counter moved.
  bool RereadHeader() {
    const int32_t before = header_.ChangeCount();
    ReadHeader();
    return before != header_.ChangeCount();
  }
  bool HeaderChanged() override { return RereadHeader(); }
  bool HeaderOnDiskCurrent() override {
    TTableFileHeader disk;
    ReadTableHeader(*this, table_, Ciphered(), disk);
    return disk.ChangeCount() == header_.ChangeCount();
  }
  void ResetToEmpty() override { this->TruncateToHeader(); }
  void GetHeader(uint8_t* image) const override {
    std::memcpy(image, header_.Bytes.data(), TTableFileHeader::kSize);
  }
  // Every record write saves the state: the image is sized once and then
  // copied over in place, in two halves: a copy of a constant 256 bytes is
  // compiled to vector moves, one of 512 to a string move whose start-up
  // was most of the save's time.
  void SaveHeaderState(std::vector<uint8_t>& image) override {
    static_assert(TTableFileHeader::kSize % 2 == 0);
    constexpr std::size_t kHalf = TTableFileHeader::kSize / 2;
    image.resize(TTableFileHeader::kSize + 1);
    std::memcpy(image.data(), header_.Bytes.data(), kHalf);
    std::memcpy(image.data() + kHalf, header_.Bytes.data() + kHalf, kHalf);
    image[TTableFileHeader::kSize] = header_changed_ ? 1 : 0;
  }
  void RestoreHeaderState(const std::vector<uint8_t>& image) override {
    if (image.size() != TTableFileHeader::kSize + 1) return;
    std::memcpy(header_.Bytes.data(), image.data(), TTableFileHeader::kSize);
    header_changed_ = image[TTableFileHeader::kSize] != 0;
    HeaderReset();
  }
  // Remote table: the 512-byte header image from the reply.
  void ReadRemoteHeader(TRemoteMessage& reply, uint64_t /*server_version*/) override {
    reply.ReadExact(header_.Bytes.data(), TTableFileHeader::kSize);
    header_changed_ = false;
    HeaderReset();
  }
  bool IsHeaderChanged() const { return header_changed_; }
  uint32_t PendingWrites() const override { return header_changed_ ? 1 : 0; }
  TTableFileHeader& Header() { return header_; }

 protected:
  [[noreturn]] void RaiseError(TEngineErrorCode code) {
    RaiseTableError(code, this->GetTableName(), this->GetDatabaseName());
  }
  // Stores a 32-bit header value; the header is changed only when it differs.
  void SetHeaderValue(std::size_t at, int32_t v) {
    if (header_.Get32(at) == v) return;
    header_.Put32(at, v);
    header_changed_ = true;
  }
  // Cuts the file back to its header: change counter 0, empty free list,
  // next block 1, header changed.
  void TruncateHeaderCounters() {
    this->TBufferedFile::TruncateToHeader();
    header_.Put32(TTableFileHeader::kChangeCount, 0);
    header_.Put32(TTableFileHeader::kFreeHead, 0);
    header_.Put32(TTableFileHeader::kNextBlock, 1);
    header_changed_ = true;
    HeaderReset();
  }
  // A new header image: zeroed, version, signature, next block 1, changed.
  void InitNewHeader() {
    header_.InitNew();
    header_changed_ = true;
    HeaderReset();
  }
  // The image was loaded, restored or reset: what was derived from it is stale.
  virtual void HeaderReset() { free_known_ = false; }
  // Just before the image is written (the change counter already raised).
  virtual void BeforeHeaderWrite() {}

  // ---- Free blocks -------------------------------------------------------------------
  enum class TFreeList { Sound, Broken, Changed };
  // Walks the free list over blocks 1..limit into free (indexed by block
  // number).  Broken: a link the kind refuses; `last` is the last block that
  // stays on the list (0 when none does).  Changed: the cursor found the table
  // changed before a disk read.
  virtual TFreeList WalkFreeList(TCacheCursor*, uint32_t, std::vector<bool>&, int32_t& last) {
    last = 0;
    return TFreeList::Sound;
  }
  // The free set is current (walked when it is not); false when the cursor
  // found the table changed; a broken list raises the buffers-corrupt error.
  bool KnowFreeBlocks(TCacheCursor* cursor) {
    if (free_known_ && free_head_ == header_.FreeHead()) return true;
    int32_t last = 0;
    switch (WalkFreeList(cursor, this->GetBlockCount(), free_, last)) {
      case TFreeList::Changed:
        return false;
      case TFreeList::Broken:
        this->RaiseBuffersCorrupt();
      case TFreeList::Sound:
        break;
    }
    free_known_ = true;
    free_head_ = header_.FreeHead();
    return true;
  }
  bool IsFreeBlock(int32_t n) const {
    return n > 0 && static_cast<std::size_t>(n) < free_.size() && free_[static_cast<std::size_t>(n)];
  }
  // Takes block n, the list head, whose link names `next`: false (nothing
  // changed) unless both are on the list.
  bool TakeFreeBlock(int32_t n, int32_t next) {
    if (!IsFreeBlock(n) || (next != 0 && (next == n || !IsFreeBlock(next)))) return false;
    free_[static_cast<std::size_t>(n)] = false;
    SetHeaderValue(TTableFileHeader::kFreeHead, next);
    free_head_ = next;
    return true;
  }
  // Makes block n, already linked to the old head, the list head.
  void PushFreeBlock(int32_t n) {
    if (free_.size() <= static_cast<std::size_t>(n)) free_.resize(static_cast<std::size_t>(n) + 1);
    free_[static_cast<std::size_t>(n)] = true;
    SetHeaderValue(TTableFileHeader::kFreeHead, n);
    free_head_ = n;
  }

  TDataTable* table_;
  TTableFileHeader header_;
  bool header_changed_ = false;

 private:
  bool Ciphered() const { return layout_.Ciphered && IsTableEncrypted(table_); }

  THeaderLayout layout_;
  // The blocks on the free list; valid while free_known_ and the header's
  // list head is still free_head_.
  std::vector<bool> free_;
  bool free_known_ = false;
  int32_t free_head_ = 0;
};

}  // namespace tarn
