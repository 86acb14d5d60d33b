#include "db/table/index_page.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/engine/text/key_bytes.h"
#include "db/engine/storage/storage_errors.h"
#include "db/table/index_file.h"
#include "db/table/leaf_entry.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/table_cipher.h"

namespace tarn {

namespace {
constexpr uint32_t kValue = 0;  // offsets after the key (GetValue's too)
constexpr uint32_t kLead = 8;
constexpr uint32_t kTrail = 9;

// Copies the n bytes of one entry (at least 8 but for keys under 4 bytes)
// in fixed-size pieces, the last one overlapping the one before, instead of
// a library call for every entry of a page.
inline void CopyEntryBytes(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n >= 16) {
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    std::memcpy(to, from, n);
  }
}
}  // namespace

TPage::TPage(TIndexFile* owner, const TBufferRoom& room) : TBuffer(owner, room), file_(owner), page_size_(0) {
  EnsureSize(kEntries + PageSize());
}

TPage::TPage(uint32_t page_size) : TBuffer(nullptr), file_(nullptr), page_size_(page_size) {
  EnsureSize(kEntries + PageSize());
}

uint32_t TPage::DataRoom(uint32_t page_size, uint32_t buffer_data_size) {
  // The size the constructor's EnsureSize grows a buffer of buffer_data_size
  // bytes to, so that the room holds it as the separate allocation did.
  const uint32_t wanted = kEntries + page_size;
  return buffer_data_size >= wanted ? buffer_data_size : std::max(wanted, buffer_data_size + buffer_data_size / 2);
}

uint32_t TPage::PageSize() const {
  return file_ ? file_->GetDiskBlockSize() : page_size_;
}

void TPage::EnsureSize(uint32_t bytes) {
  if (Size >= bytes) return;
  SetSize(std::max(bytes, Size + Size / 2));
}

void RaiseIndexPageCorrupt(TIndexFile* file) {
  if (file) file->RaiseBuffersCorrupt();
  RaiseTableError(TARN_INDEXCORRUPT, "");
}

void TPage::RaiseCorrupt() { RaiseIndexPageCorrupt(file_); }

// ---- Parameters and header ------------------------------------------------------------

void TPage::SaveStep(uint32_t offset, uint32_t length) {
  if (Owner) Owner->SaveBytes(*this, offset, length);
}

void TPage::SetFormat(uint16_t key_length, bool unique, bool no_counts, uint8_t compression) {
  Save(kParams, 5);
  PutLE16(&Data[kParams], key_length);
  Data[kParams + 2] = unique ? 1 : 0;
  Data[kParams + 3] = no_counts ? 1 : 0;
  Data[kParams + 4] = compression;
}

void TPage::SetKind(uint8_t kind) {
  if (Data[0] == kind) return;
  // A data page's bytes are written without steps: its whole state as a
  // page of entries is saved first.
  if (kind == pkData) SaveWhole();
  Save(0, 1);
  Data[0] = kind;
  MarkDirty();
}
void TPage::SetKeyCount(uint16_t n) {
  if (GetKeyCount() == n) return;
  if (n < GetKeyCount()) Save(EntryOffset(n + 1), static_cast<uint32_t>(GetKeyCount() - n) * Stride());
  Save(1, 2);
  EnsureSize(kEntries + static_cast<uint32_t>(n) * Stride());
  if (n > GetKeyCount())
    std::memset(Entry(GetKeyCount() + 1), 0, (n - GetKeyCount()) * static_cast<std::size_t>(Stride()));
  PutLE16(&Data[1], n);
  MarkDirty();
}
int32_t TPage::GetPrevPage() const { return GetLE32s(&Data[3]); }
void TPage::SetPrevPage(int32_t n) {
  if (GetPrevPage() == n) return;
  Save(3, 4);
  PutLE32(&Data[3], static_cast<uint32_t>(n));
  MarkDirty();
}
int32_t TPage::GetNextPage() const { return GetLE32s(&Data[7]); }
void TPage::SetNextPage(int32_t n) {
  if (GetNextPage() == n) return;
  Save(7, 4);
  PutLE32(&Data[7], static_cast<uint32_t>(n));
  MarkDirty();
}
void TPage::SetPackedSize(uint16_t n) {
  if (GetPackedSize() == n) return;
  Save(11, 2);
  PutLE16(&Data[11], n);
}

