// TDataCursor: the active index, building keys from records, comparing keys,
// padding partial keys and matching indexes to field lists.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "db/engine/data_table.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/text/key_bytes.h"
#include "db/engine/text/locale_text.h"
#include "db/engine/text/string_field_key.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/index_file.h"
#include "db/table/index_page.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

namespace {
// The position of the first byte where a and b differ, or length when none
// does; eight bytes at a time (the first differing byte is the lowest set
// byte of their difference as little-endian words).
uint32_t FirstDifferingByte(const uint8_t* a, const uint8_t* b, uint32_t length) {
  uint32_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) return at + static_cast<uint32_t>(std::countr_zero(x ^ y)) / 8u;
  }
  while (at < length && a[at] == b[at]) ++at;
  return at;
}

// Whether the n bytes at a and b are equal, for n from sizeof(TWord) to
// twice that: a word from each end, overlapping in the middle.
template <class TWord>
bool SameEnds(const uint8_t* a, const uint8_t* b, uint32_t n) {
  TWord x0, y0, x1, y1;
  std::memcpy(&x0, a, sizeof x0);
  std::memcpy(&y0, b, sizeof y0);
  std::memcpy(&x1, a + n - sizeof x1, sizeof x1);
  std::memcpy(&y1, b + n - sizeof y1, sizeof y1);
  return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// Whether the n bytes at a and b are equal.  A key source is a field of a
// few bytes: from 4 to 16 bytes two overlapping loads compare it, without a
// library call.
bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
  if (n >= 8 && n <= 16) return SameEnds<uint64_t>(a, b, n);
  if (n >= 4 && n < 8) return SameEnds<uint32_t>(a, b, n);
  return std::memcmp(a, b, n) == 0;
}

// Calls visit(offset, length) for each byte range of a record that the key
// of index definition d is built from (the RecordID ending a non-unique key
// among them), as long as visit returns true; false when it stopped it.
template <class TTable, class TVisit>
bool EachKeySource(const TIndexDescriptor& d, TTable& table, TVisit visit) {
  if (!d.Unique() && !visit(kRecordIDOffset, 4u)) return false;
  const int count = std::min<int>(d.FieldCount(), kMaxIndexFields);
  for (int i = 1; i <= count; ++i) {
    const int16_t f = d.FieldNumber(i);
    if (f == -1) {
      if (!visit(kRecordIDOffset, 4u)) return false;
    } else if (f == -2) {
      if (!visit(kRecordHashOffset, 16u)) return false;
    } else if (const TFieldDescriptor* fd = table.FindFieldDefByNumber(f)) {
      if (!visit(fd->Offset(), 1u + fd->PhysicalSize())) return false;
    }
  }
  return true;
}

// Key form of the full-text index: 3 leading bytes, a 61-character word, 4
// trailing bytes.
constexpr int kTextWordOffset = 3;
constexpr int kTextWordLength = 61;
constexpr int kTextSuffixOffset = 64;
}  // namespace

// A record write switches to each index and back: the restore of a kept
// state is inlined into the switch rather than called through two levels.
[[gnu::flatten]] void TCursorBase::SetActiveIndex(uint8_t n) {
  if (n == idx_.Number) return;
  // kNoIndexYet asks for a reload: the definitions or fields have changed.
  if (idx_.Number == kNoIndexYet) {
    for (auto& kept : loaded_indexes_) kept.reset();
    key_source_ranges_ = {};
  }
  idx_.Number = n;
  LoadActiveIndexDef();
  if (n == kPhysicalOrder) bitmap_nav_ = true;
  else bitmap_nav_ = std::any_of(filters_.begin(), filters_.end(),
                                 [](const auto& f) { return f->Active; });
}

void TDataCursor::SelectIndex(uint8_t n) {
  SetActiveIndex(n);
  RebuildVisibleSet();
  ComputeRangeBounds();
  Reposition();
}

void TCursorBase::LoadActiveIndexDef() {
  const uint8_t n = idx_.Number;
  if (n == kPhysicalOrder || n >= kIndexSlotCount) {
    ResetActiveIndex(n);
    return;
  }
  const TIndexFileBase* file = table_->IndexFile.get();
  const uint64_t changes = static_cast<const TIndexFile*>(file)->DefinitionChanges();
  if (RestoreLoadedIndex(n, file, changes)) return;
  LoadIndexState(table_->GetIndexDef(n), n);
  KeepLoadedIndex(n, file, changes);
}

