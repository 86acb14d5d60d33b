// TDataCursor: an UPDATE's lean write of a record edited in the buffer its
// walk read.  The general modify checks on every record what a statement
// knows once (no triggers, BLOBs, text index or constraints), copies the
// record three times (the edit's copy, the stored copy, the work copy) and
// compares the edit's copy with the stored one; here the cursor's copy,
// still fresh, is the record as stored and the buffer is written straight
// into the record's slot.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "db/engine/codec/le_bytes.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"
#include "platform/rtl/scope_undo.h"

namespace tarn {

bool TDataCursor::UpdatesInPlace(const std::vector<int>& set_fields) {
  if (table_ == nullptr || ReadOnly || CachedUpdateCopy || RecordEventsOn() || !IsPhysicalOrder() ||
      field_traits_.Constrained || computed_evaluator_ != nullptr || record_size_ != stored_record_size_ ||
      stored_record_size_ <= kRecordHeaderSize || table_->GetBlobFieldCount() != 0 ||
      table_->GetIndexDef(kTextIndexSlot).FieldCount() != 0)
    return false;
  // A key built from the RecordHash needs each new hash at once.
  const TKeySourceRanges* key_sources = KeySourceRanges();
  if (key_sources == nullptr || key_sources->HoldsRecordHash) return false;
  const int shown = static_cast<int>(Shown().size());
  for (const int n : set_fields) {
    if (n < 1 || n > shown) return false;
    const TFieldDescriptor& f = GetFieldDef(n);
    const uint32_t begin = f.Offset();
    const uint32_t end = begin + 1u + f.PhysicalSize();
    for (const auto& [offset, length] : key_sources->Ranges)
      if (begin < offset + length && offset < end) return false;
  }
  return true;
}

bool TDataCursor::EditsInPlace() const {
  if (bof_ || eof_ || !IsPhysicalOrder() || !table_->InTransaction()) return false;
  const int32_t n = phys_recno_;
  if (!CopyIsFresh(n)) return false;
  // As GetCurRecord(edit) and the modify would find it: no lock to take.
  return Exclusive || (table_->GetUnjournalledWriter() == this && table_->RecordLockIsNoteOnly(n));
}

void TDataCursor::ModifyInPlace(uint8_t* buffer, const TModifyOptions& options) {
  const int32_t n = phys_recno_;
  // Only the edit ran since EditsInPlace: a copy still fresh is the record
  // as stored, and its lock still a note.
  if (options.Reposition || !options.DeferHash || RecordEventsOn() || !CopyIsFresh(n)) {
    // The edit began from the cursor's copy, as after GetCurRecord(edit):
    // the modify checks the record as stored against it.
    old_rec_ = cur_rec_;
    ModifyRecord(buffer, options);
    return;
  }
  // The buffer began as the cursor's copy; the header the write gives it is
  // the one the general modify gives its work copy.
  buffer[kRecordStatusOffset] = kRecordActive;
  PutLE32(buffer + kRecordLinkOffset, static_cast<uint32_t>(n));
  if (!KeepRecordIDs) std::memcpy(buffer + kRecordIDOffset, cur_rec_.data() + kRecordIDOffset, 4);
  StoreDeferredHashesOf(n);
  BeginWrite();
  bool journal = false;
  // The slot stays pinned until its hash is noted as put off.
  TRecord* kept = nullptr;
  {
    rtl::TScopeUndo undo(
        [&] {
          ReleaseRecordBuffer(kept);
          if (journal) table_->UndoRecordWrite();
        },
        [this] { EndWrite(); });
    const TExactSets counts = CurrentCounts();
    table_->BeginRecordWrite(this);
    journal = true;
    // Every byte of the stored record is written: its disk image is not read.
    if (!GetRecordBufferToOverwrite(n, kept)) RaiseError(TARN_FILECORRUPT);
    std::memcpy(kept->DataPtr(), buffer, std::min<uint32_t>(record_size_, kept->Size));
    kept->MarkDirty();
    table_->EndRecordWrite();
    journal = false;
    NoteDeferredHash(n, std::exchange(kept, nullptr));
    std::memcpy(cur_rec_.data(), buffer, record_size_);
    copy_state_ = {};
    FlushAfterWrite(false, false);
    NoteOwnWrite(n, counts);
    undo.Done();
  }
  EndWrite();
  if (deferred_hashes_.Count == kDeferredHashRun) StoreDeferredHashRun();
}

}  // namespace tarn
