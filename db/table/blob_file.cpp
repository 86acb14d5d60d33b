/*
 * Keeps a table's BLOB blocks in a cached file of equal-sized blocks and hands them out through a
 * free list. The block size is asked from the table's data file each time, so opening and cache
 * sizing depend on that file. AllocateBlock and FreeBlock first make sure the set of free blocks
 * is known, and only then change the list or a block. VerifyHeader uses the same walk over the
 * list to find a bad link and, in a repair, to cut the list there.
 */
#include "db/table/blob_file.h"

#include <algorithm>
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/storage_errors.h"
#include "db/table/blob_block.h"
#include "db/table/data_file.h"
#include "db/table/repair_backup.h"
#include "db/table/table_cipher.h"
#include "db/table/table_file_cursor.h"

namespace tarn {

namespace {
constexpr uint32_t kMinBlockSize = 64;
constexpr uint32_t kMaxBlockSize = 65536;
}  // namespace

TBlobFile::TBlobFile(TDataTable* table)
    : TTableFileCommon(table, THeaderLayout{TTableFileHeader::kBlobChangedFlag, true, false}),
      data_file_(table ? dynamic_cast<TDataFile*>(table->DataFile.get()) : nullptr) {}

TBlobFile::~TBlobFile() = default;

uint32_t TBlobFile::StoredBlockSize() const {
  // A missing data file and a size that is not positive both give 0, which the other methods take
  // as no block size.
  const int32_t b = data_file_ ? data_file_->GetBlobBlockSize() : 0;
  return b > 0 ? static_cast<uint32_t>(b) : 0;
}

void TBlobFile::Open() {
  TBufferedFile::Open();
  header_.Bytes.fill(0);
  ReadHeader();
  CheckTableFileFormat(header_, GetTableName(), GetDatabaseName());
  // The data file must already know its block size here; without one the size is 0 and the open
  // fails as a corrupt header.
  const uint32_t b = StoredBlockSize();
  if (b < kMinBlockSize || b > kMaxBlockSize) RaiseError(TARN_HEADERCORRUPT);
  InitCache();
}

void TBlobFile::CreateFile() {
  TBufferedFile::CreateFile();
  InitNewHeader();
  InitCache();
}

// ---- Block cache ----------------------------------------------------------------------------

std::unique_ptr<TBuffer> TBlobFile::CreateBuffer() {
  // The block header always fits, even when the stored size is 0. With 512-byte blocks the
  // candidates are 494, 512 and 18, so 512 is taken.
  return TBuffer::Make<TBlock>(std::max({GetBufferDataSize(), GetDiskBlockSize(), TBlock::kHeaderSize}),
                               this);
}

void TBlobFile::RaiseBuffersCorrupt() { RaiseError(TARN_MEMOCORRUPT); }

uint32_t TBlobFile::GetMaxBuffers() {
  const TDataEngine& e = GetEngine();
  return BufferCountFor(e.Settings.MaxTableBlobBufferSize, e.Settings.MaxTableBlobBufferCount, GetBufferDataSize(),
                       sizeof(TBlock));
}

uint32_t TBlobFile::GetDiskBlockSize() { return StoredBlockSize(); }

uint32_t TBlobFile::GetBufferDataSize() {
  const uint32_t b = StoredBlockSize();
  // The test keeps the unsigned subtraction from wrapping round to a huge size.
  return b > TBlock::kHeaderSize ? b - TBlock::kHeaderSize : 0;
}

uint32_t TBlobFile::ReadAhead(TCacheCursor* cursor, TReadDirection) {
  uint32_t wanted = 1;
  if (TTableFileCursor* c = AsTableFileCursor(cursor)) wanted = std::max<uint32_t>(1, c->BlobReadAhead());
  // The cursor's wish is capped by GetMaxReadAhead, which is 1 in this class, so one block is read
  // however many are wanted.
  return std::min(wanted, GetMaxReadAhead());
}

// ---- Header -------------------------------------------------------------------------------------

void TBlobFile::TruncateToHeader() {
  TruncateHeaderCounters();
  header_.Put8(TTableFileHeader::kVersion, kTableFormatVersion);
}

// ---- Checks -------------------------------------------------------------------------------------

void TBlobFile::CheckHeader() {
  if (!IsValidFreeBlock(header_.FreeHead())) RaiseError(TARN_HEADERCORRUPT);
}

// Answers false when anything was found, even if the repair mended it; a second run shows whether
// the file is sound.
bool TBlobFile::VerifyHeader(TCacheCursor* cursor, bool repair) {
  if (repair)
    KeepRepairBackup(*this, GetEngine().Settings.TableBlobExtension, GetEngine().Settings.TableBlobBackupExtension);
  bool ok = true;
  auto finding = [&](const std::string& line) {
    ok = false;
    LogTableMessage(cursor, repair ? line + ", error fixed" : line);
  };
  const int64_t b = StoredBlockSize();
  const int64_t h = TTableFileHeader::kSize;
  int64_t s = GetSize();
  if (b > 0 && s > h && (s - h) % b != 0) {
    finding("BLOB blocks not aligned on even block size boundaries");
    if (repair) {
      {
        TFileAccessGuard guard(File);
        // A zero-length write cuts the file at the current position. A size of 5,732 is 512 + 10 *
        // 512 + 100, so the seek goes 100 bytes back from the end.
        Seek(2, -((s - h) % b));
        WriteBytes(nullptr, 0);
      }
      if (Table && Table->ForceBufferFlush()) FlushToDisk();
      // The size is read again so that the block count below is that of the cut file.
      s = GetSize();
    }
  }
  const int64_t blocks = b > 0 && s > h ? (s - h) / b : 0;
  // The header holds the number of the next block to append: 10 whole blocks need 11 here.
  if (header_.NextBlock() != blocks + 1) {
    finding("Physical BLOB block count not correct");
    if (repair) header_.Put32(TTableFileHeader::kNextBlock, static_cast<int32_t>(blocks + 1));
  }
  if (!IsValidFreeBlock(header_.FreeHead())) {
    finding("Invalid free BLOB block pointer in header");
    if (repair) header_.Put32(TTableFileHeader::kFreeHead, 0);
  } else {
    // The list is rebuilt as the part before its first bad link; the blocks
    // after it are lost to reuse (the file keeps them).
    std::vector<bool> free;
    int32_t last = 0;
    // The walk keeps to the smaller of the two counts, so a link past either one is a bad link.
    const uint32_t limit = static_cast<uint32_t>(std::min<int64_t>(blocks, GetBlockCount()));
    if (WalkFreeList(cursor, limit, free, last) == TFreeList::Broken) {
      finding("Invalid free BLOB block list");
      // With no sound block before the bad link the whole list is dropped; otherwise it is ended
      // at the last sound block. For 5 to 4 to 5 that is block 4, which leaves 5 and 4 on the
      // list.
      if (repair && last == 0) header_.Put32(TTableFileHeader::kFreeHead, 0);
      if (repair && last != 0) {
        TBuffer* buffer = nullptr;
        if (GetBuffer(cursor, 0, static_cast<uint32_t>(last), false, TReadDirection::None,
                      buffer)) {
          static_cast<TBlock*>(buffer)->SetNextBlock(0);
          ReleaseBuffer(buffer);
        }
      }
    }
  }
  if (repair) {
    HeaderReset();
    header_.Put8(TTableFileHeader::kVersion, kTableFormatVersion);
    // A repair marks the header as changed even when nothing was found, since the version byte was
    // just set.
    header_changed_ = true;
  }
  return ok;
}

// ---- Free list ------------------------------------------------------------------------------------

bool TBlobFile::IsValidFreeBlock(int32_t n) {
  return n == 0 || (n >= 1 && static_cast<uint32_t>(n) <= GetBlockCount());
}

int32_t TBlobFile::GetFreeBlock() const {
  return header_.FreeHead() != 0 ? header_.FreeHead() : header_.NextBlock();
}

// Stores the number unchecked; AllocateBlock and CheckHeader refuse one that names no block.
void TBlobFile::SetFreeBlock(int32_t n) { SetHeaderValue(TTableFileHeader::kFreeHead, n); }

TBlobFile::TFreeList TBlobFile::WalkFreeList(TCacheCursor* cursor, uint32_t limit,
                                             std::vector<bool>& free, int32_t& last) {
  // One entry more than the limit lets a block number be its own index; entry 0 stays unused.
  free.assign(static_cast<std::size_t>(limit) + 1, false);
  last = 0;
  int32_t before_last = 0;
  int32_t last_revision = 0;
  for (int32_t n = header_.FreeHead(); n != 0;) {
    // The range is tested before the set is indexed. A block already marked means a cycle, so the
    // walk ends after at most limit blocks.
    if (n < 1 || static_cast<uint32_t>(n) > limit || free[static_cast<std::size_t>(n)])
      return TFreeList::Broken;
    TBuffer* buffer = nullptr;
    if (!GetBuffer(cursor, 0, static_cast<uint32_t>(n), false, TReadDirection::None, buffer))
      return TFreeList::Changed;
    const auto* block = static_cast<const TBlock*>(buffer);
    // The fields are copied out because the block is not to be used once its buffer is released.
    const int32_t prior = block->GetPriorBlock();
    const int32_t revision = block->GetRevision();
    const int32_t next = block->GetNextBlock();
    ReleaseBuffer(buffer);
    // For 7 to 2 to 3, where 3 has 2 as its prior block and the same revision, the walk has
    // already accepted 2. It therefore steps back to 7 as the last sound block.
    if (last != 0 && prior == last && revision == last_revision) {
      // The linking block belongs to that chain as well.
      last = before_last;
      return TFreeList::Broken;
    }
    free[static_cast<std::size_t>(n)] = true;
    before_last = last;
    last = n;
    last_revision = revision;
    n = next;
  }
  return TFreeList::Sound;
}

bool TBlobFile::AllocateBlock(TCacheCursor* cursor, TBlock*& block) {
  block = nullptr;
  if (!KnowFreeBlocks(cursor)) return false;
  // With an empty list this is the block count plus one, so the check below admits that number
  // too: 11 in a file of 10 blocks.
  const int32_t n = GetFreeBlock();
  // A list head read from the file is used only when it names a block.
  if (n < 1 || static_cast<uint32_t>(n) > GetBlockCount() + 1) RaiseBuffersCorrupt();
  TBuffer* buffer = nullptr;
  if (!GetBuffer(cursor, 0, static_cast<uint32_t>(n), false, TReadDirection::None, buffer))
    return false;
  block = static_cast<TBlock*>(buffer);
  // Only a block from the list has to be taken off it. On refusal the pin is released and the
  // pointer cleared before the raise, so the caller is left holding nothing.
  if (header_.FreeHead() != 0 && !TakeFreeBlock(n, block->GetNextBlock())) {
    ReleaseBuffer(block);
    block = nullptr;
    RaiseBuffersCorrupt();
  }
  // Clearing must wait until the link to the next free block has been read from this block above.
  block->Clear(0);
  return true;
}

void TBlobFile::FreeBlock(TBlock* block) {
  if (!block) return;
  const auto n = static_cast<int32_t>(block->BlockNumber);
  // The set is current here: the caller fetched the block under the write
  // lock, after the last refresh; a set that is not yet known is walked.
  if (!KnowFreeBlocks(nullptr) || IsFreeBlock(n)) RaiseBuffersCorrupt();
  // An empty list shows as the number of a block to append, for example 11 with 10 blocks; the
  // pushed block then ends the list.
  const bool empty = GetFreeBlock() == static_cast<int32_t>(GetBlockCount()) + 1;
  // The old head is linked in before the push replaces it: pushing 9 onto a list headed by 5 gives
  // 9 to 5.
  block->SetNextBlock(empty ? 0 : header_.FreeHead());
  PushFreeBlock(n);
}

}  // namespace tarn
