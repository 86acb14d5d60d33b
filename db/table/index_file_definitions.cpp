// The index file's definition slots: reading and writing the definition area
// and the add, set, update and delete operations with their checks.
#include <algorithm>
#include <cstring>

#include "db/engine/text/char_classes.h"
#include "db/engine/core/raise_error.h"
#include "db/engine/storage/storage_errors.h"
#include "db/table/data_file.h"
#include "db/table/index_file.h"
#include "db/table/index_page.h"
#include "db/table/table_cipher.h"
#include "db/table/verify_text.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {
constexpr std::size_t kSlotSize = TIndexDescriptor::kSize;
// Slot 31 starts at 31 x 768 = 23,808 (0x5D00), the last slot of the 24,576-byte area, so the
// full-text definition keeps its place however many secondary indexes there are.
constexpr std::size_t kTextSlotOffset = 0x5D00;
}  // namespace

// The destination's own removal mark survives the copy: it is saved before the fill and put back
// last. The source must be a different object, since the destination is zeroed before the source
// is read.
void CopyIndexDefinition(TIndexDescriptor& dest, const TIndexDescriptor& source) {
  const uint8_t removal = dest.Data[TIndexDescriptor::kRemovalMark];
  dest.Data.fill(0);
  dest.SetName(source.Name());
  dest.SetKeyLength(source.KeyLength());
  for (std::size_t at : {TIndexDescriptor::kDescending, TIndexDescriptor::kCaseInsensitive,
                         TIndexDescriptor::kUnique, TIndexDescriptor::kCompression,
                         TIndexDescriptor::kFieldCount, TIndexDescriptor::kNoCounts})
    dest.Data[at] = source.Data[at];
  // Both field arrays are copied at full length, whatever the field count says.
  std::memcpy(&dest.Data[TIndexDescriptor::kFieldDescending],
              &source.Data[TIndexDescriptor::kFieldDescending], kMaxIndexFields);
  std::memcpy(&dest.Data[TIndexDescriptor::kFieldNumbers],
              &source.Data[TIndexDescriptor::kFieldNumbers], 2 * kMaxIndexFields);
  dest.Data[TIndexDescriptor::kRemovalMark] = removal;
}

// ---- Definitions ---------------------------------------------------------------------------------------

void TIndexFile::ClearIndexDefs() {
  for (TIndexDescriptor& d : defs_) d.Data.fill(0);
  ++definition_changes_;
}

// The add, set and delete operations change root pages or the count in the header along with the
// slots, so both parts are marked for writing here.
void TIndexFile::MarkDefinitions() {
  header_changed_ = true;
  defs_changed_ = true;
  ++definition_changes_;
}

// The header must be in memory first, because its index count decides how many slots are taken
// from the area.
void TIndexFile::ReadIndexDefs() {
  const int count = GetIndexCount();
  // The count is one byte and bounds the copy loop below: 31 would run into the full-text slot and
  // anything higher past the end of defs_.
  if (count > kMaxSecondaryIndexes) RaiseError(TARN_HEADERCORRUPT);
  std::vector<uint8_t> area(kDefinitionAreaSize);
  {
    TFileAccessGuard guard(File);
    Seek(0, TTableFileHeader::kSize);
    ReadBytes(area.data(), static_cast<int32_t>(area.size()));
  }
  // The area is deciphered as one block, just as WriteIndexDefs enciphers it.
  if (IsTableEncrypted(table_)) DecryptTableBuffer(table_, area.data(), area.size());
  ClearIndexDefs();
  // Slots above the count stay zero even if the file holds old bytes there. With a count of 2,
  // slots 0, 1 and 2 are copied and 3 to 30 remain empty.
  for (int s = 0; s <= count; ++s)
    std::memcpy(defs_[static_cast<std::size_t>(s)].Data.data(), &area[s * kSlotSize], kSlotSize);
  std::memcpy(defs_[kTextIndexSlot].Data.data(), &area[kTextSlotOffset], kSlotSize);
  defs_changed_ = false;
  ++definition_changes_;
}

