// TDataCursor: creation, open and close, error context and change detection.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/text/file_name_routines.h"
#include "db/table/bulk_append.h"
#include "db/table/cached_update_copy.h"
#include "db/table/put_off_keys.h"
#include "db/table/data_cursor.h"
#include "db/table/index_page.h"
#include "db/table/record.h"
#include "db/table/set_run_length.h"
#include "db/table/table_change_counts.h"
#include "platform/rtl/scope_fail.h"
#include "platform/rtl/scope_undo.h"

namespace tarn {

TDataCursor::TDataCursor(TDataDirectory* database) : TCursorBase(database) {
  // The files of a remote database are the server's: only a remote cursor
  // works on them.
  if (database_->IsRemote()) RaiseError(TARN_REMOTEINVREQUEST);
  range_start_.assign(kMaxKeyLength, 0);
  range_end_.assign(kMaxKeyLength, 0);
}

TDataCursor::~TDataCursor() {
  try {
    CloseCursor();
  } catch (...) {
    // A close that fails while the cursor goes away has no one to report to.
  }
}

// ---- What both kinds of cursor hold alike --------------------------------------------

TCursorBase::TCursorBase(TDataDirectory* database)
    : database_(database),
      handle_(database->Session->Engine.Handles(), static_cast<TDatabaseCursor*>(this),
              database->Session) {
  zero_key_.assign(kMaxKeyLength, 0);
  database_->AddCursor(this);
}

TCursorBase::~TCursorBase() { database_->RemoveCursor(this); }

void TCursorBase::SetTableName(std::string_view name) {
  if (open_) RaiseError(TARN_TABLEOPEN);
  std::string bare = ExtractBareFileName(name, GetEngine().Settings.TableDataExtension);
  if (bare.size() > 60) bare.resize(60);
  table_name_ = bare;
}

std::string TCursorBase::GetTableDisplayName() const {
  return display_name_.empty() ? table_name_ : display_name_;
}

std::string TCursorBase::GetDatabaseDisplayName() const { return database_->GetDisplayName(); }

TDataSession* TCursorBase::GetSession() const { return database_->Session; }

void TCursorBase::RaiseError(TEngineErrorCode code, std::string_view field,
                             std::string_view index) const {
  const std::string table = GetTableDisplayName();
  const std::string db = GetDatabaseDisplayName();
  TErrorValues values{};
  values.TableName = table;
  values.DatabaseName = db;
  values.FieldName = field;
  values.IndexName = index;
  GetEngine().RaiseError(code, values);
}

void TDataCursor::OpenCursor(bool for_repair) {
  if (open_) return;
  idx_ = TActiveIndex{};
  TOpenTableOptions options;
  options.CheckStructures = !for_repair;
  options.Exclusive = Exclusive;
  options.Private = PrivateTable;
  options.SqlSource = SqlSource;
  options.SqlResult = SqlResult;
  table_ = database_->OpenTable(table_name_, display_name_, options);
  open_ = true;
  rtl::TScopeFail close([this] { CloseCursor(); });
  if (database_->ReadOnly || table_->ReadOnly) ReadOnly = true;
  FilesReadOnly = table_->ReadOnlyAttribute;
  if (FilesReadOnly) ReadOnly = true;
  locale_id_ = table_->GetLocaleID();
  GetEngine().GetCollationTable(locale_id_, collation_.data());
  computed_evaluator_ = nullptr;
  ReloadTableLayout();
  SnapshotChangeCounts();
  bof_ = eof_ = true;
  range_active_ = false;
  bitmap_nav_ = false;
  copy_state_ = {};
  if (for_repair) {
    // Verification and repair walk the records themselves.
    idx_.Number = kNoIndexYet;
    SetActiveIndex(kPhysicalOrder);
    return;
  }
  if (table_->IndexRebuilt) RebuildIndexes();
  idx_.Number = kNoIndexYet;
  SetActiveIndex(0);
  RebuildVisibleSet();
  ComputeRangeBounds();
  SetToBegin();
}

void TDataCursor::ReloadTableLayout() {
  record_size_ = table_->GetRecordSize();
  stored_record_size_ = record_size_;
  shown_.clear();
  fields_.clear();
  for (int i = 1; i <= table_->GetFieldCount(); ++i) fields_.push_back(*table_->GetFieldDef(i));
  NoteFieldTraits();
  // Each field names where it comes from: this table's field, in this
  // database (by name for a remote client, else by directory).
  const bool remote = database_->Session->ServesRemoteClient();
  const std::string& database = remote ? database_->DatabaseName : database_->Directory;
  constexpr std::size_t max = TFieldDescriptor::kOriginMax;
  for (TFieldDescriptor& f : fields_) {
    f.SetText(TFieldDescriptor::kOriginOffset, max, (table_name_ + "." + f.Name()).substr(0, max));
    f.SetWord(TFieldDescriptor::kOriginFieldNoOffset, static_cast<uint16_t>(f.FieldNo()));
    f.SetText(TFieldDescriptor::kOriginDatabaseOffset, max, database.substr(0, max));
  }
  cur_rec_.assign(record_size_, 0);
}

void TDataCursor::CloseCursor() {
  StoreDeferredHashes();
  attachment_.reset();
  ReleaseCachedUpdateCopy();
  if (!open_) return;
  // A run of appends ends while the cursor still reads the table.
  table_->EndDeferredWrites();
  filters_.clear();
  bitmap_nav_ = false;
  range_active_ = false;
  cur_page_.reset();
  for (auto& spare : spare_pages_) spare.reset();
  cur_entry_ = 0;
  ordinal_ = 0;
  range_first_ = range_last_ = 0;
  filtered_count_ = 0;
  bof_ = eof_ = true;
  if (read_locked_) ReadUnlockTable();
  TDataTable* t = table_;
  table_ = nullptr;
  open_ = false;
  fields_.clear();
  field_traits_ = {};
  shown_.clear();
  cur_rec_.clear();
  copy_state_ = {};
  old_rec_.clear();
  held_locks_.clear();
  record_size_ = stored_record_size_ = 0;
  computed_evaluator_ = nullptr;
  idx_ = TActiveIndex{};
  database_->CloseTable(t, {.SqlSource = SqlSource, .SqlResult = SqlResult});
}

// ---- Change detection -----------------------------------------------------------------

void TDataCursor::SnapshotChangeCounts() {
  change_counts_ = FileChangeCounts(*table_);
}

bool TDataCursor::HasTableChanged() const {
  if (Exclusive || FilesReadOnly) return false;
  // Compared one by one: the arrays' operator compares their bytes through a call.
  const std::array<uint32_t, 3> now = FileChangeCounts(*table_);
  return change_counts_[0] != now[0] || change_counts_[1] != now[1] || change_counts_[2] != now[2];
}

void TDataCursor::ResyncIfChanged() {
  if (!HasTableChanged()) return;
  SnapshotChangeCounts();
  ComputeRangeBounds();
  RebuildVisibleSet();
  Reposition();
}

void TDataCursor::CheckForChanges() {
  // Nothing changes a table under an exclusive cursor but the cursor itself.
  if (Exclusive) return;
  if (GetSession()->StrictChangeDetection && !Exclusive && !FilesReadOnly && !writing_) {
    if (ReadLockTable()) {
      SnapshotChangeCounts();
      ComputeRangeBounds();
      RebuildVisibleSet();
      Reposition();
    }
    return;
  }
  ResyncIfChanged();
}

bool TDataCursor::ReadLockTable() {
  // A writer holds the table write lock already; a second lock in the same
  // operation adds nothing (the first detected any change).
  if (Exclusive || FilesReadOnly || writing_ || read_locked_ || !table_) return false;
  read_locked_ = true;
  return table_->ReadLock();
}

void TDataCursor::ReadUnlockTable() {
  if (!read_locked_) return;
  read_locked_ = false;
  if (table_) table_->ReadUnlock();
}

bool TCursorBase::InTransaction() const { return table_ && table_->InTransaction(); }

void TDataCursor::BeginWrite() {
  if (read_locked_) ReadUnlockTable();
  writing_ = true;
  if (Exclusive || InTransaction()) return;
  bool changed = false;
  {
    rtl::TScopeUndo not_writing([this] { writing_ = false; });
    changed = table_->WriteLock();
    not_writing.Done();
  }
  if (changed) {
    SnapshotChangeCounts();
    ComputeRangeBounds();
    RebuildVisibleSet();
    Reposition();
  }
}

void TDataCursor::EndWrite() {
  if (!writing_) return;
  writing_ = false;
  if (Exclusive || InTransaction()) return;
  table_->WriteUnlock();
}

uint32_t TDataCursor::VisibleRunLength(uint32_t file_count, TReadDirection direction) const {
  // In physical order the walk visits the visible records only (see
  // SetRunLength).
  if (!bitmap_nav_) return file_count;
  const bool forward = direction == TReadDirection::Forward;
  // Without a filter the set lacks only deleted records: the run reads on
  // (over any deleted ones) to the end of the set in its direction, without
  // walking the set record by record.
  if (!AnyFilterActive()) {
    const int64_t left = forward ? static_cast<int64_t>(visible_.Size()) - phys_recno_ + 1 : phys_recno_;
    return static_cast<uint32_t>(std::clamp<int64_t>(left, 1, file_count));
  }
  return SetRunLength(visible_, phys_recno_, file_count, direction);
}

uint32_t TDataCursor::BuildRunLength(uint32_t file_count, TReadDirection direction) const {
  // A build reads forward over its candidates: every record to the table's
  // end, or the set records of a restricted build.
  if (direction != TReadDirection::Forward) return 1;
  if (!build_run_.Set) {
    const int64_t left = static_cast<int64_t>(GetPhysicalRecordCount()) - build_run_.At + 1;
    return static_cast<uint32_t>(std::clamp<int64_t>(left, 1, file_count));
  }
  return SetRunLength(*build_run_.Set, build_run_.At, file_count, direction);
}

uint32_t TDataCursor::RecordReadAhead(uint32_t file_count, TReadDirection direction) {
  // Records worth one transfer: in index order the run of physically
  // consecutive records from the current entry of the current leaf on.
  if (direction == TReadDirection::None || file_count <= 1) return 1;
  if (build_run_.At > 0) return BuildRunLength(file_count, direction);
  // Taking deleted slots that follow one another, the run covers the next
  // ones the list will give.
  if (list_run_ != TReadDirection::None) return direction == list_run_ ? file_count : 1;
  if (IsPhysicalOrder()) return VisibleRunLength(file_count, direction);
  if (!cur_page_ || cur_entry_ < 1 || cur_entry_ > cur_page_->GetKeyCount()) return 1;
  const int step = direction == TReadDirection::Forward ? 1 : -1;
  const int32_t first = cur_page_->GetValue(cur_entry_);
  uint32_t n = 1;
  for (int a = cur_entry_ + step; a >= 1 && a <= cur_page_->GetKeyCount() && n < file_count; a += step) {
    if (cur_page_->GetValue(a) != first + step * static_cast<int32_t>(n)) break;
    ++n;
  }
  return WalkRecordRun(first, n, file_count, direction);
}

}  // namespace tarn
