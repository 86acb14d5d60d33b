// Triggers and the record-error hook around the record writes of
// TDataCursor.
//
// Each write fires its before trigger (with the record to write and the
// record as it was), runs, then fires its after trigger.  A failure of the
// write or of the after trigger goes to the engine's record-error hook, whose
// answer fails the write (the error passes on), aborts it silently or runs it
// again from the before trigger.  A cursor with NoTriggers, or an engine with
// neither hook installed, only writes.
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/field_layout.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/exception.h"

namespace tarn {

bool TDataCursor::RecordEventsOn() const { return !NoTriggers && GetEngine().HasRecordEventHooks(); }

void TDataCursor::FireTrigger(TTriggerKind kind, uint8_t* record, uint8_t* old_record, int32_t record_no) {
  TRecordEventDetails details;
  details.RecordBuffer = record;
  details.OldRecordBuffer = old_record;
  details.RecordNumber = record_no;
  details.Cursor = this;
  details.Database = database_;
  GetEngine().FireTrigger(kind, GetSession(), details);
}

bool TDataCursor::RetryAfterRecordError(TRecordErrorKind kind, const std::exception& error, uint8_t* record,
                                        int32_t record_no) {
  TRecordEventDetails details;
  details.RecordBuffer = record;
  details.RecordNumber = record_no;
  details.Cursor = this;
  details.Database = database_;
  TRecordErrorAction action = TRecordErrorAction::Fail;
  GetEngine().FireRecordError(kind, GetSession(), error, details, action);
  if (action == TRecordErrorAction::Abort) rtl::Abort();
  return action == TRecordErrorAction::Retry;
}

void TDataCursor::AppendRecord(uint8_t* buffer, const TAppendOptions& options) {
  if (AppendToRun(buffer, options)) return;
  if (!RecordEventsOn()) {
    AppendRecordOnce(buffer, options);
    return;
  }
  std::vector<uint8_t> cleared(record_size_, 0);
  for (;;) {
    FireTrigger(tkBeforeInsert, buffer, cleared.data(), -1);
    try {
      AppendRecordOnce(buffer, options);
      FireTrigger(tkAfterInsert, cur_rec_.data(), cleared.data(),
                  static_cast<int32_t>(GetLE32(buffer + kRecordLinkOffset)));
      return;
    } catch (const rtl::EAbort&) {
      throw;
    } catch (const std::exception& e) {
      if (!RetryAfterRecordError(rekInsert, e, buffer, -1)) throw;
    }
  }
}

void TDataCursor::ModifyRecord(uint8_t* buffer, const TModifyOptions& options) {
  if (!RecordEventsOn()) {
    ModifyRecordOnce(buffer, options);
    return;
  }
  // A trigger sees the record written with its hash.
  TModifyOptions hashed = options;
  hashed.DeferHash = false;
  for (;;) {
    const int32_t n = GetPhysicalRecNo();
    std::vector<uint8_t> before = old_rec_.empty() ? cur_rec_ : old_rec_;
    FireTrigger(tkBeforeUpdate, buffer, before.data(), n);
    try {
      ModifyRecordOnce(buffer, hashed);
      FireTrigger(tkAfterUpdate, cur_rec_.data(), before.data(), n);
      return;
    } catch (const rtl::EAbort&) {
      throw;
    } catch (const std::exception& e) {
      if (!RetryAfterRecordError(rekUpdate, e, buffer, n)) throw;
    }
  }
}

void TDataCursor::DeleteRecord(const uint8_t* buffer, bool reposition) {
  if (!RecordEventsOn()) {
    DeleteRecordOnce(buffer, reposition);
    return;
  }
  std::vector<uint8_t> current(buffer, buffer + record_size_);
  for (;;) {
    const int32_t n = GetPhysicalRecNo();
    std::vector<uint8_t> before = cur_rec_.empty() ? current : cur_rec_;
    FireTrigger(tkBeforeDelete, current.data(), before.data(), n);
    try {
      DeleteRecordOnce(buffer, reposition);
      std::vector<uint8_t> cleared(record_size_, 0);
      PutLE32(cleared.data() + kRecordLinkOffset, static_cast<uint32_t>(n));
      FireTrigger(tkAfterDelete, cleared.data(), before.data(), n);
      return;
    } catch (const rtl::EAbort&) {
      throw;
    } catch (const std::exception& e) {
      if (!RetryAfterRecordError(rekDelete, e, current.data(), n)) throw;
    }
  }
}

}  // namespace tarn