bool TCursorBase::RestoreLoadedIndex(uint8_t n, const TIndexFileBase* file, uint64_t definition_changes) {
  const TLoadedIndex* kept = loaded_indexes_[n].get();
  if (kept == nullptr || kept->File != file || kept->DefinitionChanges != definition_changes) return false;
  idx_.CopyFrom(kept->State);
  return true;
}

void TCursorBase::KeepLoadedIndex(uint8_t n, const TIndexFileBase* file, uint64_t definition_changes) {
  std::unique_ptr<TLoadedIndex>& kept = loaded_indexes_[n];
  if (!kept) kept = std::make_unique<TLoadedIndex>();
  kept->State.CopyFrom(idx_);
  kept->File = file;
  kept->DefinitionChanges = definition_changes;
}

void TCursorBase::TActiveIndex::CopyFrom(const TActiveIndex& from) {
  // Binding every member by name stops the build when the struct gains or
  // loses one, so a new member cannot be left out of the copy unnoticed (it
  // would keep the previous index's value after a switch).
  const auto& [number, name, key_length, field_count, fields, descending, index_descending,
               case_insensitive, unique, compression, no_counts, field_defs, plain_bytes,
               string_keys, plan] = from;
  // Entries past either FieldCount are clear in both, so the used ones of
  // both cover every difference.
  // An index has a field or two: one loop over them costs less than three
  // block copies of a few bytes each.
  const int used = std::min<int>(std::max(field_count, FieldCount), kMaxIndexFields) + 1;
  for (int i = 0; i < used; ++i) {
    Fields[i] = fields[i];
    Descending[i] = descending[i];
    FieldDefs[i] = field_defs[i];
    Plan.Parts[i] = plan.Parts[i];
  }
  Plan.PartCount = plan.PartCount;
  Plan.FieldsEnd = plan.FieldsEnd;
  Plan.TrailingRecordID = plan.TrailingRecordID;
  Number = number;
  Name = name;
  KeyLength = key_length;
  FieldCount = field_count;
  IndexDescending = index_descending;
  CaseInsensitive = case_insensitive;
  Unique = unique;
  Compression = compression;
  NoCounts = no_counts;
  PlainBytes = plain_bytes;
  StringKeys = string_keys;
}

void TCursorBase::ResetActiveIndex(uint8_t number) {
  // A cleared state: no fields, no name.
  static const TActiveIndex cleared;
  idx_.CopyFrom(cleared);
  idx_.Number = number;
  idx_.PlainBytes = number != kTextIndexSlot;
}

const TCursorBase::TActiveIndex& TCursorBase::IndexState(uint8_t n) {
  if (n == idx_.Number) return idx_;
  if (idx_.Number != kNoIndexYet && n < kIndexSlotCount) {
    const TIndexFileBase* file = table_->IndexFile.get();
    const TLoadedIndex* kept = loaded_indexes_[n].get();
    if (kept != nullptr && kept->File == file &&
        kept->DefinitionChanges == static_cast<const TIndexFile*>(file)->DefinitionChanges())
      return kept->State;
  }
  // Not kept, or kept from older definitions (or a reload is pending): a
  // switch there and back loads and keeps it.
  const uint8_t active = idx_.Number;
  SetActiveIndex(n);
  SetActiveIndex(active);
  const TLoadedIndex* kept = n < kIndexSlotCount ? loaded_indexes_[n].get() : nullptr;
  if (kept == nullptr) RaiseError(TARN_INDEXCORRUPT);
  return kept->State;
}

uint16_t TCursorBase::FieldKeySize(const TActiveIndex& index, int i) const {
  const int16_t f = index.Fields[i];
  if (f == -1) return 4;
  if (f == -2) return 16;
  const TFieldDescriptor* d = index.FieldDefs[i];
  return d ? GetFieldKeySize(*d) : 0;
}

bool TCursorBase::IsStringKeyField(const TActiveIndex& index, int i) const {
  const TFieldDescriptor* d = index.FieldDefs[i];
  return index.Fields[i] > 0 && d && d->DataType() == TEngineDataType::String;
}

template <class Part>
TCursorBase::TKeyLayoutEnd TCursorBase::WalkKeyLayout(const TActiveIndex& index, Part&& part) const {
  uint32_t at = 0;
  for (int i = 1; i <= index.FieldCount; ++i) {
    const uint16_t size = FieldKeySize(index, i);
    if (at + 1u + size > index.KeyLength) break;
    part(i, at, size);
    at += 1u + size;
  }
  return {at, !index.Unique && index.KeyLength >= 4 && at + 4u <= index.KeyLength};
}