// ---- Buffer life cycle ------------------------------------------------------------------

void TPage::Assign(const TBuffer& other) {
  SaveWhole();
  EnsureSize(other.Size);
  // Only the state is copied (header, parameters and the entries in use, as
  // the change journal saves it): the area past the last entry holds nothing
  // that is read before it is written, and a leaf half full after a split
  // would otherwise copy its whole unused half at every step of a walk.
  if (const uint32_t state = other.StateSize()) std::memcpy(DataPtr(), other.DataPtr(), state);
  SetDirty(other.IsDirty());
  BlockNumber = other.BlockNumber;
  // Only a copy made under the copier's own pin alone is stamped: another
  // holder of the page may still change it without fetching it again.
  copied_stamp_ = other.UseCount == 1 ? TBufferedFile::UseStampOf(other) : 0;
}

void TPage::Clear(int index) {
  SaveWhole();
  if (Allocated) std::memset(DataPtr(), 0, Allocated);
  MarkClean();
  TakeIndexFormat(index);
}

void TPage::TakeIndexFormat(int index) {
  if (file_ && index >= 0 && index < kIndexSlotCount) {
    const TIndexDescriptor& d = file_->GetIndexDef(index);
    SetFormat(d.KeyLength(), d.Unique(), d.NoCounts(), d.Compression());
  }
}

uint32_t TPage::StateSize() const {
  if (GetKind() == pkData) return Size;
  return std::min<uint32_t>(Size, kEntries + static_cast<uint32_t>(GetKeyCount()) * Stride());
}

void TPage::SizeForData() { EnsureSize(kEntries + PageSize() - kHeaderSize); }

uint8_t* TPage::DataArea() { return &Data[kEntries]; }