// Writes the definition area only and returns whether it did. The count and root pages belong to
// the header, and header_changed_ is left as it was.
bool TIndexFile::WriteIndexDefs(bool force) {
  if (!force && !defs_changed_) return false;
  // Unused slots go out as zeros. Enciphering works on this copy, so defs_ stays plain.
  std::vector<uint8_t> area(kDefinitionAreaSize, 0);
  for (int s = 0; s <= GetIndexCount(); ++s)
    std::memcpy(&area[s * kSlotSize], defs_[static_cast<std::size_t>(s)].Data.data(), kSlotSize);
  std::memcpy(&area[kTextSlotOffset], defs_[kTextIndexSlot].Data.data(), kSlotSize);
  if (IsTableEncrypted(table_)) EncryptTableBuffer(table_, area.data(), area.size());
  {
    TFileAccessGuard guard(File);
    Seek(0, TTableFileHeader::kSize);
    WriteBytes(area.data(), static_cast<int32_t>(area.size()));
  }
  if (Table && Table->ForceBufferFlush()) FlushToDisk();
  // Reached only after the write, so an error raised above leaves the change pending.
  defs_changed_ = false;
  return true;
}

// An out-of-range number is clamped, not refused: -1 gives slot 0 and 40 gives slot 31. The
// reference points into defs_, so later changes to the slot show through it.
const TIndexDescriptor& TIndexFile::GetIndexDef(int n) const {
  return defs_[static_cast<std::size_t>(std::clamp(n, 0, kIndexSlotCount - 1))];
}

// Makes none of the key checks of the add operations. The root page is zeroed because pages built
// for the old key layout do not fit the new definition.
void TIndexFile::SetIndexDef(int n, const TIndexDescriptor& source) {
  if (n < 0 || n >= kIndexSlotCount) return;
  CopyIndexDefinition(defs_[static_cast<std::size_t>(n)], source);
  header_.Put32(TTableFileHeader::kRootPages + 4 * n, 0);
  MarkDefinitions();
}

// Key length, index flags, field count and root page stay, so the existing pages remain attached
// to the changed definition.
void TIndexFile::UpdateIndexDef(int n, const TIndexDescriptor& source) {
  if (n < 0 || n >= kIndexSlotCount) return;
  TIndexDescriptor& d = defs_[static_cast<std::size_t>(n)];
  d.SetName(source.Name());
  std::memcpy(&d.Data[TIndexDescriptor::kFieldDescending],
              &source.Data[TIndexDescriptor::kFieldDescending], kMaxIndexFields);
  std::memcpy(&d.Data[TIndexDescriptor::kFieldNumbers],
              &source.Data[TIndexDescriptor::kFieldNumbers], 2 * kMaxIndexFields);
  defs_changed_ = true;
  ++definition_changes_;
}

// A field number that finds no descriptor passes; only a BLOB field is refused.
void TIndexFile::CheckKeyFields(const TIndexDescriptor& source, std::string_view index_name) {
  for (int k = 1; k <= source.FieldCount(); ++k) {
    const int16_t number = source.FieldNumber(k);
    const TFieldDescriptor* d = data_file_ ? data_file_->FindFieldDefByNumber(number) : nullptr;
    if (d && d->DataType() == TEngineDataType::Blob) RaiseFieldError(TARN_SEARCHCOLREQD, number, index_name);
  }
}

// K counts the RecordID suffix of a non-unique index; the limit applies to it.
void TIndexFile::CheckKeyLength(const TIndexDescriptor& source) {
  // The range check comes before the unsigned subtraction below, which would wrap for a size
  // smaller than the page header.
  const uint32_t p = StoredPageSize();
  if (p < kMinPageSize || p > kMaxPageSize) RaiseError(TARN_INDEXLIMIT);
  const int k = source.KeyLength();
  // The three-keys-a-page test leaves out the 4-byte suffix: a non-unique key of 26 is tested as
  // 22, and one of 4 is refused because nothing remains.
  const int summed = k - (source.Unique() ? 0 : 4);
  if (k < 1 || k > kMaxKeyLength || summed < 1 ||
      summed > static_cast<int>((p - TPage::kHeaderSize) / 3))
    RaiseError(TARN_INVALIDKEY);
}

void TIndexFile::AddPrimaryIndexDef(const TIndexDescriptor& source) {
  // An empty slot or the default index may be replaced; any other primary index must be deleted
  // first.
  if (defs_[0].KeyLength() != 0 && !HasDefaultPrimaryIndex()) RaiseError(TARN_PRIMARYKEYREDEFINE);
  if (source.FieldCount() > kMaxIndexFields) RaiseError(TARN_INDEXLIMIT);
  CheckKeyFields(source, "Primary");
  // The flag is set before the length check, so that no suffix is deducted: a length of 5 given as
  // non-unique counts as 5, not 1.
  TIndexDescriptor unique = source;
  unique.Data[TIndexDescriptor::kUnique] = 1;
  CheckKeyLength(unique);
  TIndexDescriptor& d = defs_[0];
  CopyIndexDefinition(d, unique);
  d.SetName("");
  header_.Put32(TTableFileHeader::kRootPages, 0);
  header_.Put32(TTableFileHeader::kDataRootPages, 0);
  MarkDefinitions();
}