// The active index's forms take the general one inline: searches compare
// keys at every probe.
[[gnu::flatten]] void TCursorBase::BuildKey(const uint8_t* record, uint8_t* key) const {
  BuildIndexKey(idx_, record, key);
}

void TCursorBase::PlanKeyParts() {
  TKeyPlan& plan = idx_.Plan;
  plan.PartCount = 0;
  const TKeyLayoutEnd layout = WalkKeyLayout(idx_, [&](int i, uint32_t at, uint16_t size) {
    // The parts' entries are as many as the fields': a layout past them (a
    // damaged definition) keeps the parts that have entries.
    if (i > kMaxIndexFields) return;
    TKeyPart& part = plan.Parts[i];
    part = TKeyPart{TKeyPartKind::Absent, static_cast<uint16_t>(at), size, 0};
    const int16_t f = idx_.Fields[i];
    if (f == -1) {
      part.Kind = TKeyPartKind::RecordID;
    } else if (f == -2) {
      part.Kind = TKeyPartKind::RecordHash;
    } else if (const TFieldDescriptor* d = idx_.FieldDefs[i]) {
      part.Offset = d->Offset();
      const auto type = d->DataType();
      if (type == TEngineDataType::String)
        part.Kind = TKeyPartKind::String;
      else if (d->PhysicalSize() == 4 &&
               (type == TEngineDataType::Integer || type == TEngineDataType::Date || type == TEngineDataType::Time))
        part.Kind = TKeyPartKind::Integer;
      else
        part.Kind = TKeyPartKind::Encoded;
    }
    plan.PartCount = static_cast<uint8_t>(i);
  });
  plan.FieldsEnd = static_cast<uint16_t>(layout.FieldsEnd);
  plan.TrailingRecordID = layout.TrailingRecordID;
}

void TCursorBase::BuildIndexKey(const TActiveIndex& index, const uint8_t* record, uint8_t* key) const {
  // The parts are written as the index's plan lays them out; the bytes no
  // part writes are zeroed as the key is built, instead of the whole key
  // before its parts are written over it.
  // A value other than a string or a four-byte integer is copied (and
  // terminated) for the encoder; short values use the stack, longer ones a
  // buffer kept by the cursor, so building a key allocates nothing.
  uint8_t local[256];
  const TKeyPlan& plan = index.Plan;
  for (int i = 1; i <= plan.PartCount; ++i) {
    const TKeyPart& part = plan.Parts[i];
    uint8_t* out = key + part.At;
    const uint8_t* field = record + part.Offset;
    switch (part.Kind) {
      case TKeyPartKind::RecordID:
        out[0] = 1;
        IntegerToKeyBytes(GetLE32s(record + kRecordIDOffset), out + 1);
        break;
      case TKeyPartKind::RecordHash:
        out[0] = 1;
        std::memcpy(out + 1, record + kRecordHashOffset, 16);
        break;
      case TKeyPartKind::Integer: {
        // Read where it lies: no scratch copy, zero fill or type dispatch.
        int32_t value;
        std::memcpy(&value, field + 1, sizeof value);
        out[0] = field[0] ? 1 : 0;
        IntegerToKeyBytes(value, out + 1);
        break;
      }
      case TKeyPartKind::String:
        // Encoded from where it lies, padded with zeros to its whole width.
        out[0] = field[0] ? 1 : 0;
        EncodeStringFieldKey(*index.FieldDefs[i], field + 1, out + 1, locale_id_, index.CaseInsensitive);
        break;
      case TKeyPartKind::Encoded: {
        const TFieldDescriptor& d = *index.FieldDefs[i];
        const std::size_t n = d.PhysicalSize();
        uint8_t* scratch = local;
        if (n >= sizeof local) {
          key_scratch_.resize(n + 1);
          scratch = key_scratch_.data();
        }
        std::memcpy(scratch, field + 1, n);
        scratch[n] = 0;
        out[0] = field[0] ? 1 : 0;
        // A value is written at its type's width, which a field of an odd
        // stored size may exceed.
        std::memset(out + 1, 0, part.Size);
        EncodeFieldKey(d, scratch, out + 1, locale_id_, index.CaseInsensitive);
        break;
      }
      case TKeyPartKind::Absent:
        std::memset(out, 0, 1u + part.Size);
        break;
    }
  }
  const uint32_t end = plan.TrailingRecordID ? index.KeyLength - 4u : index.KeyLength;
  if (plan.FieldsEnd < end) std::memset(key + plan.FieldsEnd, 0, end - plan.FieldsEnd);
  if (plan.TrailingRecordID) IntegerToKeyBytes(GetLE32s(record + kRecordIDOffset), key + index.KeyLength - 4);
}