void TPage::LoadFromDisk(const uint8_t* source) {
  SaveWhole();
  const uint32_t p = PageSize();
  if (p <= kHeaderSize) RaiseCorrupt();
  // The disk image is unpacked where it lies; only a ciphered one is copied
  // to be deciphered first.
  const uint8_t* image = source;
  std::vector<uint8_t> plain;
  if (file_ && IsTableEncrypted(file_->DataTable())) {
    plain.assign(source, source + p);
    DecryptTableBuffer(file_->DataTable(), plain.data(), plain.size());
    image = plain.data();
  }
  std::memcpy(DataPtr(), image, kHeaderSize);
  MarkClean();
  const uint8_t kind = GetKind();
  const uint16_t count = GetKeyCount();
  const uint32_t area = p - kHeaderSize;
  if (kind == pkData) {
    SizeForData();
    std::memcpy(DataArea(), image + kHeaderSize, area);
    return;
  }
  if (count == 0) return;
  if (kind > pkRootLeaf) RaiseCorrupt();
  const uint32_t k = KeyLength();
  // The smallest packed entry bounds the count before anything is allocated.
  const bool leaf = IsLeaf();
  const uint8_t c = leaf ? Compression() : 0;
  uint32_t smallest = k + 4;
  if (c == icDuplicateByte || c == icTrailingByte) smallest = (k > 254 ? k - 254 : 0) + 5;
  if (c == icFull) smallest = (k > 508 ? k - 508 : 0) + 6;
  if (count > area / smallest) RaiseCorrupt();
  EnsureSize(kEntries + static_cast<uint32_t>(count) * Stride());
  std::memset(&Data[kEntries], 0, static_cast<std::size_t>(count) * Stride());
  if (c == icNone) {
    // An uncompressed entry's disk form is the head of its form in memory
    // (see SaveToDisk): each entry is copied in one piece.
    const uint32_t size = k + 4 + (!leaf && !NoCounts() ? 4 : 0);
    if (static_cast<uint64_t>(count) * size > area) RaiseCorrupt();
    const uint32_t stride = Stride();
    uint8_t* e = Entry(1);
    const uint8_t* from = image + kHeaderSize;
    for (int a = 0; a < count; ++a, e += stride, from += size) CopyEntryBytes(e, from, size);
    return;
  }
  const uint8_t* in = image + kHeaderSize;
  const uint8_t* end = in + area;
  auto take = [&](void* dest, uint32_t n) {
    if (n > static_cast<uint32_t>(end - in)) RaiseCorrupt();
    if (n) std::memcpy(dest, in, n);
    in += n;
  };
  for (int a = 1; a <= count; ++a) {
    uint8_t* e = Entry(a);
    uint8_t* key = e;
    uint32_t lead = 0, trail = 0;
    if (c == icDuplicateByte || c == icFull) {
      take(&e[k + kLead], 1);
      lead = e[k + kLead];
      if (lead > k || (a == 1 && lead != 0)) RaiseCorrupt();
      if (lead) std::memcpy(key, Entry(a - 1), lead);
    }
    if (c == icTrailingByte || c == icFull) {
      take(&e[k + kTrail], 1);
      trail = e[k + kTrail];
      if (trail > k - lead) RaiseCorrupt();
    }
    const uint32_t stored = k - lead - trail;
    if (c == icNone || c == icDuplicateByte) {
      take(key + lead, stored);
    } else {
      const bool split_suffix = !Unique() && k - lead >= 5 && k >= 4;
      if (split_suffix) {
        if (stored < 4) RaiseCorrupt();
        take(key + lead, stored - 4);
        take(key + k - 4, 4);  // the zero run lies before the suffix
      } else {
        take(key + lead, stored);
      }
    }
    take(&e[k + kValue], 4);
    if (!leaf && !NoCounts()) take(&e[k + kEntryCountOffset], 4);
  }
}

void TPage::SaveToDisk(uint8_t* destination) {
  const uint32_t p = PageSize();
  if (p <= kHeaderSize) RaiseCorrupt();
  // The header and the entries are written one after another from the
  // start, and only the rest of the block is zeroed (a leaf is mostly full:
  // zeroing the whole block first wrote most of it twice).
  const uint8_t kind = GetKind();
  if (kind == pkData) {
    SizeForData();
    std::memcpy(destination, DataPtr(), kHeaderSize);
    std::memcpy(destination + kHeaderSize, DataArea(), p - kHeaderSize);
  } else {
    if (IsLeaf()) RecomputePackedSize(); else SetPackedSize(0);
    std::memcpy(destination, DataPtr(), kHeaderSize);
    uint8_t* out = destination + kHeaderSize;
    uint8_t* end = destination + p;
    const uint32_t k = KeyLength();
    if (!Compressed()) {
      // An entry's disk form is the head of its form in memory: the key, the
      // value and, on an interior page with counts, the count.
      const uint32_t size = k + 4 + (!IsLeaf() && !NoCounts() ? 4 : 0);
      const int count = GetKeyCount();
      if (static_cast<uint64_t>(count) * size > static_cast<uint64_t>(end - out)) RaiseCorrupt();
      const uint32_t stride = Stride();
      const uint8_t* e = Entry(1);
      for (int a = 0; a < count; ++a, e += stride, out += size) CopyEntryBytes(out, e, size);
    } else {
      // A compressed leaf.
      const TLeafEntryFormat format(k, Unique(), Compression());
      for (int a = 1; a <= GetKeyCount(); ++a) {
        const uint8_t* e = Entry(a);
        const uint8_t lead = format.Leading ? e[k + kLead] : 0;
        const uint8_t trail = format.Trailing ? e[k + kTrail] : 0;
        out = PackLeafEntry(format, e, lead, trail, GetLE32s(e + k + kValue), out, end);
        if (!out) RaiseCorrupt();
      }
    }
    std::memset(out, 0, static_cast<std::size_t>(end - out));
  }
  if (file_ && IsTableEncrypted(file_->DataTable()))
    EncryptTableBuffer(file_->DataTable(), destination, p);
  MarkClean();
}

