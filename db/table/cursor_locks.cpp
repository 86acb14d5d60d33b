// TDataCursor: field and index look-ups, flushing, table and semaphore
// locks, the table's size and positioning on another cursor's record.
#include <cstring>
#include <vector>

#include "db/engine/data_table.h"
#include "db/engine/text/locale_text.h"
#include "db/table/data_cursor.h"

namespace tarn {

bool TCursorBase::FieldExists(std::string_view name) const { return FindFieldNo(name) != 0; }

const TFieldDescriptor& TCursorBase::FindFieldDef(std::string_view name) const {
  const int n = FindFieldNo(name);
  if (n == 0) RaiseError(TARN_OUTOFRANGE, name);
  return GetFieldDef(n);
}

int TCursorBase::FindTableFieldNo(std::string_view name) const {
  if (CompareTextShort(name, "RecordID") == 0) return -1;
  if (CompareTextShort(name, "RecordHash") == 0) return -2;
  return table_->GetFieldPosition(name);
}

void TDataCursor::FlushBuffers(const TFlushRequest& request) {
  // Record writes keep their blocks in a change that may not be written back
  // on eviction; an exclusive cursor's deferred blocks therefore go out once
  // a cache is full, so the caches keep their size.  Inside a transaction
  // nothing goes out before the commit, full caches or not: they are not
  // asked (a record write's flush would ask three files for their limits).
  auto full = [](TBufferedFile* f) { return f && f->IsOpen && f->BufferCount() > f->GetMaxBuffers(); };
  const bool caches_full = !table_->InTransaction() &&
                           (full(table_->DataFile.get()) || full(table_->IndexFile.get()) ||
                            (table_->GetBlobFieldCount() > 0 && full(table_->BlobFile.get())));
  if (!Exclusive || request.Force || caches_full) {
    TFlushOptions options;
    options.Trim = request.Trim || caches_full;
    options.ForceDataHeader = request.Changed.Data;
    options.ForceBlobHeader = request.Changed.Blob;
    options.ForceIndexHeader = request.Changed.Index;
    // An exclusive cursor's cache-full flushes form one run with one journal.
    options.ContinueRun = Exclusive && !request.Force && caches_full;
    table_->FlushBuffers(options);
  } else {
    table_->MarkHeadersChanged(request.Changed);
  }
  SnapshotChangeCounts();
}

void TDataCursor::Resync() {
  StoreDeferredHashes();
  SnapshotChangeCounts();
  ComputeRangeBounds();
  RebuildVisibleSet();
  Reposition();
}

void TDataCursor::ResyncToBegin() {
  StoreDeferredHashes();
  SnapshotChangeCounts();
  ComputeRangeBounds();
  RebuildVisibleSet();
  GoToBegin();
}

void TDataCursor::Refresh() {
  if (open_ && table_ && !Exclusive && !FilesReadOnly && !writing_ && !table_->IsRemote() &&
      !table_->InTransaction()) {
    if (read_depth_ > 0) {
      // Inside the caller's read scope the lock is taken now and kept for
      // the reads that follow, which would take it in any case.
      ReadLockTable();
    } else if (!table_->DataFile->HeaderOnDiskCurrent()) {
      // A header on disk that still carries the counter read last: nobody
      // wrote the table since (a commit writes its header last, and any read
      // from the file takes the read lock first, which waits it out).
      TReadScope scope(this);
      ReadLockTable();
    }
  }
  Resync();
}

void TDataCursor::LockTable() {
  if (Exclusive || FilesReadOnly) return;
  if (table_->LockTable() || HasTableChanged()) Resync();
}

void TDataCursor::UnlockTable() {
  if (Exclusive || FilesReadOnly) return;
  table_->UnlockTable();
}

bool TDataCursor::LockSemaphore(int32_t n) {
  return table_->LockSemaphore(n);
}

bool TDataCursor::UnlockSemaphore(int32_t n) {
  return table_->UnlockSemaphore(n);
}

int64_t TDataCursor::GetTableSize() const {
  if (!open_) return 0;
  return table_->GetDataFileSize() + table_->GetIndexFileSize() + table_->GetBlobFileSize();
}

void TDataCursor::SetToCursor(TCursorBase& other) {
  CheckForChanges();
  TReadScope scope(this);
  std::vector<uint8_t> key(idx_.KeyLength);
  const std::vector<uint8_t>& record = other.CurrentRecordImage();
  if (record.size() < record_size_) RaiseError(TARN_RECNOTFOUND);
  BuildKey(record.data(), key.data());
  SearchKey(key.data(), true, false);
  ReadCurrentRecord(TReadDirection::None);
  if (bof_ || eof_ || CompareKeys(GetCurrentKey(), key.data(), idx_.KeyLength) != 0)
    RaiseError(TARN_RECNOTFOUND);
}

}  // namespace tarn