bool TCursorBase::KeyFieldPart(int i, uint16_t& at, uint16_t& size) const {
  const TKeyPlan& plan = idx_.Plan;
  if (i < 1 || i > plan.PartCount || plan.Parts[i].Kind == TKeyPartKind::Absent) return false;
  at = plan.Parts[i].At;
  size = plan.Parts[i].Size;
  return true;
}

std::optional<std::vector<uint16_t>> TCursorBase::RecordIDKeyOffsets() const {
  std::vector<uint16_t> offsets;
  bool appended_value = false;
  const TKeyLayoutEnd layout = WalkKeyLayout(idx_, [&](int i, uint32_t at, uint16_t) {
    const int16_t f = idx_.Fields[i];
    const TFieldDescriptor* d = idx_.FieldDefs[i];
    if (f == -1) offsets.push_back(static_cast<uint16_t>(at + 1));
    else if (f == -2 || (d != nullptr && d->DataType() == TEngineDataType::Integer &&
                         d->SubType() == TEngineDataType::SubTypeAutoInc))
      appended_value = true;
  });
  if (appended_value) return std::nullopt;
  if (layout.TrailingRecordID) offsets.push_back(static_cast<uint16_t>(idx_.KeyLength - 4u));
  return offsets;
}

bool TCursorBase::SameKeySource(const uint8_t* a, const uint8_t* b) const {
  auto same = [&](std::size_t offset, std::size_t n) {
    return std::memcmp(a + offset, b + offset, n) == 0;
  };
  // Non-unique keys end in the RecordID.
  if (!idx_.Unique && !same(kRecordIDOffset, 4)) return false;
  for (int i = 1; i <= idx_.FieldCount; ++i) {
    const int16_t f = idx_.Fields[i];
    if (f == -1) {
      if (!same(kRecordIDOffset, 4)) return false;
    } else if (f == -2) {
      if (!same(kRecordHashOffset, 16)) return false;
    } else if (const TFieldDescriptor* d = idx_.FieldDefs[i]) {
      if (!same(d->Offset(), 1u + d->PhysicalSize())) return false;
    }
  }
  return true;
}

bool TCursorBase::SameKeySourceOf(uint8_t n, const uint8_t* a, const uint8_t* b) const {
  if (n == idx_.Number) return SameKeySource(a, b);
  auto same = [&](std::size_t offset, std::size_t count) {
    return std::memcmp(a + offset, b + offset, count) == 0;
  };
  if (n == kPhysicalOrder || n >= kIndexSlotCount) return same(kRecordIDOffset, 4);
  return EachKeySource(table_->GetIndexDef(n), *table_, same);
}

bool TCursorBase::SameKeySourcesOfAll(const uint8_t* a, const uint8_t* b) {
  return SameKeySources(KeySourceRanges(), a, b);
}

bool TCursorBase::SameKeySources(const TKeySourceRanges* k, const uint8_t* a, const uint8_t* b) {
  if (k == nullptr) return false;
  for (const auto& [offset, length] : k->Ranges)
    if (!SameBytes(a + offset, b + offset, length)) return false;
  return true;
}

const TCursorBase::TKeySourceRanges* TCursorBase::KeySourceRanges() {
  // A reload pending: the fields may have moved since the ranges were taken.
  if (idx_.Number == kNoIndexYet) return nullptr;
  const TIndexFileBase* file = table_->IndexFile.get();
  if (file == nullptr) return nullptr;
  const uint64_t changes = static_cast<const TIndexFile*>(file)->DefinitionChanges();
  const int count = table_->GetIndexCount();
  TKeySourceRanges& k = key_source_ranges_;
  if (k.File != file || k.DefinitionChanges != changes || k.IndexCount != count) {
    k.Ranges.clear();
    auto add = [&](uint32_t offset, uint32_t length) {
      if (std::find(k.Ranges.begin(), k.Ranges.end(), std::pair{offset, length}) == k.Ranges.end())
        k.Ranges.emplace_back(offset, length);
      return true;
    };
    for (int i = 0; i <= count; ++i) {
      if (i >= kIndexSlotCount) add(kRecordIDOffset, 4);
      else EachKeySource(table_->GetIndexDef(static_cast<uint8_t>(i)), *table_, add);
    }
    // Ranges that touch or overlap are joined: fewer, longer compares.
    std::sort(k.Ranges.begin(), k.Ranges.end());
    std::vector<std::pair<uint32_t, uint32_t>> joined;
    for (const auto& [offset, length] : k.Ranges) {
      if (!joined.empty() && offset <= joined.back().first + joined.back().second)
        joined.back().second = std::max(joined.back().second, offset + length - joined.back().first);
      else
        joined.emplace_back(offset, length);
    }
    k.Ranges = std::move(joined);
    k.HoldsRecordHash = std::any_of(k.Ranges.begin(), k.Ranges.end(), [](const auto& r) {
      return r.first < kRecordHashOffset + 16 && r.first + r.second > kRecordHashOffset;
    });
    k.File = file;
    k.DefinitionChanges = changes;
    k.IndexCount = count;
  }
  return &k;
}