// ---- Entries ----------------------------------------------------------------------------

void TPage::InsertKey(const uint8_t* key, int& position) {
  const int count = GetKeyCount();
  if (count >= 0xFFFF) RaiseCorrupt();
  position = std::clamp(position, 0, count);
  EnsureSize(kEntries + static_cast<uint32_t>(count + 1) * Stride());
  Save(1, 2);
  if (Stepwise) [[unlikely]]
    Owner->SaveInsert(*this, EntryOffset(position + 1), Stride(), static_cast<uint32_t>(count - position) * Stride());
  uint8_t* at = Entry(position + 1);
  // Keys arriving in order go after the last entry: nothing moves.
  if (position < count) std::memmove(at + Stride(), at, static_cast<std::size_t>(count - position) * Stride());
  const uint32_t k = KeyLength();
  std::memcpy(at, key, k);
  std::memset(at + k, 0, kTrail + 1);  // value, count, L and T
  PutLE16(&Data[1], static_cast<uint16_t>(count + 1));
  ++position;
  MarkDirty();
}

// Every key insert goes through here: the insert of the key is inlined.
[[gnu::flatten]] void TPage::InsertEntry(const uint8_t* key, int& position, int32_t value, int32_t count) {
  InsertKey(key, position);
  // The entry is new: the undo of its insert takes its fields away with it,
  // so they are written without steps of their own.
  uint8_t* at = Entry(position);
  PutLE32(at + KeyLength() + kValue, static_cast<uint32_t>(value));
  if (!IsLeaf() && !NoCounts()) PutLE32(at + KeyLength() + kEntryCountOffset, static_cast<uint32_t>(count));
}

void TPage::InsertBlankEntries(int& position, int n) {
  const int count = GetKeyCount();
  if (n < 1 || count + n > 0xFFFF) RaiseCorrupt();
  position = std::clamp(position, 0, count);
  const uint32_t stride = Stride();
  EnsureSize(kEntries + static_cast<uint32_t>(count + n) * stride);
  Save(1, 2);
  if (Stepwise) [[unlikely]]
    Owner->SaveInsert(*this, EntryOffset(position + 1), static_cast<uint32_t>(n) * stride,
                      static_cast<uint32_t>(count - position) * stride);
  uint8_t* at = Entry(position + 1);
  const std::size_t gap = static_cast<std::size_t>(n) * stride;
  if (position < count) std::memmove(at + gap, at, static_cast<std::size_t>(count - position) * stride);
  std::memset(at, 0, gap);
  PutLE16(&Data[1], static_cast<uint16_t>(count + n));
  ++position;
  MarkDirty();
}

void TPage::FillBlankEntry(int a, const uint8_t* key, int32_t value) {
  if (!Valid(a)) return;
  uint8_t* at = Entry(a);
  std::memcpy(at, key, KeyLength());
  PutLE32(at + KeyLength() + kValue, static_cast<uint32_t>(value));
}

