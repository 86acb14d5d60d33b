// TBuffer: one cached block of a table file (a record, an index page or a BLOB
// block); the table files' block classes derive from it.
//
// Data holds the block as the cache keeps it: Size bytes in use (the owner's
// buffer data size) of Allocated, zero-filled when made.  A buffer made by
// Make keeps its data in its own allocation, right after the object, so a
// cache hit reads one block of memory; data that outgrow that room (or of a
// buffer made otherwise) live in a separate allocation.  The dirty mark
// (MarkDirty / MarkClean) tells data that differ from the disk image; a cached
// buffer is on its owner's dirty list exactly while it is marked, so a flush
// visits only the dirty buffers.  UseCount pins it (a pinned buffer is never evicted
// or written by an eviction).  Next and Prior link the owner's recency list;
// Slot is the owner's entry for the buffer in its block index, which also
// holds the buffer's last use (so that a cache hit reads and stamps the entry
// and the data, not the buffer).
// LoadFromDisk / SaveToDisk convert between the cached form and the disk block
// (the base copies the buffer data size; block classes decipher, encipher and
// (un)pack their block headers).  SaveToDisk writes the whole disk block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace tarn {

class TBufferedFile;
struct TCacheSlot;

// Room for a buffer's data in the buffer's own allocation: Bytes asked for,
// At set by the allocation (see TBuffer::Make).
struct TBufferRoom {
  uint32_t Bytes = 0;
  uint8_t* At = nullptr;
};

