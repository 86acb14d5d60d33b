// The edit cycle of TDataSet: Edit, Insert, Append, Post, Cancel, Delete and the
// automatic post of CheckBrowseMode.
#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/rtl/format.h"

namespace data {

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Lets the data sources write pending input into the fields first; that can set modified_,
      // so the choice between Post and Cancel must come afterwards.
      UpdateRecord();
      if (modified_) Post();
      else Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError("Dataset not in edit or insert mode", this);
  DataEvent(deUpdateRecord);
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset", this);
}

// The action starts as daFail, so without a handler the error goes straight to the caller. Any
// action other than daFail or daAbort repeats the loop, and the cursor is repositioned before each
// attempt. Exceptions that are not EDatabaseError bypass the handler.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& handler) {
  for (;;) {
    try {
      UpdateCursorPos();
      operation();
      return;
    } catch (rtl::EDatabaseError& error) {
      TDataAction action = daFail;
      if (handler) handler(this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) rtl::Abort();
    }
  }
}

void TDataSet::Edit() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  // With no record to edit, Edit turns into Insert, so the state afterwards may be dsInsert.
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(buffer_);
  SetState(dsEdit);
  DataEvent(deRecordChange);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    SetState(dsBrowse);
    UpdateCursorPos();
    Resync({});
    throw;
  }
  // Values assigned in OnNewRecord do not count as changes. A new record the user never touches is
  // therefore cancelled, not posted, by CheckBrowseMode.
  modified_ = false;
  DataEvent(deDataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Must precede InitRecord, which overwrites the buffer that tells the cursor where the active
  // record is.
  UpdateCursorPos();
  InitRecord(buffer_);
  record_count_ = 1;
  bof_ = eof_ = false;
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  UpdateCursorPos();
  InitRecord(buffer_);
  // Replaces the bfInserted flag that InitRecord has just set, marking the record as belonging at
  // the end.
  SetBookmarkFlag(buffer_, bfEOF);
  record_count_ = 1;
  bof_ = false;
  eof_ = true;
  EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::Post() {
  UpdateRecord();
  // For a key edit this version only flushes pending input; a subclass that supports dsSetKey must
  // finish it in its override.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforePost();
  // If this raises, the state stays dsEdit or dsInsert and the entered values remain for
  // correction.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

// Stops at the first field without a value. Read-only fields are exempt, since the user could not
// fill them in.
void TDataSet::CheckRequiredFields() {
  for (TField* field : fields_) {
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull())
      DatabaseError(rtl::Format("Field '%s' must have a value", field->DisplayName().c_str()));
  }
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforeCancel();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterCancel();
}

// On a record being inserted this amounts to Cancel, as nothing has been stored yet. In dsEdit the
// pending changes are not posted before the record is deleted.
void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError("Cannot perform this operation on an empty dataset", this);
  DataEvent(deCheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::SetFieldValues(const std::vector<rtl::Variant>& values) {
  // Values pair with fields by position: two values for five fields set the first two, and surplus
  // values are ignored.
  const std::size_t n = std::min(values.size(), fields_.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!values[i].IsEmpty()) fields_[i]->SetValue(values[i]);
}

void TDataSet::AddRecordWith(bool append, const std::vector<rtl::Variant>& values) {
  if (append) Append();
  else Insert();
  try {
    SetFieldValues(values);
    Post();
  } catch (...) {
    // Does nothing if Post had already returned to dsBrowse, for example when AfterPost raised.
    Cancel();
    throw;
  }
}

}  // namespace data
