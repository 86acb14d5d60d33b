// TDataCursor: handing out the current, next and prior record, re-reading
// and settling on visible records, and single field values.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "db/engine/data_table.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/text/locale_text.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/index_page.h"
#include "db/table/record.h"
#include "db/table/table_change_counts.h"

namespace tarn {

void TCursorBase::ClearRecordBuffer(uint8_t* buffer) const {
  std::memset(buffer, 0, record_size_);
}

void TDataCursor::ReadCurrentRecord(TReadDirection direction) {
  // Inside another read (a step of GetNextRecord) a scope of its own would
  // only count up and down again.
  std::optional<TReadScope> scope;
  if (read_depth_ == 0) scope.emplace(this);
  copy_state_ = {};
  // Without a record the buffer is all zeros; a record read fills it whole.
  if (cur_rec_.size() != record_size_) cur_rec_.assign(record_size_, 0);
  const int32_t n = IsPhysicalOrder() ? phys_recno_
                                      : (cur_page_ && cur_entry_ >= 1 && cur_entry_ <= cur_page_->GetKeyCount()
                                             ? cur_page_->GetValue(cur_entry_)
                                             : 0);
  if (!IsPhysicalOrder() && n != 0) ++index_record_reads_;
  ReadRecordNumber(n, direction);
}

void TDataCursor::ReadRecordNumber(int32_t n, TReadDirection direction) {
  // The table's count read here, not through the cursor's out-of-line copy
  // of the same question: a scan asks it at every record.
  const uint32_t records = table_->GetPhysicalRecordCount();
  if (n < 1 || n > static_cast<int32_t>(records)) {
    std::fill(cur_rec_.begin(), cur_rec_.end(), 0);
    return;
  }
  // A copy, so no pin; the record's own number goes into the copy's header.
  // (A read that found the table changed tries again with the count anew.)
  const uint32_t record = static_cast<uint32_t>(n);
  ++record_reads_;
  if (!table_->ReadRecord(this, record, direction, cur_rec_.data(), record_size_, records) &&
      !table_->ReadRecord(this, record, direction, cur_rec_.data(), record_size_)) {
    std::fill(cur_rec_.begin(), cur_rec_.end(), 0);
    return;
  }
  // Computed fields after the stored record start out empty.
  if (record_size_ > stored_record_size_) std::fill(cur_rec_.begin() + stored_record_size_, cur_rec_.end(), 0);
  PutLE32Record(cur_rec_.data(), n);
  if (computed_evaluator_ != nullptr) ComputeFields(cur_rec_.data());
  copy_state_ = {n, DataChangeCount(*table_), table_->GetDataWriteCount()};
}

bool TDataCursor::CopyIsFresh(int32_t n) const {
  return copy_state_.Record >= 1 && copy_state_.Record == n &&
         copy_state_.Changes == DataChangeCount(*table_) && copy_state_.Writes == table_->GetDataWriteCount();
}

void TDataCursor::ReadCurrentInPlace(uint8_t* buffer) {
  TReadScope scope(this);
  ReadCurrentRecord(TReadDirection::None);
  if (copy_state_.Record < 1) RaiseError(TARN_KEYORRECDELETED);
  std::memcpy(buffer, cur_rec_.data(), record_size_);
}

void TDataCursor::PutLE32Record(uint8_t* record, int32_t n) {
  const uint32_t v = static_cast<uint32_t>(n);
  record[1] = static_cast<uint8_t>(v);
  record[2] = static_cast<uint8_t>(v >> 8);
  record[3] = static_cast<uint8_t>(v >> 16);
  record[4] = static_cast<uint8_t>(v >> 24);
}

// In key-list mode the list, built with the sets, then holds record n under
// the key the record still has.
bool TDataCursor::ShownIsExact(int32_t n) const {
  return filters_full_ && exact_.Valid && exact_.Changes == DataChangeCount(*table_) &&
         exact_.Writes == table_->GetDataWriteCount() && !exact_written_.IsRecordSet(n);
}

void TDataCursor::SettleOnVisible(TReadDirection direction) {
  if (!bitmap_nav_) return;
  // In physical order with no filter only a deletion hides a record: a live
  // record the set already shows is where the walk stays, without the full
  // visibility check (the common case of every step of a plain scan).  So it
  // is under filters that index ranges answer while their sets are exact for
  // the record: testing the filters again would give the set's answer.  The
  // same holds for the record an index walk without a key range has just
  // read (the read notes its number): an INSERT ... SELECT reads its source
  // so, in index order under its WHERE's filter.
  const int32_t n = IsPhysicalOrder() ? phys_recno_ : (range_active_ ? 0 : copy_state_.Record);
  if (n >= 1 && cur_rec_[kRecordStatusOffset] != kRecordDeleted && visible_.IsRecordSet(n) &&
      (filters_.empty() || (!key_list_active_ && ShownIsExact(n)) || !AnyFilterActive()))
    return;
  WalkToVisible(direction);
}

__attribute__((noinline)) void TDataCursor::WalkToVisible(TReadDirection direction) {
  auto visible = [&] {
    const int32_t n = IsPhysicalOrder() ? phys_recno_ : GetPhysicalRecNo();
    return n >= 1 && IsRecordVisible(n, cur_rec_.data());
  };
  const bool forward_first = direction != TReadDirection::Backward;
  for (int pass = 0; pass < 2; ++pass) {
    const bool forward = (pass == 0) == forward_first;
    // A walk visits each record at most once.
    int64_t guard = static_cast<int64_t>(GetPhysicalRecordCount()) + 2;
    while (!(forward ? eof_ : bof_)) {
      if (visible()) {
        if (pass == 1) {
          if (forward) bof_ = true;
          else eof_ = true;
        }
        return;
      }
      // The visibility test keeps the count itself as a record leaves the
      // set; counting the whole set again here made a walk over n deleted
      // or hidden records cost n full counts.
      MoveBy(forward ? 1 : -1);
      ReadCurrentRecord(forward ? TReadDirection::Forward : TReadDirection::Backward);
      if (--guard < 0) break;
    }
  }
  bof_ = eof_ = true;
}

TReadResult TDataCursor::CopyOut(uint8_t* buffer) {
  TReadResult r = rrOk;
  if (bof_ && eof_) r = rrNoCurrentRecord;
  else if (bof_) r = rrBOF;
  else if (eof_) r = rrEOF;
  if (!buffer) return r;
  if (r != rrOk) ClearRecordBuffer(buffer);
  else std::memcpy(buffer, cur_rec_.data(), record_size_);
  return r;
}

TReadResult TDataCursor::GetCurRecord(uint8_t* buffer, bool edit) {
  CheckForChanges();
  TReadScope scope(this);
  if (edit) {
    if (bof_ || eof_) return CopyOut(buffer);
    auto changed = [&] {
      return cur_rec_[kRecordStatusOffset] == kRecordDeleted ||
             std::memcmp(buffer + kRecordHashOffset, cur_rec_.data() + kRecordHashOffset, 16) != 0;
    };
    if (GetLockProtocol() == TLockProtocol::Pessimistic && !Exclusive) {
      // The record is read under its lock, unless the copy the cursor holds
      // is still the record as stored: taking the lock moves the counts when
      // it finds the table changed.  A statement's target in a transaction
      // of the statement's own (its unjournalled writer) posts or cancels
      // the edit before that transaction ends, so under the transaction's
      // whole-table lock the record lock would be a note only, and is left
      // out.
      const int32_t n = GetPhysicalRecNo();
      const bool note_only = table_->GetUnjournalledWriter() == this && table_->RecordLockIsNoteOnly(n);
      if (!note_only) LockRecord(n);
      if (!CopyIsFresh(n)) ReadCurrentRecord(TReadDirection::None);
      old_rec_ = cur_rec_;
      if (changed()) {
        if (!note_only) UnlockRecord(n);
        old_rec_.clear();
        RaiseError(TARN_KEYORRECDELETED);
      }
    } else {
      if (!CopyIsFresh(GetPhysicalRecNo())) ReadCurrentRecord(TReadDirection::None);
      old_rec_ = cur_rec_;
      if (GetLockProtocol() == TLockProtocol::Optimistic && changed()) RaiseError(TARN_KEYORRECDELETED);
    }
  } else {
    ReadCurrentRecord(TReadDirection::None);
    SettleOnVisible(TReadDirection::Forward);
  }
  return CopyOut(buffer);
}

TReadResult TDataCursor::GetNextRecord(uint8_t* buffer) {
  CheckForChanges();
  TReadScope scope(this);
  if (bof_) {
    GoFirst();
  } else if (IsPhysicalOrder()) {
    // MoveBy(1) without its call and read scope: a scan's every step.
    StepPhysical(true, 1);
  } else {
    MoveBy(1);
  }
  ReadCurrentRecord(TReadDirection::Forward);
  SettleOnVisible(TReadDirection::Forward);
  if (eof_) {
    if (buffer) ClearRecordBuffer(buffer);
    return bof_ ? rrNoCurrentRecord : rrEOF;
  }
  return CopyOut(buffer);
}

TReadResult TDataCursor::GetPriorRecord(uint8_t* buffer) {
  CheckForChanges();
  TReadScope scope(this);
  if (eof_) GoLast();
  else MoveBy(-1);
  ReadCurrentRecord(TReadDirection::Backward);
  SettleOnVisible(TReadDirection::Backward);
  if (bof_) {
    if (buffer) ClearRecordBuffer(buffer);
    return eof_ ? rrNoCurrentRecord : rrBOF;
  }
  return CopyOut(buffer);
}

TReadResult TDataCursor::ReadShownRecord(int32_t n, uint8_t* buffer) {
  if (!IsPhysicalOrder() && !KeyListMode()) RaiseError(TARN_OUTOFRANGE, std::to_string(n));
  CheckForChanges();
  TReadScope scope(this);
  if (n < 1 || n > GetPhysicalRecordCount() || !visible_.IsRecordSet(n)) return rrNoCurrentRecord;
  const int32_t was = phys_recno_;
  const bool was_bof = bof_, was_eof = eof_;
  // One record, no run: the records a caller picks lie apart.  (In key order
  // the index position stays where it was: record n is read by its number.)
  phys_recno_ = n;
  bof_ = eof_ = false;
  if (IsPhysicalOrder()) ReadCurrentRecord(TReadDirection::None);
  else ReadRecordNumber(n, TReadDirection::None);
  // The set shows n, and while the sets are exact for it the filters' test
  // would give the set's answer (and leave the key list as it is): a walk
  // over the listed records of a range tests none of them again.  (A change
  // by others, found by the checks above, moves the counts the sets stand at.)
  const bool shown = !range_active_ && cur_rec_[kRecordStatusOffset] != kRecordDeleted && ShownIsExact(n);
  if (!shown && !IsRecordVisible(n, cur_rec_.data())) {
    phys_recno_ = was;
    bof_ = was_bof;
    eof_ = was_eof;
    ReadCurrentRecord(TReadDirection::None);
    return rrNoCurrentRecord;
  }
  return CopyOut(buffer);
}

void TDataCursor::CacheShownRecords(const int32_t* records, std::size_t count) {
  TReadScope scope(this);
  const int32_t physical = GetPhysicalRecordCount();
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t n = records[i];
    if (n < 1 || n > physical || (bitmap_nav_ && !visible_.IsRecordSet(n))) continue;
    TRecord* r = nullptr;
    // A read that found the table changed (false) leaves the rest to the
    // reads that follow.
    if (!GetRecordBuffer(n, TReadDirection::None, r, false)) return;
    ReleaseRecordBuffer(r);
  }
}

