/*
 * Manages the memory, size and dirty mark of one cached block. Data start out either in the room
 * allocated behind the object or in a separate zeroed array, and SetSize moves them to a new array
 * once they outgrow what they have. Loading and saving leave the buffer clean, while SetData marks
 * it dirty; changes of the mark also keep the owner's dirty list in step.
 */
#include "db/engine/storage/buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "db/engine/storage/buffered_file.h"

namespace tarn {

namespace {

// Where the data room starts after an object of `size` bytes.
constexpr std::size_t RoomOffset(std::size_t size) {
  // Rounds up to a multiple of 16, but never below kRoomOffset: an object of 72 bytes gives 80,
  // one of 100 gives 112.
  return std::max(TBuffer::kRoomOffset, (size + 15) & ~std::size_t{15});
}

}  // namespace

void* TBuffer::operator new(std::size_t size) { return ::operator new(size); }

void* TBuffer::operator new(std::size_t size, TBufferRoom& room) {
  void* p = ::operator new(RoomOffset(size) + room.Bytes);
  // Set before the constructor runs, which reads it to find its data.
  room.At = static_cast<uint8_t*>(p) + RoomOffset(size);
  return p;
}

void TBuffer::operator delete(void* p) { ::operator delete(p); }

void TBuffer::operator delete(void* p, TBufferRoom&) { ::operator delete(p); }

TBuffer::TBuffer(TBufferedFile* owner, const TBufferRoom& room) : Owner(owner) {
  const uint32_t n = owner ? owner->GetBufferDataSize() : 0;
  if (room.At && room.Bytes >= n && n > 0) {
    Data = room.At;
    Allocated = room.Bytes;
    std::memset(Data, 0, Allocated);
  }
  // Allocates only when the room was missing or too small, since Allocated is then still 0.
  SetSize(n);
}

TBuffer::~TBuffer() {
  if (OwnsData) delete[] Data;
}

void TBuffer::SetSize(uint32_t n) {
  // With Size 100 of 128 allocated, 120 changes only Size, while 200 allocates and copies the 100
  // bytes. Room data are not freed here, being part of the object's own allocation.
  if (n > Allocated) {
    uint8_t* fresh = new uint8_t[n]();
    if (Data && Size) std::memcpy(fresh, Data, std::min(Size, n));
    if (OwnsData) delete[] Data;
    Data = fresh;
    OwnsData = true;
    Allocated = n;
  }
  Size = n;
  if (Slot && Owner) Owner->BufferResized(*this);
}

void TBuffer::Assign(const TBuffer& other) {
  SetDirty(other.IsDirty());
  BlockNumber = other.BlockNumber;
  uint32_t n = std::min(Size, other.Size);
  if (n) std::memcpy(Data, other.Data, n);
}

void TBuffer::SetData(const void* source) {
  if (Size) std::memcpy(Data, source, Size);
  MarkDirty();
}

void TBuffer::GetData(void* destination) const {
  if (Size) std::memcpy(destination, Data, Size);
}

void TBuffer::Clear(int) {
  if (Allocated) std::memset(Data, 0, Allocated);
  MarkClean();
}

void TBuffer::LoadFromDisk(const uint8_t* source) {
  uint32_t n = std::min(Owner->GetBufferDataSize(), Allocated);
  if (n) std::memcpy(Data, source, n);
  MarkClean();
}

void TBuffer::SaveToDisk(uint8_t* destination) {
  // The whole disk block is written: what the data do not cover is zeros.
  SaveImage(destination, Owner->GetBufferDataSize(), Owner->GetDiskBlockSize());
}

void TBuffer::BecomeDirty() {
  // Listed first: a buffer marked is always on the list.
  if (Slot && Owner) Owner->JoinDirtyList(*this);
  DirtyMark = true;
}

void TBuffer::BecomeClean() {
  DirtyMark = false;
  // DirtyAt is 0 when the buffer is on no list, so there is nothing to leave.
  if (DirtyAt && Owner) Owner->LeaveDirtyList(*this);
}

bool TBuffer::SameAs(const TBuffer& other) const {
  return Size == other.Size && (Size == 0 || std::memcmp(Data, other.Data, Size) == 0);
}

bool TBuffer::SameData(const void* data) const {
  return Size == 0 || std::memcmp(Data, data, Size) == 0;
}

}  // namespace tarn
