// TPage: one cached index page, unpacked into fixed-width entries.
//
// On disk a page of P bytes is a 13-byte header (kind, entry count, previous
// and next page, packed size) and the packed entries (interior pages: key,
// value and, with counts, the child's record count; leaves: the key under the
// index's compression, then the value).  In memory every entry is K + 10 bytes:
// key, value, count, L (leading bytes shared with the previous key) and T
// (trailing zero bytes dropped).  The whole state (header, the index parameters
// K, U, N, C and the entries) lives in the buffer's data area, so the cache's
// change journal restores a page completely; the area only grows.
//
// LoadFromDisk deciphers a copy of the image (encrypted table) and unpacks it;
// every count and length read from the image is checked, and a page whose
// entries do not fit raises the index file's corrupt error (8965).  SaveToDisk
// recomputes L, T and the packed size, packs, zeroes the unused tail and
// enciphers.  Entries are numbered from 1; out-of-range numbers read as 0.
//
// A page other than a data page records its own changes: while its owner's
// open change journals it step by step (Stepwise), every setter first saves
// what it overwrites (an insert or delete of an entry saves only the move of
// the entries after it), so undoing a record write restores the page without
// a copy of it taken at every fetch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/engine/storage/buffer.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

class TIndexFile;

// Raises the index file's corrupt error (8965), with the table of `file`
// when there is one.
[[noreturn]] void RaiseIndexPageCorrupt(TIndexFile* file);

enum TPageKind : uint8_t {
  pkRootInterior = 0,
  pkInterior = 1,
  pkLeaf = 2,
  pkRootLeaf = 3,
  pkData = 4,
};

class TPage : public TBuffer {
 public:
  static constexpr uint32_t kHeaderSize = 13;

  // A page of owner's whose data lie in room (TBuffer::Make), which holds
  // DataRoom(owner's page size) bytes: the page is made with one allocation
  // and zero-filled once.
  TPage(TIndexFile* owner, const TBufferRoom& room);
  // A page without a file (its own page size, no cipher).
  explicit TPage(uint32_t page_size);

  // The data area a new page of page_size bytes starts with (given the
  // file's buffer data size): the header, the parameters and the unpacked
  // entries of a packed page, with room to spare.
  static uint32_t DataRoom(uint32_t page_size, uint32_t buffer_data_size);

  // Copies other's state (StateSize: the bytes past it are never read before
  // written); also takes the use stamp of other when it is a cached block
  // that only the caller pins.
  void Assign(const TBuffer& other) override;
  // The use stamp (TBufferedFile::UseStampOf) of the cached block this page
  // was last assigned from (0: none): while the cached block keeps that
  // stamp, this page holds its bytes.
  uint64_t CopiedStamp() const { return copied_stamp_; }
  // Zeroes the page and takes K, U, N and C of index `index` (128 or 255: none).
  void Clear(int index) override;
  // Clear's second half, for a page made zero-filled: takes K, U, N and C of
  // index `index` (128 or 255: none).
  void TakeIndexFormat(int index);
  void LoadFromDisk(const uint8_t* source) override;
  void SaveToDisk(uint8_t* destination) override;
  // The header, parameters and entries 1..count (a data page: all of it).
  uint32_t StateSize() const override;
  bool RecordsOwnChanges() const override { return GetKind() != pkData; }
  // An interior page with entries: every descent through it would read it
  // again, where a leaf serves only the keys it holds.
  bool EvictedLast() const override {
    return (GetKind() == pkRootInterior || GetKind() == pkInterior) && GetKeyCount() > 0;
  }
  void SizeForData();
  uint8_t* DataArea();

  // The index parameters (Clear takes them from the index definition).
  void SetFormat(uint16_t key_length, bool unique, bool no_counts, uint8_t compression);
  uint16_t KeyLength() const { return GetLE16(&Data[kParams]); }
  bool Unique() const { return Data[kParams + 2] != 0; }
  bool NoCounts() const { return Data[kParams + 3] != 0; }
  uint8_t Compression() const { return Data[kParams + 4]; }
  uint32_t PageSize() const;

  // ---- Header ---------------------------------------------------------------------
  uint8_t GetKind() const { return Data[0]; }
  void SetKind(uint8_t kind);
  uint16_t GetKeyCount() const { return GetLE16(&Data[1]); }
  void SetKeyCount(uint16_t n);
  int32_t GetPrevPage() const;
  void SetPrevPage(int32_t n);
  int32_t GetNextPage() const;
  void SetNextPage(int32_t n);
  uint16_t GetPackedSize() const { return GetLE16(&Data[11]); }
  bool IsLeaf() const { return GetKind() == pkLeaf || GetKind() == pkRootLeaf; }