class TBuffer {
 public:
  // The data go into room when it holds the owner's buffer data size.
  explicit TBuffer(TBufferedFile* owner, const TBufferRoom& room = {});
  virtual ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // A buffer of class T (constructed from args and a room) with room for
  // `bytes` of data in the same allocation.
  template <class T, class... Args>
  static std::unique_ptr<TBuffer> Make(uint32_t bytes, Args&&... args) {
    TBufferRoom room{bytes, nullptr};
    return std::unique_ptr<TBuffer>(new (room) T(std::forward<Args>(args)..., room));
  }
  // Where Make puts the data room: this far after the start of the object
  // (or right after it, for a class larger than that), so that a cache hit
  // can address a buffer's data without first loading Data (InlineData).
  static constexpr std::size_t kRoomOffset = 80;
  const uint8_t* InlineData() const {
    return reinterpret_cast<const uint8_t*>(this) + kRoomOffset;
  }
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, TBufferRoom& room);
  static void operator delete(void* p);
  // Frees the allocation when the constructor of a buffer made with room throws.
  static void operator delete(void* p, TBufferRoom& room);

  // Copies the dirty mark, BlockNumber and the smaller of the two Sizes of data.
  virtual void Assign(const TBuffer& other);
  // Copies Size bytes in and marks the buffer dirty.
  virtual void SetData(const void* source);
  virtual void GetData(void* destination) const;
  // Zero-fills Data and clears the dirty mark; kind is for the block classes.
  virtual void Clear(int kind);
  virtual void LoadFromDisk(const uint8_t* source);
  // Takes `data` bytes of a block's cached form (a disk image its file made
  // so in place, see TBufferedFile::LoadImagesInPlace) as LoadFromDisk
  // would, whatever the data held before: bytes past them are zeros.
  void LoadImage(const uint8_t* source, uint32_t data) {
    const uint32_t n = data < Allocated ? data : Allocated;
    if (n) std::memcpy(Data, source, n);
    if (Allocated > n) std::memset(Data + n, 0, Allocated - n);
    MarkClean();
  }
  virtual void SaveToDisk(uint8_t* destination);
  // What the base SaveToDisk writes, with the owner's sizes given (a flush
  // asks them once): `data` bytes of the data (at most Allocated), then zeros
  // up to `block` bytes; the buffer is marked clean (off the dirty list
  // already, as a commit's flush takes it, only the mark is cleared).
  void SaveImage(uint8_t* destination, uint32_t data, uint32_t block) {
    const uint32_t n = data < Allocated ? data : Allocated;
    if (n) std::memcpy(destination, Data, n);
    if (block > n) std::memset(destination + n, 0, block - n);
    if (DirtyAt == 0)
      DirtyMark = false;
    else
      MarkClean();
  }
  virtual bool SameAs(const TBuffer& other) const;
  virtual bool SameData(const void* data) const;
  // How many leading bytes of the data hold the buffer's whole state (what a
  // change's journal keeps to restore it); bytes after them are never read
  // before being written again.
  virtual uint32_t StateSize() const { return Size; }
  // The class tells its owner's open change, step by step, what each of its
  // changes overwrites (TBufferedFile::SaveBytes and the like), so that a
  // block dirty before the change need not be copied whole when fetched.
  virtual bool RecordsOwnChanges() const { return false; }
  // The block guides lookups to many others (an interior page of a tree):
  // eviction passes it over while other blocks can go (see the cache rules of
  // TBufferedFile).
  virtual bool EvictedLast() const { return false; }

  // Grows Data when n exceeds Allocated (new bytes zero) and sets Size; a
  // cached buffer tells its owner (a hit copies from the room only while the
  // data are there).
  void SetSize(uint32_t n);
  void SetBlockNumber(uint32_t n) { BlockNumber = n; }
  bool IsDirty() const { return DirtyMark; }
  void MarkDirty() {
    if (!DirtyMark) BecomeDirty();
  }
  void MarkClean() {
    if (DirtyMark) BecomeClean();
  }
  void SetDirty(bool dirty) {
    if (dirty)
      MarkDirty();
    else
      MarkClean();
  }
  void Pin() { ++UseCount; }
  void Unpin() {
    if (UseCount > 0) --UseCount;
  }
  uint8_t* DataPtr() { return Data; }
  const uint8_t* DataPtr() const { return Data; }

  // Laid out largest first with no holes: every cached block pays for this
  // object, so it is kept small (a cache of short records holds more of them).
  uint8_t* Data = nullptr;
  TBufferedFile* Owner;
  TBuffer* Next = nullptr;   // towards the least recent end
  TBuffer* Prior = nullptr;  // towards the most recent end
  TCacheSlot* Slot = nullptr;  // its entry in the owner's block index while cached
  // The owner's use clock at the time the buffer took its place in the
  // recency list (a last use after it: used since, so its place is stale and
  // eviction moves it first).
  uint64_t LinkedAt = 0;
  uint32_t BlockNumber = 0;
  uint32_t Size = 0;
  uint32_t Allocated = 0;
  uint32_t CacheSlot = 0;    // the owner's place for it in its list of buffers
  // Its place on the owner's dirty list plus one (0: not on it).
  uint32_t DirtyAt = 0;
  uint16_t UseCount = 0;
  // Set aside by eviction while dirty (out of the recency list, see the cache
  // rules of TBufferedFile).
  bool Parked : 1 = false;
  // Journalled step by step by its owner's open change (RecordsOwnChanges):
  // every change must first be saved with the owner's Save* calls.
  bool Stepwise : 1 = false;
  // Journalled by its owner's open change: a fetch inside that change needs
  // no journal probe (its first image or steps are kept already), so a hit
  // takes the owner's inline path.  Cleared when the change ends and when
  // the buffer is reused for another block.
  bool Journalled : 1 = false;

  // Size while the data are in the room after the object, else 0.
  uint32_t InlineBytes() const { return Data == InlineData() ? Size : 0; }

 private:
  // The dirty mark changes; a cached buffer joins or leaves the dirty list.
  void BecomeDirty();
  void BecomeClean();

  bool DirtyMark : 1 = false;
  // Data live in a separate allocation of this buffer's (outgrown the room
  // they were made in, or made without one); freed with the buffer.
  bool OwnsData : 1 = false;
};

}  // namespace tarn