// ---- Field values ---------------------------------------------------------------------------------

const TFieldDescriptor& TCursorBase::GetFieldDef(int n) const {
  const std::vector<TFieldDescriptor>& shown = Shown();
  if (n < 1 || n > static_cast<int>(shown.size())) {
    const std::string text = std::to_string(n);
    RaiseError(TARN_OUTOFRANGE, text);
  }
  return shown[static_cast<std::size_t>(n - 1)];
}

int TCursorBase::FindFieldNo(std::string_view name) const {
  const std::vector<TFieldDescriptor>& shown = Shown();
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (CompareTextShort(shown[i].Name(), name) == 0) return static_cast<int>(i + 1);
  return 0;
}

bool TCursorBase::GetFieldValue(int n, const uint8_t* buffer, void* value) const {
  return ReadFieldValue(GetFieldDef(n), buffer, value);
}

void TCursorBase::SetFieldValue(int n, uint8_t* buffer, const void* value) const {
  StoreFieldValue(n, buffer, value);
  if (computed_evaluator_ != nullptr && GetFieldDef(n).GetByte(TFieldDescriptor::kComputedOffset) == 0)
    ComputeFields(buffer);
}

void TCursorBase::StoreFieldValue(int n, uint8_t* buffer, const void* value) const {
  const TFieldDescriptor& f = GetFieldDef(n);
  // RecordID and RecordHash are the record's own.
  if (f.Offset() < kRecordHeaderSize) return;
  uint8_t* p = buffer + f.Offset();
  const uint16_t size = f.DataType() == TEngineDataType::Blob ? 8 : f.PhysicalSize();
  std::memset(p + 1, 0, size);
  if (!value) {
    p[0] = 0;
    return;
  }
  switch (f.DataType()) {
    case TEngineDataType::String: {
      const char* text = static_cast<const char*>(value);
      std::size_t len = strnlen(text, size > 0 ? size - 1u : 0u);
      if (f.SubType() != TEngineDataType::SubTypeFixedChar)
        while (len > 0 && text[len - 1] == ' ') --len;
      std::memcpy(p + 1, text, len);
      const uint8_t option = f.GetByte(TFieldDescriptor::kCharCaseOffset);
      if (option == 1 || option == 2) {
        std::string cased(reinterpret_cast<const char*>(p + 1), len);
        if (option == 1) LocaleLowerCase(locale_id_, cased);
        else LocaleUpperCase(locale_id_, cased);
        std::memcpy(p + 1, cased.data(), len);
      }
      p[0] = p[1] != 0 ? 1 : 0;
      return;
    }
    case TEngineDataType::Blob: {
      std::memcpy(p + 1, value, 4);
      p[0] = (p[1] | p[2] | p[3] | p[4]) != 0 ? 1 : 0;
      return;
    }
    case TEngineDataType::Boolean: {
      uint16_t v = 0;
      std::memcpy(&v, value, 2);
      StoreBooleanValue(p + 1, v != 0);
      p[0] = 1;
      return;
    }
    default:
      std::memcpy(p + 1, value, size);
      p[0] = 1;
      return;
  }
}

}  // namespace tarn
