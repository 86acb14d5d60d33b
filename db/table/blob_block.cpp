/*
 * Maps the header fields and data bytes of a BLOB block onto one plain image in memory. Loading
 * deciphers that image after copying it in, while saving enciphers only the outgoing copy, and
 * both leave the block clean. Between the two, the setters and WriteData mark the block dirty.
 */
#include "db/table/blob_block.h"

#include <algorithm>
#include <cstring>

#include "db/engine/storage/storage_errors.h"
#include "db/table/blob_file.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/table_cipher.h"

namespace tarn {

namespace {
// Byte offsets in the header; the total size ends at byte 18, where the data begin. The revision
// at 10 is not aligned to four bytes, so fields go through the byte-wise helpers.
constexpr uint32_t kPrior = 0, kNext = 4, kUsed = 8, kRevision = 10, kTotal = 14;
}

TBlock::TBlock(TBlobFile* owner, const TBufferRoom& room)
    : TBuffer(owner, room) {
  // A block without an owner still gets room for the header, which keeps DataCapacity from
  // wrapping below zero.
  SetSize(std::max(owner ? owner->GetDiskBlockSize() : 0u, kHeaderSize));
}

TBlobFile* TBlock::File() const { return static_cast<TBlobFile*>(Owner); }

uint32_t TBlock::DataCapacity() const { return Size - kHeaderSize; }

void TBlock::RaiseInvalidLength() {
  if (TBlobFile* file = File()) RaiseTableError(TARN_INVALIDBLOBLEN, file->GetTableName(), file->GetDatabaseName());
  RaiseTableError(TARN_INVALIDBLOBLEN, "");
}

void TBlock::Assign(const TBuffer& other) {
  // Only the length both blocks share is copied; a larger target keeps its own tail.
  const uint32_t n = std::min(Size, other.Size);
  if (n) std::memcpy(DataPtr(), other.DataPtr(), n);
  SetDirty(other.IsDirty());
  BlockNumber = other.BlockNumber;
}

void TBlock::Clear(int) {
  if (Allocated) std::memset(DataPtr(), 0, Allocated);
  MarkClean();
}

void TBlock::LoadFromDisk(const uint8_t* source) {
  std::memcpy(DataPtr(), source, Size);
  if (TBlobFile* file = File(); file && IsTableEncrypted(file->DataTable()))
    DecryptTableBuffer(file->DataTable(), DataPtr(), Size);
  MarkClean();
}

void TBlock::SaveToDisk(uint8_t* destination) {
  std::memcpy(destination, DataPtr(), Size);
  if (TBlobFile* file = File(); file && IsTableEncrypted(file->DataTable()))
    EncryptTableBuffer(file->DataTable(), destination, Size);
  // The whole disk block is written: what the data do not cover is zeros.
  const uint32_t block = Owner ? Owner->GetDiskBlockSize() : Size;
  if (block > Size) std::memset(destination + Size, 0, block - Size);
  MarkClean();
}

int32_t TBlock::GetPriorBlock() const { return GetLE32s(&Data[kPrior]); }
int32_t TBlock::GetNextBlock() const { return GetLE32s(&Data[kNext]); }
uint16_t TBlock::GetUsedBytes() const { return GetLE16(&Data[kUsed]); }
int32_t TBlock::GetRevision() const { return GetLE32s(&Data[kRevision]); }
int32_t TBlock::GetBlobSize() const { return GetLE32s(&Data[kTotal]); }

void TBlock::Set32(uint32_t at, int32_t v) {
  // Storing an equal value leaves the dirty state alone, so an unchanged header causes no write.
  if (GetLE32s(&Data[at]) == v) return;
  PutLE32(&Data[at], static_cast<uint32_t>(v));
  MarkDirty();
}
void TBlock::SetPriorBlock(int32_t n) { Set32(kPrior, n); }
void TBlock::SetNextBlock(int32_t n) { Set32(kNext, n); }
void TBlock::SetRevision(int32_t n) { Set32(kRevision, n); }
void TBlock::SetBlobSize(int32_t n) { Set32(kTotal, n); }
void TBlock::SetUsedBytes(uint16_t n) {
  if (GetUsedBytes() == n) return;
  PutLE16(&Data[kUsed], n);
  MarkDirty();
}

uint16_t TBlock::ReadData(uint32_t offset, uint32_t count, void* destination) {
  const uint32_t capacity = DataCapacity();
  if (count > capacity) RaiseInvalidLength();
  // A used count read from a damaged file never reaches past the data area.
  const uint32_t used = std::min<uint32_t>(GetUsedBytes(), capacity);
  // A short return tells the caller that the block holds less than asked: with 100 used bytes, a
  // request for 494 at offset 0 gives 100.
  count = std::min(count, used);
  if (offset >= capacity) return 0;
  count = std::min(count, capacity - offset);
  if (count) std::memcpy(destination, DataArea() + offset, count);
  return static_cast<uint16_t>(count);
}

uint32_t TBlock::WriteData(uint32_t offset, uint32_t count, const void* source) {
  const uint32_t capacity = DataCapacity();
  // Testing count first keeps the subtraction from wrapping. With a capacity of 494, ten bytes fit
  // at offset 484 but not at 485.
  if (count > capacity || offset > capacity - count) RaiseInvalidLength();
  // The end of this write becomes the used count, so writing 100 bytes at offset 0 over a full
  // block leaves 100 used.
  SetUsedBytes(static_cast<uint16_t>(offset + count));
  if (count) std::memcpy(DataArea() + offset, source, count);
  // Needed even after SetUsedBytes, which marks nothing when new bytes have the same length as the
  // old.
  MarkDirty();
  return count;
}

}  // namespace tarn
