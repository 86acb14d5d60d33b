// TDataCursor: FIND on the active index, LOCATE through a fitting index or by
// a scan in the active order, and ranges of the active index.
//
// A range side that is not given stays open (the lowest resp. highest key).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/data_table.h"
#include "db/engine/text/locale_text.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/index_page.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {
// A search on the first n fields (with a partial last one) of a unique index
// covers its whole key only when n spans every key field and no partial
// length is given.
bool NeedsCompareLength(int n, int partial, int key_fields, bool unique) {
  // For a unique index of three fields, n = 2 gives true, while n = 3 or n = 0 without a partial
  // length gives false. A non-unique index gives true throughout, so its keys are matched over the
  // length of their fields only.
  return (n >= 1 && n <= key_fields - 1) || !unique || (n == 0 && partial != 0);
}
}  // namespace

void TDataCursor::LandOnRecord() {
  // The record found is read alone: a search lands anywhere in the table,
  // and reading the rest of its leaf's run ahead (up to hundreds of records)
  // made each find that missed the cache push out that many cached records.
  // Moving on from it reads ahead as sequential movement does.
  ReadCurrentRecord(TReadDirection::None);
  SettleOnVisible(TReadDirection::Forward);
  // Nothing visible lies at or after the place the search reached, so the cursor goes to the end
  // and settles backward. A search beyond the last visible record thus ends on that record.
  if (eof_) {
    GoLast();
    ReadCurrentRecord(TReadDirection::Backward);
    SettleOnVisible(TReadDirection::Backward);
  }
}

// Builds or copies a full-length key, searches the active index and lands on a visible record. The
// cursor moves even when nothing matches. A key passed in must hold at least idx_.KeyLength bytes.
bool TDataCursor::Find(const uint8_t* key_or_record, uint8_t* out, const TFindOptions& options) {
  if (!key_or_record) return false;
  const bool is_key = options.Source == TKeySource::Key;
  const int field_count = options.FieldCount, partial = options.Partial;
  const bool nearest = options.Mode == TFindMode::Nearest;
  CheckForChanges();
  TReadScope scope(this);
  std::vector<uint8_t> key(std::max<uint16_t>(idx_.KeyLength, 1), 0);
  if (is_key) std::memcpy(key.data(), key_or_record, idx_.KeyLength);
  else BuildKey(key_or_record, key.data());
  bool result = false;
  uint16_t length = idx_.KeyLength;
  const bool partial_search = NeedsCompareLength(field_count, partial, idx_.FieldCount, idx_.Unique);
  if (partial_search) {
    // Zero fields and no partial length stand for all key fields; this is reached only for a
    // non-unique index.
    length = field_count == 0 && partial == 0 ? PartialKeyLength(idx_.FieldCount, 0)
                                              : PartialKeyLength(field_count, partial);
    // Filling the rest with the lowest values makes the nearest search stop at the first key with
    // this prefix; whether it really matches is decided by comparing just the prefix.
    PadKeyLow(key.data(), length);
    SearchKey(key.data(), true, false);
    result = GetRecordCount() > 0 && CompareKeys(GetCurrentKey(), key.data(), length) == 0;
  } else {
    result = SearchKey(key.data(), nearest, false);
  }
  LandOnRecord();
  // Landing may have moved past a hidden record to one with another key, so an exact find is
  // checked again at the final position.
  if (result && !nearest) result = CompareKeys(GetCurrentKey(), key.data(), length) == 0;
  // Copied whether or not the key matched, unlike in Locate; the buffer needs room for
  // record_size_ bytes.
  if (out) std::memcpy(out, cur_rec_.data(), record_size_);
  return result;
}