void TPage::AppendEntries(const TPage& from, int first, int last) {
  if (&from == this || from.KeyLength() != KeyLength()) RaiseCorrupt();
  if (first < 1 || last > from.GetKeyCount() || first > last) return;
  const int count = GetKeyCount();
  const int n = last - first + 1;
  if (count + n > 0xFFFF) RaiseCorrupt();
  const uint32_t stride = Stride();
  EnsureSize(kEntries + static_cast<uint32_t>(count + n) * stride);
  Save(1, 2);
  if (Stepwise) [[unlikely]]
    Owner->SaveInsert(*this, EntryOffset(count + 1), static_cast<uint32_t>(n) * stride, 0);
  uint8_t* at = Entry(count + 1);
  std::memcpy(at, from.Entry(first), static_cast<std::size_t>(n) * stride);
  // An inserted entry starts with its count (when this page keeps none) and
  // its compression bytes zero.
  const uint32_t k = KeyLength();
  const bool counts = !IsLeaf() && !NoCounts();
  for (int i = 0; i < n; ++i, at += stride) {
    if (!counts) std::memset(at + k + kEntryCountOffset, 0, 4);
    at[k + kLead] = 0;
    at[k + kTrail] = 0;
  }
  PutLE16(&Data[1], static_cast<uint16_t>(count + n));
  MarkDirty();
}

void TPage::SetKey(const uint8_t* key, int a) {
  if (!Valid(a)) return;
  Save(EntryOffset(a), KeyLength());
  std::memcpy(Entry(a), key, KeyLength());
  MarkDirty();
}

void TPage::DeleteKey(int& position) {
  const int count = GetKeyCount();
  if (!Valid(position)) return;
  Save(1, 2);
  if (Stepwise) [[unlikely]]
    Owner->SaveDelete(*this, EntryOffset(position), Stride(), static_cast<uint32_t>(count - position) * Stride());
  uint8_t* at = Entry(position);
  std::memmove(at, at + Stride(), static_cast<std::size_t>(count - position) * Stride());
  PutLE16(&Data[1], static_cast<uint16_t>(count - 1));
  if (count - 1 < position) position = count - 1;
  MarkDirty();
}

void TPage::SetValue(int a, int32_t value) {
  if (!Valid(a)) return;
  Save(EntryOffset(a) + KeyLength() + kValue, 4);
  PutLE32(Entry(a) + KeyLength() + kValue, static_cast<uint32_t>(value));
  MarkDirty();
}

int32_t TPage::GetCount(int a) const {
  if (IsLeaf()) return 1;
  return Valid(a) ? GetLE32s(Entry(a) + KeyLength() + kEntryCountOffset) : 0;
}
void TPage::SetCount(int a, int32_t n) {
  if (IsLeaf() || NoCounts() || !Valid(a)) return;
  Save(EntryOffset(a) + KeyLength() + kEntryCountOffset, 4);
  PutLE32(Entry(a) + KeyLength() + kEntryCountOffset, static_cast<uint32_t>(n));
  MarkDirty();
}
void TPage::DecCount(int a) { SetCount(a, GetCount(a) - 1); }

int64_t TPage::TotalCount() const {
  if (IsLeaf()) return GetKeyCount();
  int64_t total = 0;
  for (int a = 1; a <= GetKeyCount(); ++a) total += GetCount(a);
  return total;
}

int64_t TPage::CountBefore(int a) const {
  if (IsLeaf()) return a - 1;
  int64_t total = 0;
  for (int i = 1; i < a && i <= GetKeyCount(); ++i) total += GetCount(i);
  return total;
}

uint8_t TPage::GetLeading(int a) const { return Valid(a) ? Entry(a)[KeyLength() + kLead] : 0; }
void TPage::SetLeading(int a, uint8_t n) {
  if (!Valid(a) || GetLeading(a) == n) return;
  Save(EntryOffset(a) + KeyLength() + kLead, 1);
  Entry(a)[KeyLength() + kLead] = n;
}
uint8_t TPage::GetTrailing(int a) const { return Valid(a) ? Entry(a)[KeyLength() + kTrail] : 0; }
void TPage::SetTrailing(int a, uint8_t n) {
  if (!Valid(a) || GetTrailing(a) == n) return;
  Save(EntryOffset(a) + KeyLength() + kTrail, 1);
  Entry(a)[KeyLength() + kTrail] = n;
}