void TIndexFile::AddSecondaryIndexDef(const TIndexDescriptor& source) {
  const int count = GetIndexCount();
  if (count >= kMaxSecondaryIndexes || source.FieldCount() > kMaxIndexFields) RaiseError(TARN_INDEXLIMIT);
  const std::string name = source.Name();
  if (name.empty()) RaiseError(TARN_INDEXNAMEREQUIRED);
  const std::string table = GetTableName();
  const std::string database = GetDatabaseName();
  auto raise_named = [&](TEngineErrorCode code) {
    TErrorValues values{};
    values.TableName = table;
    values.DatabaseName = database;
    values.IndexName = name;
    RaiseEngineError(code, values);
  };
  if (!IsIdentStartChar(static_cast<unsigned char>(name[0]))) raise_named(TARN_INVALIDINDEXNAME);
  // Case and surrounding blanks do not make a name different: "BYNAME  " collides with "ByName".
  // The name is still stored untrimmed.
  const std::string trimmed = TrimBlanks(name);
  for (int s = 1; s <= count; ++s)
    if (rtl::SameText(TrimBlanks(defs_[static_cast<std::size_t>(s)].Name()), trimmed))
      raise_named(TARN_INDEXEXISTS);
  CheckKeyFields(source, name);
  CheckKeyLength(source);
  const int slot = count + 1;
  header_.Put8(TTableFileHeader::kIndexCount, static_cast<uint8_t>(slot));
  // CopyIndexDefinition would carry over a removal mark left in the slot, so the slot is cleared
  // first.
  defs_[static_cast<std::size_t>(slot)].Data.fill(0);
  CopyIndexDefinition(defs_[static_cast<std::size_t>(slot)], source);
  header_.Put32(TTableFileHeader::kRootPages + 4 * slot, 0);
  header_.Put32(TTableFileHeader::kDataRootPages + 4 * slot, 0);
  MarkDefinitions();
}

// Removing a secondary index closes the gap, which renumbers the later ones. Otherwise slots 1 to
// 31 only lose their root page and keep the definition, and slot 0 goes back to the default index,
// whatever `remove` says.
void TIndexFile::DeleteIndexDef(int n, bool remove) {
  const int count = GetIndexCount();
  if (remove && n >= 1 && n <= kMaxSecondaryIndexes) {
    // Roots move with their definitions, in ascending order so that each slot is read before it is
    // overwritten. With roots 10, 20, 30, 40, deleting slot 2 leaves 10, 30, 40 and 0.
    for (int s = n; s < kMaxSecondaryIndexes; ++s) {
      defs_[static_cast<std::size_t>(s)] = defs_[static_cast<std::size_t>(s + 1)];
      header_.Put32(TTableFileHeader::kRootPages + 4 * s, GetRootPage(s + 1));
      header_.Put32(TTableFileHeader::kDataRootPages + 4 * s, GetDataRootPage(s + 1));
    }
    // Slot 30 is cleared rather than filled from slot 31, which is the full-text index and never
    // moves.
    defs_[kMaxSecondaryIndexes].Data.fill(0);
    header_.Put32(TTableFileHeader::kRootPages + 4 * kMaxSecondaryIndexes, 0);
    header_.Put32(TTableFileHeader::kDataRootPages + 4 * kMaxSecondaryIndexes, 0);
    if (n <= count) header_.Put8(TTableFileHeader::kIndexCount, static_cast<uint8_t>(count - 1));
  } else if (n > 0 && n < kIndexSlotCount) {
    header_.Put32(TTableFileHeader::kRootPages + 4 * n, 0);
  } else if (n == 0 && !HasDefaultPrimaryIndex()) {
    header_.Put32(TTableFileHeader::kRootPages, 0);
    defs_[0] = MakeDefaultPrimaryIndex();
  }
  MarkDefinitions();
}

// Compares names without regard to case but does not trim them, and does not search the full-text
// slot.
bool TIndexFile::IndexExists(std::string_view name) const {
  if (rtl::SameText(defs_[0].Name(), name)) return true;
  for (int s = 1; s <= GetIndexCount(); ++s)
    if (rtl::SameText(defs_[static_cast<std::size_t>(s)].Name(), name)) return true;
  return false;
}

}  // namespace tarn
