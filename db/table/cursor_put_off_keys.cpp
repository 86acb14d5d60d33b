// TDataCursor: the keys of non-unique indexes that a statement's appends put
// off (put_off_keys.h).  The table holds their insert as its deferred writes
// (TDataTable::DeferWrites), so anything that reads the table's counters,
// records or index pages, flushes it or closes it inserts them first; an
// append takes the insert back while it adds to the kept keys.
#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/put_off_keys.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

void TDataCursor::PutOffKeys(bool on) {
  if (!on) InsertPutOffKeys();
  put_off_on_ = on;
  if (on && !put_off_keys_) put_off_keys_ = std::make_unique<TPutOffKeys>();
}

std::size_t TDataCursor::PutOffKeyCount() const { return put_off_keys_ ? put_off_keys_->Count() : 0; }

bool TDataCursor::PutsOffKeys(const TAppendOptions& options) const {
  // Only in a transaction: nobody else reads the index before the keys are
  // in.  A landing append searches the index for its record, and triggers
  // may read the table.
  return put_off_on_ && !options.PositionOnNew && !RecordEventsOn() && table_->InTransaction();
}

void TDataCursor::RegisterPutOffKeys() {
  if (put_off_registered_ || !put_off_keys_ || put_off_keys_->Empty()) return;
  table_->DeferWrites([this] {
    put_off_registered_ = false;
    FlushPutOffKeys();
  });
  put_off_registered_ = true;
}

void TDataCursor::TakeBackPutOffKeys(bool keep) {
  if (put_off_registered_) {
    table_->TakeDeferredWrites();
    put_off_registered_ = false;
  }
  if (!keep) FlushPutOffKeys();
}

void TDataCursor::InsertPutOffKeys() { TakeBackPutOffKeys(false); }

void TDataCursor::DropPutOffKeys() {
  if (put_off_registered_) {
    table_->TakeDeferredWrites();
    put_off_registered_ = false;
  }
  if (put_off_keys_) put_off_keys_->Clear();
  put_off_failed_ = false;
}

void TDataCursor::FlushPutOffKeys() {
  if (put_off_failed_) RaiseError(TARN_INDEXCORRUPT);
  if (!put_off_keys_ || put_off_keys_->Empty()) return;
  // Records without their keys must not be committed: the transaction can
  // only be rolled back now.
  rtl::TScopeFail failed([this] {
    put_off_failed_ = true;
    table_->MarkKeysMissing();
  });
  // A write of the index like an append's (the table's write counter
  // moves), without a journal in the transaction: a journal of a batch
  // saved every byte its keys and counts overwrote, and a failure leaves
  // the rollback as the only way on anyway.
  const bool journal = !table_->InTransaction();
  if (journal) table_->BeginRecordWrite(this);
  else table_->BeginUnjournalledWrite();
  rtl::TScopeFail undo([this, journal] {
    if (journal) table_->UndoRecordWrite();
  });
  insert_unique_ = track_insert_ = false;
  put_off_keys_->Drain([this](uint8_t index, const TKeptKey* keys, std::size_t count) {
    InsertSortedKeys(IndexState(index), keys, count);
  });
  table_->EndRecordWrite();
}

}  // namespace tarn
