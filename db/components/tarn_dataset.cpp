// Opening, record buffers, reading and navigation of TTarnDataSet.
#include "db/components/tarn_dataset.h"

#include "db/components/component_globals.h"
#include "db/components/tarn_engine.h"

#include <algorithm>
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "db/table/cursor_remote.h"
#include "platform/data/database_error.h"
#include "platform/data/field_classes.h"
#include "platform/rtl/update_scope.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

using namespace data;

namespace {
constexpr int kInfoSize = 5;  // record number (int32), bookmark flag (byte)
}

void TTarnBaseDataSet::AddFieldDef(const TFieldDefValues& v) {
  if (v.DataType == ftUnknown) return;
  TFieldDefs& defs = FieldDefs();
  TFieldDef* def = defs.AddFieldDef();
  rtl::TUpdateScope update(defs);
  def->SetName(v.Name);
  def->SetDataType(v.DataType);
  def->SetSize(v.Size);
  def->SetRequired(v.DataType == ftAutoInc ? false : v.Required);
  def->SetFieldNo(v.FieldNo);
}

void TTarnBaseDataSet::CloseBlob(TField* field) {
  TRecordBuffer buffer = nullptr;
  if (blobs_ != nullptr && GetActiveRecordBuffer(buffer))
    blobs_->FreeBlob(static_cast<std::uint16_t>(field->FieldNo()), buffer, TableNumbering());
}

int TTarnBaseDataSet::GetBlobFieldData(int field_no, std::vector<std::uint8_t>& data) {
  TRecordBuffer active = nullptr;
  if (blobs_ == nullptr || !GetActiveRecordBuffer(active)) return 0;
  const auto n = static_cast<std::uint16_t>(field_no);
  const bool table_fields = TableNumbering();
  const std::int32_t size = blobs_->OpenBlob(n, active, TBlobMode::Read, table_fields, false);
  rtl::TScopeEnd free([&] { blobs_->FreeBlob(n, active, table_fields); });
  if (size > 0) {
    if (data.size() < static_cast<std::size_t>(size)) data.resize(static_cast<std::size_t>(size));
    blobs_->GetBlob(n, active, 0, data.data(), size, table_fields);
  }
  return size;
}

void TTarnBaseDataSet::LoadIndexFields() {
  index_field_count_ = 0;
  if (cursor_ == nullptr || cursor_->IsPhysicalOrder() || cursor_->Table() == nullptr) return;
  const TIndexDescriptor& d = cursor_->Table()->GetIndexDef(cursor_->GetActiveIndex());
  const int count = std::min<int>(d.FieldCount(), static_cast<int>(index_fields_.size()));
  for (int k = 1; k <= count; ++k) index_fields_[static_cast<std::size_t>(k - 1)] = d.FieldNumber(k);
  index_field_count_ = count;
}

bool TTarnBaseDataSet::GetIsIndexField(const TField* field) {
  if (field->FieldNo() <= 0) return false;
  for (int i = 0; i < index_field_count_; ++i)
    if (index_fields_[static_cast<std::size_t>(i)] == field->FieldNo()) return true;
  return false;
}

TTarnDataSet::TTarnDataSet(rtl::TComponent* owner) : TTarnBaseDataSet(owner) {}

TTarnDataSet::~TTarnDataSet() {
  SetUpdateObject(nullptr);
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; closing only releases what the dataset holds.
  }
}

void TTarnDataSet::OpenCursor(bool info_query) {
  cursor_ = CreateCursor();
  if (cursor_ == nullptr) DatabaseError("Error creating table handle", this);
  if (!IsSqlResultCursor()) {
    own_blobs_ = std::make_unique<TCursorBlobs>(*cursor_);
    cursor_->SetRecordWriteHooks(own_blobs_.get());
    blobs_ = &own_blobs_->Blobs();
  } else if (TCursorBlobs* installed = InstalledCursorBlobs(*cursor_)) {
    // A statement's result reads and writes its BLOBs through the statement's own.
    blobs_ = &installed->Blobs();
  }
  TDataSet::OpenCursor(info_query);
}

void TTarnDataSet::CloseCursor() {
  rtl::TScopeEnd free([this] { if (cursor_ != nullptr) FreeCursor(); });
  TDataSet::CloseCursor();
}

void TTarnDataSet::FreeCursor() {
  TCursorBase* cursor = cursor_;
  cursor_ = nullptr;
  blobs_ = nullptr;
  if (IsSqlResultCursor()) return;
  std::unique_ptr<TCursorBase> owned(cursor);
  std::unique_ptr<TCursorBlobs> blobs = std::move(own_blobs_);
  if (blobs) {
    cursor->SetRecordWriteHooks(nullptr);
    blobs->Close();
  }
  if (cursor->IsOpen()) cursor->CloseCursor();
}

void TTarnDataSet::DoBeforeClose() {
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
  TDataSet::DoBeforeClose();
}

void TTarnDataSet::ClearFieldDefs() { FieldDefs().Clear(); }

void TTarnDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  if (cursor_ == nullptr) return;
  for (int n = 1; n <= cursor_->GetFieldCount(); ++n) {
    const TFieldDescriptor& d = cursor_->GetFieldDef(n);
    if (d.GetByte(TFieldDescriptor::kHiddenOffset) != 0) continue;
    AddFieldDef(DescriptorToFieldDefValues(d));
  }
}

void TTarnDataSet::InternalOpen() {
  if (cursor_ == nullptr) return;
  record_size_ = cursor_->GetRecordSize();
  SetBookmarkSize(cursor_->GetKeySize());
  can_modify_ = !cursor_->ReadOnly;
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (!IsSqlResultCursor()) LoadIndexFields();
  else index_field_count_ = 0;
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ApplyAutoDisplayLabels();
  ApplyFieldOrigins();
  ComputeBufferLayout(false);
  old_values_.assign(static_cast<std::size_t>(buffer_size_), 0);
  has_computed_fields_ = false;
  for (int n = 1; n <= cursor_->GetFieldCount(); ++n)
    if (cursor_->GetFieldDef(n).GetByte(TFieldDescriptor::kComputedOffset) != 0) has_computed_fields_ = true;
  if (has_computed_fields_) MakeComputedFieldsReadOnly();
  AllocKeyBuffers();
  ApplyReadAhead();
  AfterCursorOpen();
  if (Filtered()) ActivateFilters();
  cursor_->SetToBegin();
}

void TTarnDataSet::InternalClose() {
  expression_filter_ = nullptr;
  callback_filter_ = nullptr;
  FreeKeyBuffers();
  old_values_.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  index_field_count_ = 0;
  can_modify_ = false;
}

void TTarnDataSet::InternalHandleException() { throw; }

void TTarnDataSet::ComputeBufferLayout(bool reread) {
  if (reread && cursor_ != nullptr) {
    record_size_ = cursor_->GetRecordSize();
    SetBookmarkSize(cursor_->GetKeySize());
  }
  info_offset_ = record_size_ + CalcFieldsSize();
  bookmark_offset_ = info_offset_ + kInfoSize;
  buffer_size_ = bookmark_offset_ + BookmarkSize();
}

TRecordBuffer TTarnDataSet::AllocRecordBuffer() { return new std::uint8_t[static_cast<std::size_t>(buffer_size_)](); }

void TTarnDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TTarnDataSet::InternalInitRecord(TRecordBuffer buffer) {
  if (cursor_ != nullptr) cursor_->InitNewRecord(buffer);
}

void TTarnDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  SetRecordNumberOf(buffer, 0);
  SetBookmarkFlag(buffer, bfInserted);
}

void TTarnDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + record_size_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

std::int32_t TTarnDataSet::RecordNumberOf(TRecordBuffer buffer) const {
  std::int32_t n;
  std::memcpy(&n, buffer + info_offset_, 4);
  return n;
}

void TTarnDataSet::SetRecordNumberOf(TRecordBuffer buffer, std::int32_t n) const {
  std::memcpy(buffer + info_offset_, &n, 4);
}

TBookmarkFlag TTarnDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[info_offset_ + 4]);
}

void TTarnDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[info_offset_ + 4] = static_cast<std::uint8_t>(flag);
}

void TTarnDataSet::GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) {
  std::memcpy(data, buffer + bookmark_offset_, static_cast<std::size_t>(BookmarkSize()));
}

void TTarnDataSet::SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) {
  std::memcpy(buffer + bookmark_offset_, data, static_cast<std::size_t>(BookmarkSize()));
}

TGetResult TTarnDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool check) {
  if (cursor_ == nullptr) return grError;
  TEngineErrorCode code = 0;
  std::exception_ptr failure;
  try {
    switch (mode) {
      case gmCurrent: code = cursor_->GetCurRecord(buffer, false); break;
      case gmNext: code = cursor_->GetNextRecord(buffer); break;
      case gmPrior: code = cursor_->GetPriorRecord(buffer); break;
    }
  } catch (const std::exception& e) {
    code = GetEngine().GetExceptionErrorCode(e);
    failure = std::current_exception();
  }
  // Moving through an empty set the cursor answers "no current record": that
  // is the end in the direction of the move.
  if (code == TARN_NOCURRREC && !failure && mode != gmCurrent) code = mode == gmNext ? TARN_EOF : TARN_BOF;
  switch (code) {
    case 0: {
      SetBookmarkFlag(buffer, bfCurrent);
      SetRecordNumberOf(buffer, cursor_->GetRecNo());
      GetCalcFields(buffer);
      if (cursor_->GetKeySize() <= BookmarkSize()) {
        cursor_->CopyBookmark(buffer + bookmark_offset_);
      } else {
        const std::vector<std::uint8_t> bookmark = cursor_->GetBookmark();
        std::memcpy(buffer + bookmark_offset_, bookmark.data(), static_cast<std::size_t>(BookmarkSize()));
      }
      return grOK;
    }
    case TARN_BOF:
      SetRecordNumberOf(buffer, cursor_->GetRecNo());
      return grBOF;
    case TARN_EOF:
      SetRecordNumberOf(buffer, cursor_->GetRecNo());
      return grEOF;
    default:
      if (code == TARN_NOCURRREC) SetRecordNumberOf(buffer, cursor_->GetRecNo());
      if (check) {
        if (failure) std::rethrow_exception(failure);
        cursor_->RaiseError(code);
      }
      return grError;
  }
}

