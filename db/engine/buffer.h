// TBuffer: one cached block of a table file (a record, an index page or a BLOB
// block); the table files' block classes derive from it.
//
// Data holds the block as the cache keeps it: Size bytes in use (the owner's
// buffer data size) of Allocated, zero-filled when made.  Dirty marks data that
// differ from the disk image; UseCount pins it (a pinned buffer is never evicted
// or written by an eviction).  Next and Prior link the owner's recency list.
// LoadFromDisk / SaveToDisk convert between the cached form and the disk block
// (the base copies the buffer data size; block classes decipher, encipher and
// (un)pack their block headers).
#pragma once

#include <cstdint>
#include <memory>

namespace tarn {

class TBufferedFile;

class TBuffer {
 public:
  explicit TBuffer(TBufferedFile* owner);
  virtual ~TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Copies Dirty, BlockNumber and the smaller of the two Sizes of data.
  virtual void Assign(const TBuffer& other);
  // Copies Size bytes in and sets Dirty.
  virtual void SetData(const void* source);
  virtual void GetData(void* destination) const;
  // Zero-fills Data and clears Dirty; kind is for the block classes.
  virtual void Clear(int kind);
  virtual void LoadFromDisk(const uint8_t* source);
  virtual void SaveToDisk(uint8_t* destination);
  virtual bool SameAs(const TBuffer& other) const;
  virtual bool SameData(const void* data) const;

  // Grows Data when n exceeds Allocated (new bytes zero) and sets Size.
  void SetSize(uint32_t n);
  void SetBlockNumber(uint32_t n) { BlockNumber = n; }
  void Pin() { ++UseCount; }
  void Unpin() {
    if (UseCount > 0) --UseCount;
  }
  uint8_t* DataPtr() { return Data.get(); }
  const uint8_t* DataPtr() const { return Data.get(); }

  TBufferedFile* Owner;
  bool Dirty = false;
  uint16_t UseCount = 0;
  uint32_t BlockNumber = 0;
  // The owner's use clock at the buffer's last use (beside what a cache hit
  // reads, so that a hit touches one line of the buffer).
  uint64_t LastUse = 0;
  std::unique_ptr<uint8_t[]> Data;
  uint32_t Allocated = 0;
  uint32_t Size = 0;
  TBuffer* Next = nullptr;   // towards the least recent end
  TBuffer* Prior = nullptr;  // towards the most recent end
  uint32_t CacheSlot = 0;    // the owner's place for it in its list of buffers
  // The owner's use clock at the time the buffer took its place in the
  // recency list (LastUse > LinkedAt: used since, so its place is stale and
  // eviction moves it first).
  uint64_t LinkedAt = 0;
  // Set aside by eviction while dirty (out of the recency list, see the cache
  // rules of TBufferedFile).
  bool Parked = false;
};

}  // namespace tarn