bool TDataCursor::FieldsMatch(int count, const int16_t* fields, const uint8_t* a, const uint8_t* b,
                              int partial, bool case_insensitive) const {
  for (int i = 0; i < count; ++i) {
    const TFieldDescriptor* f = table_->FindFieldDefByNumber(fields[i]);
    if (!f) return false;
    const uint8_t* pa = a + f->Offset();
    const uint8_t* pb = b + f->Offset();
    // The first byte tells whether the field has a value. Two empty fields match, and an empty one
    // never matches a filled one.
    if ((pa[0] != 0) != (pb[0] != 0)) return false;
    if (pa[0] == 0) continue;
    if (f->DataType() == TEngineDataType::String) {
      // The length is bounded by the field size because a value that fills the field may have no
      // terminator.
      std::string x(reinterpret_cast<const char*>(pa + 1), strnlen(reinterpret_cast<const char*>(pa + 1), f->PhysicalSize()));
      std::string y(reinterpret_cast<const char*>(pb + 1), strnlen(reinterpret_cast<const char*>(pb + 1), f->PhysicalSize()));
      // Only the last field is cut, and on both sides: with partial 3, "Smithson" matches "Smi",
      // but "Sm" does not.
      if (i == count - 1 && partial > 0) {
        x.resize(std::min<std::size_t>(x.size(), static_cast<std::size_t>(partial)));
        y.resize(std::min<std::size_t>(y.size(), static_cast<std::size_t>(partial)));
      }
      if (LocaleCompareText(locale_id_, x, y, case_insensitive) != 0) return false;
    } else if (std::memcmp(pa + 1, pb + 1, f->PhysicalSize()) != 0) {
      return false;
    }
  }
  return true;
}

bool TDataCursor::Locate(int count, const int16_t* fields, const uint8_t* record, uint8_t* out,
                         const TLocateOptions& options) {
  const int partial = options.Partial;
  const bool case_insensitive = options.Case == TCaseMatch::Insensitive;
  if (!record || count < 1 || count > kMaxIndexFields) return false;
  CheckForChanges();
  TReadScope scope(this);
  uint8_t found_index = 0;
  // The range ends are keys of the active index and mean nothing in another one, so under a range
  // any other index is refused and the scan is used.
  const bool by_index = FindIndexForFields(count, fields, case_insensitive, false, found_index) &&
                        (!range_active_ || found_index == idx_.Number);
  bool result = false;
  if (by_index) {
    const uint8_t active = idx_.Number;
    std::vector<uint8_t> key;
    uint16_t length = 0;
    {
      // If the search throws, the caller's index comes back together with its bounds and visible
      // set, which all depend on the index in use.
      rtl::TScopeFail restore([this, active] {
        SetActiveIndex(active);
        ComputeRangeBounds();
        RebuildVisibleSet();
      });
      SetActiveIndex(found_index);
      if (found_index != active) {
        // Bounds and visible set belong to the previous index until they are recomputed, so this
        // precedes the search; it is skipped when the index did not change.
        ComputeRangeBounds();
        RebuildVisibleSet();
      }
      key.assign(std::max<uint16_t>(idx_.KeyLength, 1), 0);
      BuildKey(record, key.data());
      length = partial != 0 ? PartialKeyLength(count - 1, partial) : PartialKeyLength(count, 0);
      if (NeedsCompareLength(count, partial, idx_.FieldCount, idx_.Unique)) {
        PadKeyLow(key.data(), length);
        SearchKey(key.data(), true, false);
        result = GetRecordCount() > 0 && CompareKeys(GetCurrentKey(), key.data(), length) == 0;
      } else {
        length = idx_.KeyLength;
        result = SearchKey(key.data(), partial != 0, false);
      }
      LandOnRecord();
    }
    if (found_index != active) {
      SetActiveIndex(active);
      ComputeRangeBounds();
      RebuildVisibleSet();
      if (result) {
        std::vector<uint8_t> own(idx_.KeyLength);
        // cur_rec_ still holds the record found through the other index. Its key in the caller's
        // index is built from it and searched, which puts the cursor on that record in the
        // caller's order.
        BuildKey(cur_rec_.data(), own.data());
        SearchKey(own.data(), true, false);
        ReadCurrentRecord(TReadDirection::None);
        result = CompareKeys(GetCurrentKey(), own.data(), idx_.KeyLength) == 0;
      }
    } else if (result) {
      // The landing may have settled on a neighbour of a hidden match, so the key is compared once
      // more.
      result = CompareKeys(GetCurrentKey(), key.data(), length) == 0;
    }
  } else {
    // The scan moves the cursor, so position and end flags are saved and put back when no record
    // matches.
    const std::vector<uint8_t> mark = GetBookmark();
    const bool was_bof = bof_, was_eof = eof_;
    GoFirst();
    ReadCurrentRecord(TReadDirection::Forward);
    SettleOnVisible(TReadDirection::Forward);
    while (!eof_ && !(bof_ && eof_)) {
      if (FieldsMatch(count, fields, cur_rec_.data(), record, partial, case_insensitive)) {
        result = true;
        break;
      }
      MoveBy(1);
      // Checked before the read, since after the last record there is none to compare.
      if (eof_) break;
      ReadCurrentRecord(TReadDirection::Forward);
      SettleOnVisible(TReadDirection::Forward);
    }
    if (!result) {
      bof_ = was_bof;
      eof_ = was_eof;
      SetToBookmark(mark.data(), true);
    }
  }
  if (result && out) std::memcpy(out, cur_rec_.data(), record_size_);
  return result;
}

