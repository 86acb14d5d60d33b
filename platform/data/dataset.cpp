// Opening, closing, navigation and resynchronisation of TDataSet.
#include "platform/data/dataset.h"

#include <algorithm>
#include <utility>

#include "platform/data/data_source.h"
#include "platform/data/database_error.h"

namespace data {

TDataSet::TDataSet(rtl::TComponent* owner)
    : rtl::TComponent(owner), field_defs_(std::make_unique<TFieldDefs>(this)) {}

// Cuts the links in both directions, since sources and fields may outlive the dataset. The loop
// walks data_sources_ itself, so DataSetGone must not call RemoveDataSource, which would erase
// from the list being walked.
TDataSet::~TDataSet() {
  for (TDataSource* source : data_sources_) source->DataSetGone(this);
  data_sources_.clear();
  for (TField* field : fields_) field->dataset_ = nullptr;
  fields_.clear();
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::SetActive(bool value) {
  // Active() is false in dsOpening as well, so a Close issued while the cursor is still opening
  // does nothing.
  if (value == Active()) return;
  if (value) DoOpen();
  else DoClose();
}

// BeforeOpen runs outside the try block, so an exception from it leaves the dataset closed with
// nothing to undo. Until state_ becomes dsBrowse, CheckActive still raises.
void TDataSet::DoOpen() {
  DoBeforeOpen();
  state_ = dsOpening;
  try {
    // Taken before OpenCursor, so that fields created while the cursor opens are not mistaken for
    // fields that were there beforehand.
    default_fields_ = fields_.empty();
    OpenCursor(false);
    AllocateBuffers();
    bof_ = true;
    eof_ = false;
    record_count_ = 0;
    cursor_pos_changed_ = false;
    state_ = dsBrowse;
    InternalFirst();
    if (!FetchRecord(gmNext)) eof_ = true;
  } catch (...) {
    // Also reached when OpenCursor itself failed, hence the IsCursorOpen test below and the null
    // checks in FreeBuffers.
    state_ = dsInactive;
    FreeBuffers();
    try {
      if (IsCursorOpen()) CloseCursor();
    } catch (...) {
      // The open's own error is rethrown below; a close failure must not replace it.
    }
    record_count_ = 0;
    bof_ = eof_ = true;
    throw;
  }
  modified_ = false;
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  DoAfterOpen();
  DoAfterScroll();
}

// BeforeClose still sees an active dataset and can stop the close by raising. From then on
// Active() is false, so code called during the teardown cannot pass CheckActive while the buffers
// are going away.
void TDataSet::DoClose() {
  DoBeforeClose();
  state_ = dsInactive;
  modified_ = false;
  FreeBuffers();
  record_count_ = 0;
  bof_ = eof_ = true;
  CloseCursor();
  DataEvent(deUpdateState);
  DoAfterClose();
}

void TDataSet::OpenCursor(bool /*info_query*/) { InternalOpen(); }

void TDataSet::CloseCursor() { InternalClose(); }

void TDataSet::AllocateBuffers() {
  buffer_ = AllocRecordBuffer();
  temp_buffer_ = AllocRecordBuffer();
}

void TDataSet::FreeBuffers() {
  // calc_buffer_ is only an alias, often of buffer_, so it is dropped and not freed.
  calc_buffer_ = nullptr;
  if (buffer_ != nullptr) FreeRecordBuffer(buffer_);
  if (temp_buffer_ != nullptr) FreeRecordBuffer(temp_buffer_);
  buffer_ = temp_buffer_ = nullptr;
}

void TDataSet::ReallocateBuffers() {
  FreeBuffers();
  record_count_ = 0;
  cursor_pos_changed_ = false;
  AllocateBuffers();
}

// On failure the cursor may have left the active record while buffer_ still holds it.
// cursor_pos_changed_ records that mismatch for UpdateCursorPos. record_count_ is left alone, so
// callers that want an empty set must clear it themselves.
bool TDataSet::FetchRecord(TGetMode mode, bool check) {
  if (GetRecord(temp_buffer_, mode, check) != grOK) {
    cursor_pos_changed_ = true;
    return false;
  }
  std::swap(buffer_, temp_buffer_);
  record_count_ = 1;
  cursor_pos_changed_ = false;
  return true;
}

int TDataSet::GetNextRecords() { return FetchRecord(gmNext) ? 1 : 0; }
int TDataSet::GetPriorRecords() { return FetchRecord(gmPrior) ? 1 : 0; }

void TDataSet::UpdateCursorPos() {
  if (!cursor_pos_changed_ || record_count_ == 0) return;
  // A record flagged bfInserted or bfEOF has no place in the cursor yet, so there is nothing to go
  // back to and only the flag is cleared.
  if (GetBookmarkFlag(buffer_) == bfCurrent) InternalSetToRecord(buffer_);
  cursor_pos_changed_ = false;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  // Cleared before the cursor moves, because a failed FetchRecord would otherwise leave the old
  // record showing. On an empty set both bof_ and eof_ end up true.
  record_count_ = 0;
  InternalFirst();
  bof_ = true;
  eof_ = !FetchRecord(gmNext);
  if (eof_) record_count_ = 0;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  record_count_ = 0;
  InternalLast();
  eof_ = true;
  // InternalLast must leave the cursor where a gmPrior read yields the last record, just as
  // InternalFirst must prepare for gmNext.
  bof_ = !FetchRecord(gmPrior);
  if (bof_) record_count_ = 0;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

// The result is signed. With two records after the current one, MoveBy(5) returns 2 and sets eof_,
// and the second of them stays active; MoveBy(-1) from there returns -1 and clears eof_. Eof
// therefore turns true only when a read past the last record fails, not on reaching that record.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    DoBeforeScroll();
    UpdateCursorPos();
    if (record_count_ == 0) {
      bof_ = eof_ = true;
    } else {
      if (distance > 0) bof_ = false;
      if (distance < 0) eof_ = false;
      for (; distance > 0; --distance, ++moved)
        if (GetNextRecords() == 0) {
          eof_ = true;
          break;
        }
      for (; distance < 0; ++distance, --moved)
        if (GetPriorRecords() == 0) {
          bof_ = true;
          break;
        }
    }
    // moved is passed by address and lives on this stack frame, so receivers must read it during
    // the call. A move that hits the end at once sends no scroll event, yet AfterScroll still
    // fires.
    if (moved != 0) DataEvent(deDataSetScroll, &moved);
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Resync(TResyncMode mode) {
  // The exact mode accepts no neighbour. It raises before the swap, so the previous record stays
  // in buffer_, and it leaves bof_ and eof_ to the caller.
  if (mode.Contains(rmExact)) {
    cursor_pos_changed_ = false;
    if (GetRecord(temp_buffer_, gmCurrent, true) != grOK) DatabaseError("Record not found", this);
    std::swap(buffer_, temp_buffer_);
    record_count_ = 1;
  } else if (FetchRecord(gmCurrent, false) || FetchRecord(gmNext, false) || FetchRecord(gmPrior, false)) {
    bof_ = eof_ = false;
  } else {
    record_count_ = 0;
    bof_ = eof_ = true;
  }
  // Failed attempts in FetchRecord set this flag even when a later one succeeded.
  cursor_pos_changed_ = false;
  DataEvent(deDataSetChange);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // Puts the cursor back on the active record first, so that the refresh and the gmCurrent read in
  // Resync start from the record the user sees.
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  DoAfterRefresh();
}

TBookmark TDataSet::GetBookmark() {
  CheckActive();
  // A record still being inserted is not bfCurrent and so yields an empty bookmark, which
  // GotoBookmark later ignores.
  if (record_count_ == 0 || bookmark_size_ <= 0 || GetBookmarkFlag(buffer_) != bfCurrent) return {};
  TBookmark bookmark(static_cast<std::size_t>(bookmark_size_));
  GetBookmarkData(buffer_, bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync({rmExact, rmCenter});
  bof_ = eof_ = false;
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& /*bookmark*/) { return false; }

// Only emptiness is ordered here, with an empty bookmark after a filled one. Two filled bookmarks
// compare as 0 whatever they hold, so a dataset with a real record order has to override this.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (b.empty()) return -1;
  if (a.empty()) return 1;
  return 0;
}

// Unlike SetState, this sends no event and keeps modified_. Every call needs a matching
// RestoreState, on the exception path too.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  TDataSetState old = state_;
  state_ = state;
  return old;
}

void TDataSet::RestoreState(TDataSetState state) { state_ = state; }

void TDataSet::SetState(TDataSetState state) {
  // Returning early also keeps modified_, which a real change of state clears.
  if (state == state_) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calc_fields_size_ <= 0 && !OnCalcFields) return;
  TDataSetState old = SetTempState(dsCalcFields);
  // The previous buffer is saved rather than reset to null, so a calculation started inside
  // another one hands the outer one its buffer back.
  TRecordBuffer old_calc = calc_buffer_;
  calc_buffer_ = buffer;
  try {
    ClearCalcFields(buffer);
    CalculateFields(buffer);
  } catch (...) {
    calc_buffer_ = old_calc;
    RestoreState(old);
    throw;
  }
  calc_buffer_ = old_calc;
  RestoreState(old);
}

void TDataSet::CalculateFields(TRecordBuffer /*buffer*/) { DoOnCalcFields(); }

// Rethrows the exception being handled, so it may only be called from within a catch block;
// elsewhere the bare throw ends the program.
void TDataSet::InternalHandleException() { throw; }

bool TDataSet::Locate(const std::string& /*key_fields*/, const rtl::Variant& /*key_values*/,
                      TLocateOptions /*options*/) {
  return false;
}

rtl::Variant TDataSet::Lookup(const std::string& /*key_fields*/, const rtl::Variant& /*key_values*/,
                              const std::string& /*result_fields*/) {
  return rtl::Variant::Null();
}

// Updates the dataset's own state first, then passes the event on. The first part runs even while
// controls are disabled, so modified_ and calculated fields stay current.
void TDataSet::DataEvent(TDataEvent event, const void* info) {
  switch (event) {
    case deFieldChange: {
      auto* field = static_cast<TField*>(const_cast<void*>(info));
      if (field != nullptr && (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc))
        modified_ = true;
      if (state_ != dsSetKey) {
        // Only data fields trigger a recalculation; assigning a calculated field in OnCalcFields
        // thus does not start another round.
        if (field != nullptr && field->FieldKind() == fkData && auto_calc_fields_ && calc_fields_size_ > 0 &&
            buffer_ != nullptr)
          GetCalcFields(buffer_);
        if (field != nullptr) field->Change();
      }
      break;
    }
    case dePropertyChange:
      field_defs_->SetUpdated(false);
      break;
    default:
      break;
  }
  if (disable_count_ != 0) {
    // The three excluded events are dropped for good; any number of others merge into one notice
    // sent by EnableControls.
    if (event != deCheckBrowseMode && event != deUpdateRecord && event != deUpdateState) pending_change_ = true;
    return;
  }
  // Iterates over a copy, because a handler may add or remove a source and so invalidate iterators
  // into data_sources_.
  std::vector<TDataSource*> sources = data_sources_;
  for (TDataSource* source : sources) source->DataEvent(event, info);
}

void TDataSet::DisableControls() { ++disable_count_; }

// Calls nest: after two DisableControls only the second EnableControls sends the notice. A surplus
// call is ignored, so the count never goes negative.
void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ == 0 && pending_change_) {
    pending_change_ = false;
    DataEvent(Active() ? deDataSetChange : deUpdateState);
  }
}

void TDataSet::AddDataSource(TDataSource* source) {
  if (std::find(data_sources_.begin(), data_sources_.end(), source) == data_sources_.end())
    data_sources_.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), source), data_sources_.end());
}

}  // namespace data