  // ---- Entries ----------------------------------------------------------------------
  uint8_t* GetKey(int a) { return Valid(a) ? Entry(a) : nullptr; }
  void InsertKey(const uint8_t* key, int& position);
  // InsertKey, then the new entry's value and count (kept by interior pages
  // with counts only).
  void InsertEntry(const uint8_t* key, int& position, int32_t value, int32_t count);
  // Opens n entries after entry `position`, zero-filled, for keys that go in
  // one after another between the same two entries: SetKey and SetValue of
  // each then leave the bytes InsertEntry of each in turn leaves, with one
  // move of the entries after them instead of one per key.  position becomes
  // the first new entry.
  void InsertBlankEntries(int& position, int n);
  // The key and value of entry a, one InsertBlankEntries just opened: the
  // bytes SetKey and SetValue leave, without a step of their own (the undo
  // of the opening takes the entry away, as InsertEntry's does).
  void FillBlankEntry(int a, const uint8_t* key, int32_t value);
  // Entries first..last of another page of the same index and kind of page,
  // put after this page's last entry: the same bytes as InsertEntry of each
  // at the end, in order, with one step for the journal.
  void AppendEntries(const TPage& from, int first, int last);
  void SetKey(const uint8_t* key, int a);
  void DeleteKey(int& position);
  // The value lies right after the key.
  int32_t GetValue(int a) const { return Valid(a) ? GetLE32s(Entry(a) + KeyLength()) : 0; }
  void SetValue(int a, int32_t value);
  int32_t GetCount(int a) const;
  void SetCount(int a, int32_t n);
  // A descent raises the count of every entry it passes through: the count is
  // found once, saved and changed in place.  Inline: once per interior level
  // of every key insert.
  void IncCount(int a) { RaiseCount(a, 1); }
  // Raises the count by n at once, as n IncCounts would (a run of keys
  // inserted below the entry together).
  void RaiseCount(int a, uint32_t n) {
    if (IsLeaf() || NoCounts() || !Valid(a)) return;
    const uint32_t offset = EntryOffset(a) + KeyLength() + kEntryCountOffset;
    Save(offset, 4);
    uint8_t* count = &Data[offset];
    PutLE32(count, GetLE32(count) + n);
    MarkDirty();
  }
  void DecCount(int a);
  int64_t TotalCount() const;
  int64_t CountBefore(int a) const;
  uint8_t GetLeading(int a) const;
  void SetLeading(int a, uint8_t n);
  uint8_t GetTrailing(int a) const;
  void SetTrailing(int a, uint8_t n);
  int CommonPrefix(int a, int b) const;
  int TrailingZeros(int a, int leading) const;
  // Keeps L, T and the packed size right after entry a is inserted (or
  // before it is deleted).  A page that keeps no packed size (an interior or
  // uncompressed one) and holds none has nothing to keep: asked after every
  // key insert, that test is inline.
  void UpdateCompression(int a, bool inserting) {
    if (!Compressed() && GetPackedSize() == 0) return;
    UpdatePackedEntries(a, inserting);
  }
  void RecomputePackedSize();
  int Capacity() const;
  bool IsFull() const;
  // A packed page of count entries cannot be full, whatever they pack to:
  // none packs to more than its key and six bytes.  (False for a page that
  // is not packed.)
  bool FitsUnpacked(int count) const {
    return Compressed() &&
           static_cast<int64_t>(count) * (KeyLength() + 6) <= static_cast<int64_t>(PageSize()) - kHeaderSize;
  }

 private:
  static constexpr uint32_t kParams = 13;   // K (2), U, N, C
  static constexpr uint32_t kEntries = 18;
  // Where an interior entry's count lies after its key (the value comes first).
  static constexpr uint32_t kEntryCountOffset = 4;

  uint32_t Stride() const { return KeyLength() + 10u; }
  uint32_t EntryOffset(int a) const { return kEntries + static_cast<uint32_t>(a - 1) * Stride(); }
  // For a page journalled step by step: saves the `length` bytes at offset
  // before they change, or the whole state.
  void Save(uint32_t offset, uint32_t length) {
    if (Stepwise) [[unlikely]]
      SaveStep(offset, length);
  }
  void SaveWhole() { Save(0, StateSize()); }
  void SaveStep(uint32_t offset, uint32_t length);
  uint8_t* Entry(int a) { return &Data[kEntries + static_cast<std::size_t>(a - 1) * Stride()]; }
  const uint8_t* Entry(int a) const { return &Data[kEntries + static_cast<std::size_t>(a - 1) * Stride()]; }
  bool Valid(int a) const { return a >= 1 && a <= GetKeyCount(); }
  bool Compressed() const { return IsLeaf() && Compression() != 0; }
  int PackedEntrySize(int a) const;
  void ComputeCompression(int a);
  void UpdatePackedEntries(int a, bool inserting);
  void SetPackedSize(uint16_t n);
  void EnsureSize(uint32_t bytes);
  [[noreturn]] void RaiseCorrupt();

  TIndexFile* file_;
  uint32_t page_size_;
  uint64_t copied_stamp_ = 0;
};

}  // namespace tarn
