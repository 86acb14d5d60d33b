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

bool TDataCursor::PutsOffKeys(const TAppendOptions& options) const {
  // Only the unjournalled writer: any failure ends its statement and rolls
  // the transaction back, kept keys with it.  A landing append searches the
  // index for its record, and triggers may read the table.
  return put_off_on_ && !options.PositionOnNew && !RecordEventsOn() && table_->InTransaction() &&
         table_->GetUnjournalledWriter() == this;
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
  rtl::TScopeFail failed([this] { put_off_failed_ = true; });
  // A write of the index like an append's (the table's write counter moves).
  table_->BeginRecordWrite(this);
  rtl::TScopeFail undo([this] { table_->EndRecordWrite(); });
  insert_unique_ = track_insert_ = false;
  put_off_keys_->Drain([this](uint8_t index, const TKeptKey* keys, std::size_t count) {
    InsertSortedKeys(IndexState(index), keys, count);
  });
  table_->EndRecordWrite();
}

}  // namespace tarn