int TPage::CommonPrefix(int a, int b) const {
  if (!Valid(a) || !Valid(b)) return 0;
  return CommonPrefixLength(Entry(a), Entry(b), KeyLength());
}

int TPage::TrailingZeros(int a, int leading) const {
  if (!Valid(a)) return 0;
  const int k = KeyLength();
  if (Unique()) return k - leading > 0 ? CountTrailingZeroBytes(Entry(a) + k - 1, k - leading) : 0;
  if (k - leading < 5) return 0;
  return CountTrailingZeroBytes(Entry(a) + k - 5, k - leading - 4);
}

// ---- Compression bookkeeping ----------------------------------------------------------------

int TPage::PackedEntrySize(int a) const {
  const int k = KeyLength();
  switch (Compression()) {
    case icDuplicateByte: return k - GetLeading(a) + 5;
    case icTrailingByte: return k - GetTrailing(a) + 5;
    case icFull: return k - GetLeading(a) - GetTrailing(a) + 6;
    default: return 0;
  }
}

void TPage::ComputeCompression(int a) {
  const uint8_t c = Compression();
  int lead = 0;
  if (c == icDuplicateByte || c == icFull) lead = a > 1 ? CommonPrefix(a - 1, a) : 0;
  SetLeading(a, static_cast<uint8_t>(lead));
  SetTrailing(a, static_cast<uint8_t>(c == icTrailingByte || c == icFull ? TrailingZeros(a, lead) : 0));
}

void TPage::UpdatePackedEntries(int a, bool inserting) {
  if (!Compressed()) {
    SetPackedSize(0);
    return;
  }
  if (!Valid(a)) return;
  const bool chained = Compression() == icDuplicateByte || Compression() == icFull;
  int packed = GetPackedSize();
  if (inserting) {
    ComputeCompression(a);
    packed += PackedEntrySize(a);
    if (chained && Valid(a + 1)) {
      packed -= PackedEntrySize(a + 1);
      ComputeCompression(a + 1);
      packed += PackedEntrySize(a + 1);
    }
  } else {
    packed -= PackedEntrySize(a);
    if (chained && Valid(a + 1)) {
      packed -= PackedEntrySize(a + 1);
      const int lead = a > 1 ? CommonPrefixLength(Entry(a - 1), Entry(a + 1), KeyLength()) : 0;
      SetLeading(a + 1, static_cast<uint8_t>(lead));
      if (Compression() == icFull) SetTrailing(a + 1, static_cast<uint8_t>(TrailingZeros(a + 1, lead)));
      packed += PackedEntrySize(a + 1);
    }
  }
  SetPackedSize(static_cast<uint16_t>(std::max(packed, 0)));
  MarkDirty();
}

void TPage::RecomputePackedSize() {
  if (!Compressed()) {
    SetPackedSize(0);
    return;
  }
  // Every entry may change: the whole page is saved once instead of a step
  // per entry.
  const bool stepwise = Stepwise;
  if (stepwise) SaveWhole();
  Stepwise = false;
  int packed = 0;
  for (int a = 1; a <= GetKeyCount(); ++a) {
    ComputeCompression(a);
    packed += PackedEntrySize(a);
  }
  SetPackedSize(static_cast<uint16_t>(std::min(packed, 0xFFFF)));
  Stepwise = stepwise;
}

int TPage::Capacity() const {
  const int area = static_cast<int>(PageSize()) - static_cast<int>(kHeaderSize);
  const int k = KeyLength();
  if (!IsLeaf() && !NoCounts()) return area / (k + 8);
  return area / (k + 4);
}

// Asked after every key insert: the capacity and page size are inlined.
[[gnu::flatten]] bool TPage::IsFull() const {
  if (Compressed()) return GetPackedSize() > PageSize() - kHeaderSize;
  return GetKeyCount() > Capacity();
}

}  // namespace tarn