[[gnu::flatten]] int TCursorBase::CompareKeys(const uint8_t* a, const uint8_t* b, uint16_t length) const {
  return CompareIndexKeys(idx_, a, b, length);
}

int TCursorBase::CompareIndexKeys(const TActiveIndex& index, const uint8_t* a, const uint8_t* b,
                                  uint16_t length) const {
  if (index.Number == kTextIndexSlot) {
    int r = CompareKeyBytes(a, b, kTextWordOffset, false);
    if (r != 0) return r;
    r = LocaleCompare(locale_id_, reinterpret_cast<const char*>(a + kTextWordOffset),
                      reinterpret_cast<const char*>(b + kTextWordOffset), false, kTextWordLength);
    if (r != 0) return r < 0 ? -1 : 1;
    return CompareKeyBytes(a + kTextSuffixOffset, b + kTextSuffixOffset, 4, false);
  }
  if (a == nullptr) return length > 0 ? 1 : 0;
  if (KeysOrderAsBytes(index)) {
    const int r = std::memcmp(a, b, length);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  // Equal bytes compare equal field by field, by bytes or by the locale: the
  // fields wholly before the first differing byte are passed over, and the
  // byte field holding it is decided by that byte.
  const uint32_t first = FirstDifferingByte(a, b, length);
  if (first == length) return 0;
  uint32_t at = 0;
  for (int i = 1; i <= index.FieldCount && at < length; ++i) {
    const bool desc = index.Descending[i] != 0;
    const uint16_t size = FieldKeySize(index, i);
    int r;
    if (locale_id_ != 0 && IsStringKeyField(index, i)) {
      const int n = std::min<int>(size, static_cast<int>(length - at) - 1);
      const uint32_t span = static_cast<uint32_t>(std::max(n, 0)) + 1u;
      if (at + span <= first) {
        at += span;
        continue;
      }
      r = CompareKeyBytes(a + at, b + at, 1, desc);
      if (r != 0) return r;
      if (n > 0) {
        r = LocaleCompare(locale_id_, reinterpret_cast<const char*>(a + at + 1),
                          reinterpret_cast<const char*>(b + at + 1), false, n);
        r = r < 0 ? -1 : (r > 0 ? 1 : 0);
        if (desc) r = -r;
        if (r != 0) return r;
      }
      at += span;
    } else {
      const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(size + 1u, length - at));
      if (at + n <= first) {
        at += n;
        continue;
      }
      if (at <= first) {
        r = a[first] < b[first] ? -1 : 1;
        return desc ? -r : r;
      }
      r = CompareKeyBytes(a + at, b + at, n, desc);
      if (r != 0) return r;
      at += n;
    }
  }
  if (at < length) return CompareKeyBytes(a + at, b + at, static_cast<uint16_t>(length - at), false);
  return 0;
}

uint16_t TCursorBase::PartialKeyLength(int fields, int partial) const {
  uint32_t n = 0;
  for (int i = 1; i <= fields && i <= idx_.FieldCount; ++i) n += FieldKeySize(i) + 1u;
  if (partial != 0) n += static_cast<uint32_t>(partial) + 1u;
  return static_cast<uint16_t>(std::min<uint32_t>(n, idx_.KeyLength));
}