bool TTarnDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (cursor_ == nullptr || IsEmpty()) return false;
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr || GetBookmarkFlag(active) != bfCurrent) return false;
  UpdateCursorPos();
  return cursor_->GetCurRecord(buffer, false) == 0;
}

int TTarnDataSet::GetCursorRecordCount() {
  CheckActive();
  return cursor_ != nullptr ? cursor_->GetRecordCount() : 0;
}

bool TTarnDataSet::FilterRecordCounts() const {
  TTarnEngine* engine = GetEngineComponent();
  return engine != nullptr ? engine->Settings().FilterRecordCounts : true;
}

int TTarnDataSet::GetRecordCount() {
  CheckActive();
  if (cursor_ == nullptr) return 0;
  if (FilterRecordCounts()) return cursor_->GetRecordCount();
  const bool record_set = cursor_->BitmapNavigation() || cursor_->IsPhysicalOrder();
  if (record_set || (IsSqlResultCursor() && IsSqlSourceCursor())) return cursor_->GetTableRecordCount();
  return cursor_->GetRecordCount();
}

bool TTarnDataSet::IsSequenced() {
  if (cursor_ == nullptr) return false;
  if (!FilterRecordCounts()) return true;
  const bool record_set = cursor_->BitmapNavigation() || cursor_->IsPhysicalOrder();
  return !record_set && !(IsSqlResultCursor() && IsSqlSourceCursor());
}

int TTarnDataSet::GetRecNo() {
  CheckActive();
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr) return 0;
  return RecordNumberOf(buffer);
}

void TTarnDataSet::SetRecNoValue(int n) {
  CheckBrowseMode();
  if (n == RecNo()) return;
  DoBeforeScroll();
  cursor_->SetToRecNo(n);
  Resync({rmCenter});
  DoAfterScroll();
}

void TTarnDataSet::InternalFirst() { cursor_->SetToBegin(); }
void TTarnDataSet::InternalLast() { cursor_->SetToEnd(); }

void TTarnDataSet::InternalGotoBookmark(const std::uint8_t* bookmark) { cursor_->SetToBookmark(bookmark, false); }

void TTarnDataSet::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + bookmark_offset_); }

int TTarnDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (b.empty()) return -1;
  if (a.empty()) return 1;
  if (cursor_ == nullptr) return 0;
  const int c = cursor_->CompareBookmarks(a.data(), b.data());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool TTarnDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (cursor_ == nullptr || bookmark.size() != static_cast<std::size_t>(BookmarkSize())) return false;
  CursorPosChanged();
  return cursor_->SetToBookmark(bookmark.data(), false);
}

void TTarnDataSet::InternalRefresh() { cursor_->Resync(); }

void TTarnDataSet::SetBlockReadSize(int n) {
  TDataSet::SetBlockReadSize(n);
  if (n == read_ahead_ || n <= 0) return;
  read_ahead_ = n;
  ApplyReadAhead();
}

// A remote cursor brings this many records with each read request (one
// round trip each); a local cursor reads ahead by the file's own runs.
void TTarnDataSet::ApplyReadAhead() {
  if (cursor_ == nullptr) return;
  if (TRemoteCursor* remote = cursor_->Remote()) remote->ReadAhead = static_cast<uint32_t>(read_ahead_);
}

void TTarnDataSet::SetAutoDisplayLabels(bool value) {
  if (value == auto_display_labels_) return;
  auto_display_labels_ = value;
  ApplyAutoDisplayLabels();
}

void TTarnDataSet::ApplyAutoDisplayLabels() {
  if (cursor_ == nullptr || !auto_display_labels_) return;
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields(i);
    if (field->Calculated() || field->Lookup() || field->FieldNo() < 1) continue;
    const std::string text = cursor_->GetFieldDef(field->FieldNo())
                                 .GetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax);
    if (!text.empty()) field->SetDisplayLabel(text);
  }
}

// A computed field's value comes from its expression: nothing set in it
// would ever be posted.
void TTarnDataSet::MakeComputedFieldsReadOnly() {
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields(i);
    if (field->Calculated() || field->Lookup() || field->FieldNo() < 1 || field->FieldNo() > cursor_->GetFieldCount())
      continue;
    if (cursor_->GetFieldDef(field->FieldNo()).GetByte(TFieldDescriptor::kComputedOffset) != 0)
      field->SetReadOnly(true);
  }
}

void TTarnDataSet::ApplyFieldOrigins() {
  if (cursor_ == nullptr) return;
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields(i);
    if (field->Calculated() || field->Lookup() || field->FieldNo() < 1) continue;
    field->SetOrigin(cursor_->GetFieldDef(field->FieldNo())
                         .GetText(TFieldDescriptor::kOriginOffset, TFieldDescriptor::kOriginMax));
  }
}

}  // namespace tarn
