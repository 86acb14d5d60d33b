/*
 * Holds the bytes of one cached block and moves them between callers, other buffers and the disk
 * image. SetData marks the block dirty, while Clear and both disk transfers mark it unchanged.
 * Assign takes the mark over from its source.
 */
#include "db/engine/buffer.h"

#include <algorithm>
#include <cstring>

#include "db/engine/buffered_file.h"

namespace tarn {

TBuffer::TBuffer(TBufferedFile* owner) : Owner(owner) {
  SetSize(owner ? owner->GetBufferDataSize() : 0);
}

// Shrinking keeps the allocation and its bytes: going from 4096 to 100 and back to 4096 uncovers
// the old contents, not zeros.
void TBuffer::SetSize(uint32_t n) {
  if (n > Allocated) {
    std::unique_ptr<uint8_t[]> fresh(new uint8_t[n]());
    if (Data && Size) std::memcpy(fresh.get(), Data.get(), std::min(Size, n));
    Data = std::move(fresh);
    Allocated = n;
  }
  Size = n;
}

void TBuffer::Assign(const TBuffer& other) {
  Dirty = other.Dirty;
  BlockNumber = other.BlockNumber;
  uint32_t n = std::min(Size, other.Size);
  if (n) std::memcpy(Data.get(), other.Data.get(), n);
}

void TBuffer::SetData(const void* source) {
  if (Size) std::memcpy(Data.get(), source, Size);
  Dirty = true;
}

void TBuffer::GetData(void* destination) const {
  if (Size) std::memcpy(destination, Data.get(), Size);
}

void TBuffer::Clear(int) {
  // Zeroes past Size too, so a later SetSize within the allocation uncovers zeros.
  if (Allocated) std::memset(Data.get(), 0, Allocated);
  Dirty = false;
}

void TBuffer::LoadFromDisk(const uint8_t* source) {
  // Needs an Owner, although the constructor accepts null.
  uint32_t n = std::min(Owner->GetBufferDataSize(), Allocated);
  if (n) std::memcpy(Data.get(), source, n);
  Dirty = false;
}

void TBuffer::SaveToDisk(uint8_t* destination) {
  uint32_t n = std::min(Owner->GetBufferDataSize(), Allocated);
  if (n) std::memcpy(destination, Data.get(), n);
  Dirty = false;
}

bool TBuffer::SameAs(const TBuffer& other) const {
  return Size == other.Size && (Size == 0 || std::memcmp(Data.get(), other.Data.get(), Size) == 0);
}

bool TBuffer::SameData(const void* data) const {
  return Size == 0 || std::memcmp(Data.get(), data, Size) == 0;
}

}  // namespace tarn