namespace {
void PadKey(uint8_t* key, uint16_t length, bool high, uint16_t key_length, int field_count,
            const std::function<uint16_t(int)>& size_of, const std::function<bool(int)>& is_string,
            const uint8_t* descending, const uint8_t* collation, bool text_index) {
  if (text_index) {
    if (length + 2 <= 63 + 1) {
      const int from = length == 0 ? 3 : length + 2;
      for (int i = from; i <= 63; ++i) key[i] = high ? collation[255] : collation[0];
    }
    for (int i = std::max<int>(64, length); i < key_length; ++i) key[i] = high ? 255 : 0;
    return;
  }
  uint32_t at = 0;
  for (int i = 1; i <= field_count; ++i) {
    const uint32_t size = size_of(i);
    const uint32_t end = at + 1 + size;
    if (end > length) {
      const bool up = high != (descending[i] != 0);
      const uint8_t fill = is_string(i) ? (up ? collation[255] : collation[0]) : (up ? 255 : 0);
      uint32_t from = std::max<uint32_t>(length, at + 1);
      if (length <= at) key[at] = up ? 255 : 0;
      for (uint32_t b = from; b < end && b < key_length; ++b) key[b] = fill;
    }
    at = end;
  }
  for (uint32_t b = std::max<uint32_t>(at, length); b < key_length; ++b) key[b] = high ? 255 : 0;
}
}  // namespace

void TCursorBase::PadKeyLow(uint8_t* key, uint16_t length) const {
  PadKey(key, length, false, idx_.KeyLength, idx_.FieldCount,
         [this](int i) { return FieldKeySize(i); }, [this](int i) { return IsStringKeyField(i); },
         idx_.Descending.data(), collation_.data(), idx_.Number == kTextIndexSlot);
}

void TCursorBase::PadKeyHigh(uint8_t* key, uint16_t length) const {
  PadKey(key, length, true, idx_.KeyLength, idx_.FieldCount,
         [this](int i) { return FieldKeySize(i); }, [this](int i) { return IsStringKeyField(i); },
         idx_.Descending.data(), collation_.data(), idx_.Number == kTextIndexSlot);
}

bool TDataCursor::CurrentKeyMatches(const uint8_t* key, uint16_t length) {
  return CompareKeys(GetCurrentKey(), key, length) == 0;
}

bool TCursorBase::IndexMatchesFields(const TIndexDescriptor& wanted, const TIndexDescriptor& index,
                                     bool allow_longer, bool check_descending,
                                     const std::vector<TFieldDescriptor*>& string_fields_of) {
  int count = 0;
  bool wants_string = false;
  for (int k = 1; k <= kMaxIndexFields && wanted.FieldNumber(k) != 0; ++k) {
    ++count;
    for (const TFieldDescriptor* f : string_fields_of)
      if (f && f->FieldNo() == wanted.FieldNumber(k)) wants_string = true;
  }
  if (!allow_longer && index.FieldCount() != count) return false;
  if (check_descending && wanted.Data[TIndexDescriptor::kDescending] !=
                              index.Data[TIndexDescriptor::kDescending])
    return false;
  if (wants_string && (wanted.Data[TIndexDescriptor::kCaseInsensitive] != 0) !=
                          (index.Data[TIndexDescriptor::kCaseInsensitive] != 0))
    return false;
  if (index.FieldCount() < count) return false;
  for (int k = 1; k <= count; ++k) {
    if (index.FieldNumber(k) != wanted.FieldNumber(k)) return false;
    if (check_descending && index.FieldDescending(k) != wanted.FieldDescending(k)) return false;
  }
  return true;
}

bool TCursorBase::FindIndexForFields(int count, const int16_t* fields, bool case_insensitive,
                                     bool check_descending, uint8_t& index_no) {
  TIndexDescriptor wanted;
  for (int k = 1; k <= count && k <= kMaxIndexFields; ++k) wanted.SetFieldNumber(k, fields[k - 1]);
  wanted.Data[TIndexDescriptor::kCaseInsensitive] = case_insensitive ? 1 : 0;
  std::vector<TFieldDescriptor*> strings;
  for (int i = 1; i <= table_->GetFieldCount(); ++i) {
    TFieldDescriptor* f = table_->GetFieldDef(i);
    if (f && f->DataType() == TEngineDataType::String) strings.push_back(f);
  }
  for (int n = 0; n <= table_->GetIndexCount(); ++n) {
    if (IndexMatchesFields(wanted, TIndexDescriptor(table_->GetIndexDef(n)), true,
                           check_descending, strings)) {
      index_no = static_cast<uint8_t>(n);
      return true;
    }
  }
  return false;
}

bool TCursorBase::IndexExists(std::string_view name) const { return table_->IndexNameExists(name); }

int TCursorBase::GetIndexCount() const { return table_->GetIndexCount(); }

}  // namespace tarn
