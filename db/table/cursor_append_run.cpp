// TDataCursor: an exclusive cursor's appends to a table that was empty when
// they began, taken as one run (TBulkAppend): the records go to the data file
// in runs of blocks and every index is built bottom-up from the sorted keys
// when the run ends, instead of a key insert per record into an index that
// outgrows the cache.  The table ends the run (TDataTable::DeferWrites)
// before anything reads its counters, records or index pages, flushes it,
// starts its transaction or closes it, so no reader sees a record without its
// keys.  Each append still raises its own errors, a field constraint or a key
// a unique index already holds, and leaves the run as it was.
//
// The table's cached blocks are written out when the run begins and its
// headers when it ends, so that a run that fails to write its records, build
// its indexes or write the headers can be abandoned: the table is then empty
// as the run found it, with its counters as they were.
//
// Only appends that need nothing the run lacks join it: no landing on the new
// record, auto-increment values given, unique keys checked, the hash stored,
// no triggers or record-error hooks; any other append ends the run and goes
// the per-record way.
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/bulk_append.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

bool TDataCursor::AppendToRun(uint8_t* buffer, const TAppendOptions& options) {
  // Only an exclusive cursor starts a run: any other appends record by
  // record without asking what a run would need (a statement's append per
  // row asked the engine's hooks and the table's state each time).
  if (!append_run_ && !Exclusive) return false;
  const bool joins = !options.PositionOnNew && !options.NoAutoInc && !options.NoUniqueCheck && options.ComputeHash &&
                     !options.KeepRecordNumber && !RecordEventsOn();
  if (append_run_ && !joins) table_->EndDeferredWrites();
  if (!joins) return false;
  if (append_run_) {
    // The run is not ended by its own append.
    table_->TakeDeferredWrites();
  } else {
    if (!TBulkAppend::Usable(*this)) return false;
    table_->FlushBuffers({});
    append_run_ = std::make_unique<TBulkAppend>(
        *this, TBulkAppendOptions{.RepeatsRaiseAtAppend = true, .Abandonable = true});
  }
  const int32_t assigned = append_run_->LastAssignedAutoInc();
  int32_t n = 0;
  {
    rtl::TScopeFail settle([this] {
      if (append_run_->Failed()) {
        std::unique_ptr<TBulkAppend> run = std::move(append_run_);
        run->Abandon();
      } else {
        table_->DeferWrites([this] { EndAppendRun(); });
      }
    });
    RequireWritable();
    old_rec_.clear();
    n = append_run_->Append(buffer);
  }
  table_->DeferWrites([this] { EndAppendRun(); });
  PutLE32(buffer + kRecordLinkOffset, static_cast<uint32_t>(n));
  if (append_run_->LastAssignedAutoInc() != assigned && GetSession() != nullptr)
    GetSession()->LastAssignedAutoInc = append_run_->LastAssignedAutoInc();
  return true;
}

void TDataCursor::EndAppendRun() {
  std::unique_ptr<TBulkAppend> run = std::move(append_run_);
  if (!run) return;
  rtl::TScopeFail abandon([&run] { run->Abandon(); });
  run->Finish();
  // The headers go out with the run: a write of it that fails, here too,
  // leaves no record the headers on disk do not count.
  table_->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
}

}  // namespace tarn