void TDataCursor::SetRange(const TRangeEnd& start, const TRangeEnd& end) {
  CheckForChanges();
  TReadScope scope(this);
  // Turns one side into a full-length key in the destination, which must already have room for the
  // active index's key. The low side is padded with the lowest values and the high side with the
  // highest.
  auto make = [&](const TRangeEnd& side, bool high, std::vector<uint8_t>& dest) {
    const uint8_t* source = side.Values;
    const bool is_key = side.Source == TKeySource::Key;
    const int fields = side.FieldCount;
    std::fill(dest.begin(), dest.end(), 0);
    if (!source) {
      if (high) PadKeyHigh(dest.data(), 0);
      else PadKeyLow(dest.data(), 0);
      return;
    }
    if (is_key) std::memcpy(dest.data(), source, idx_.KeyLength);
    else BuildKey(source, dest.data());
    // On a three-field index, one field of value 5 on both sides gives 5 plus the lowest rest and
    // 5 plus the highest rest, so every record with 5 in that field lies between. Zero fields
    // count as all of them.
    if ((fields >= 1 && fields <= idx_.FieldCount - 1) || !idx_.Unique) {
      const uint16_t length = PartialKeyLength(fields == 0 ? idx_.FieldCount : fields, 0);
      if (high) PadKeyHigh(dest.data(), length);
      else PadKeyLow(dest.data(), length);
    }
  };
  make(start, false, range_start_);
  make(end, true, range_end_);
  // Must be set before the calls below, because RebuildVisibleSet tests it to decide whether the
  // range set is collected.
  range_active_ = true;
  ComputeRangeBounds();
  RebuildVisibleSet();
  Reposition();
}

// Resets only the range's own fields; bounds, sets and position are left to the caller, as
// ResetRange does.
void TDataCursor::ClearRange() {
  std::fill(range_start_.begin(), range_start_.end(), 0);
  std::fill(range_end_.begin(), range_end_.end(), 0);
  range_active_ = false;
  range_first_ = 1;
  range_last_ = GetTableRecordCount();
}

void TDataCursor::ResetRange() {
  CheckForChanges();
  TReadScope scope(this);
  ClearRange();
  ComputeRangeBounds();
  // Filter sets built under the range hold only records inside it, so they have to be evaluated
  // again over the whole table.
  RebuildVisibleSet();
  Reposition();
}

}  // namespace tarn
