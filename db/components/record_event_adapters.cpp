// The trigger, record-error and server-procedure adapters of the engine
// component, and the session, database and record components they hand to
// the events.
#include <cstring>

#include "db/components/engine_events.h"
#include "db/components/query_params.h"
#include "db/components/record_dataset.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_engine.h"
#include "db/components/tarn_session.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/raise_error.h"
#include "db/sql/sql_statement.h"
#include "db/table/blob_field_ref.h"
#include "db/table/cursor_attachment.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

// ---- Standing components ----------------------------------------------------------------------

TTarnSession* TTarnEngine::SessionComponentFor(TDataSession* session) {
  // Matching on the engine session pointer lets handlers see an existing component for that
  // session instead of a new one.
  for (TTarnSession* s : SessionList())
    if (s->EngineSession() == session) return s;
  auto* made = new TTarnSession(nullptr);
  made->AttachEngineSession(session);
  return made;
}

TTarnDatabase* TTarnEngine::DatabaseComponentFor(TTarnSession* session, TDataDirectory* directory) {
  // Only this session's databases are searched, so two sessions using the same directory do not
  // share a component.
  for (TTarnDatabase* d : session->Databases())
    if (d->OpenDirectory() == directory) return d;
  auto* made = new TTarnDatabase(session);
  made->BindSessionObject(session);
  made->AttachDirectory(directory);
  return made;
}

namespace {

// The record wrapper of a cursor, held by the cursor until it closes.
class TCursorRecordWrapper final : public TCursorAttachment {
 public:
  TTarnRecord Record;
};

TTarnRecord& RecordWrapperFor(TDataCursor& cursor) {
  // The cast gives null both when nothing is attached and when the attachment is of another type;
  // either way a new wrapper is attached. Its address is taken before the move, which empties the
  // unique_ptr.
  auto* held = dynamic_cast<TCursorRecordWrapper*>(cursor.Attachment());
  if (held == nullptr) {
    auto made = std::make_unique<TCursorRecordWrapper>();
    held = made.get();
    cursor.SetAttachment(std::move(made));
  }
  return held->Record;
}

bool AnyTrigger(const TRecordEvents& e) {
  return e.BeforeInsertTrigger || e.AfterInsertTrigger || e.BeforeUpdateTrigger || e.AfterUpdateTrigger ||
         e.BeforeDeleteTrigger || e.AfterDeleteTrigger;
}

const TTriggerEvent& TriggerEventOf(const TRecordEvents& e, TTriggerKind kind) {
  switch (kind) {
    case tkBeforeInsert: return e.BeforeInsertTrigger;
    case tkAfterInsert: return e.AfterInsertTrigger;
    case tkBeforeUpdate: return e.BeforeUpdateTrigger;
    case tkAfterUpdate: return e.AfterUpdateTrigger;
    case tkBeforeDelete: return e.BeforeDeleteTrigger;
    // The last kind leaves the switch so that the function returns a valid reference for every
    // value of kind.
    case tkAfterDelete: break;
  }
  return e.AfterDeleteTrigger;
}

// The BLOB operations of the cursor's owner, so that events read BLOB fields
// (nullptr when the cursor has none).
TOpenBlobs* BlobsOf(TDataCursor& cursor) {
  auto* blobs = dynamic_cast<TCursorBlobs*>(cursor.RecordWriteHooks());
  return blobs != nullptr ? &blobs->Blobs() : nullptr;
}

bool IsBeforeKind(TTriggerKind kind) {
  return kind == tkBeforeInsert || kind == tkBeforeUpdate || kind == tkBeforeDelete;
}

// Updates and deletes replace or free the old record's BLOB chains: the
// events of the operation see the old contents through read-only copies,
// opened before the write (a retried write finds them open already) and
// freed after the after event.
bool ShowsOldBlobs(const TRecordEvents& e, TTriggerKind kind) {
  // Both phases test both handlers, because the copies are opened in the before phase and freed in
  // the after phase. With only AfterUpdateTrigger assigned, tkBeforeUpdate still gives true, so
  // the copies exist when the after event runs.
  switch (kind) {
    case tkBeforeUpdate:
    case tkAfterUpdate: return e.BeforeUpdateTrigger || e.AfterUpdateTrigger;
    case tkBeforeDelete:
    case tkAfterDelete: return e.BeforeDeleteTrigger || e.AfterDeleteTrigger;
    default: return false;
  }
}

void OpenOldBlobCopies(TDataCursor& cursor, TOpenBlobs& blobs, std::uint8_t* old_image) {
  for (int n = 1; n <= cursor.GetFieldCount(); ++n) {
    const TFieldDescriptor& f = cursor.GetFieldDef(n);
    // A negative reference counts as no BLOB to copy, so such fields are skipped along with those
    // of other types.
    if (f.DataType() != TEngineDataType::Blob || GetBlobFieldRef(f, old_image).Reference < 0) continue;
    blobs.OpenBlob(static_cast<std::uint16_t>(n), old_image, TBlobMode::EventCopy, false, false);
  }
}

}  // namespace

// Runs one trigger event with the components and record it needs. A before event leaves the record
// in edit state when it succeeds; the after event, or RecordErrorAdapter when the write fails,
// ends that state. The calls for one write therefore depend on each other through the wrapper held
// by the cursor.
void TriggerAdapter(TTarnEngine& engine, TTriggerKind kind, TDataSession* session, const TRecordEventDetails& details) {
  const TRecordEvents& events = engine.RecordEvents;
  if (!AnyTrigger(events) || details.Cursor == nullptr) return;
  TDataCursor& cursor = *details.Cursor;
  try {
    TTarnSession* session_component = engine.SessionComponentFor(session);
    TTarnDatabase* database = engine.DatabaseComponentFor(session_component, details.Database);
    TTarnRecord& record = RecordWrapperFor(cursor);
    auto* image = static_cast<std::uint8_t*>(details.RecordBuffer);
    auto* old_image = static_cast<std::uint8_t*>(details.OldRecordBuffer);
    const TTriggerEvent& event = TriggerEventOf(events, kind);
    const std::string table = cursor.GetTableName();
    TOpenBlobs* blobs = BlobsOf(cursor);
    const bool old_blobs = blobs != nullptr && old_image != nullptr && ShowsOldBlobs(events, kind) &&
                           cursor.Table() != nullptr && cursor.Table()->GetBlobFieldCount() > 0;
    if (IsBeforeKind(kind)) {
      // This comes before the handler test because the after event may need the copies even when
      // no before handler is assigned.
      if (old_blobs) OpenOldBlobCopies(cursor, *blobs, old_image);
      if (!event) return;
      // After a retry the record is still in edit state from the failed attempt, so it keeps its
      // binding and is not put into edit again.
      if (!record.IsEditing()) {
        record.Bind(&cursor, blobs, details.RecordNumber, true, image, old_image);
        record.BeginEdit();
      }
      {
        // Only an exception ends the edit here; on a normal return it stays open for the rest of
        // the write.
        rtl::TScopeFail end_edit([&record] { record.EndEdit(); });
        event(&engine, session_component, database, table, record);
      }
      return;
    }
    if (record.IsEditing()) record.EndEdit();
    // A guard object frees the copies on each way out from here: no handler, a normal return or an
    // exception. When no old copies apply it holds a null pointer and does nothing.
    struct TFreeCopies {
      TOpenBlobs* blobs;
      std::uint8_t* image;
      ~TFreeCopies() {
        try {
          if (blobs != nullptr) blobs->FreeRecordBlobs(image);
        } catch (...) {
          // A copy that will not go stays with the cursor's open BLOBs.
        }
      }
    } free_copies{old_blobs ? blobs : nullptr, old_image};
    if (!event) return;
    // There is no BeginEdit in this phase, so the record stays in browse state and field
    // assignments by an after handler change nothing.
    record.Bind(&cursor, blobs, details.RecordNumber, true, image, old_image);
    event(&engine, session_component, database, table, record);
  } catch (const ETarnEngineError&) {
    // Engine errors pass through with their own code. Other standard exceptions are turned into
    // TARN_TRIGGERERROR below, with the message as detail.
    throw;
  } catch (const std::exception& e) {
    // The detail is cut to 255 characters, so a message of 300 loses its last 45.
    const std::string detail = std::string(e.what()).substr(0, 255);
    const std::string table = cursor.GetTableDisplayName();
    RaiseEngineError(TARN_TRIGGERERROR, {.TableName = table, .Detail = detail});
  }
}

namespace {

const TErrorEvent* ErrorEventOf(const TRecordEvents& e, TRecordErrorKind kind) {
  switch (kind) {
    case rekInsert: return &e.OnInsertError;
    case rekUpdate: return &e.OnUpdateError;
    case rekDelete: return &e.OnDeleteError;
  }
  return nullptr;
}

}  // namespace

// Asks the error handler whether a failed write should fail, abort or be retried. The action is
// Fail unless a handler answers otherwise, including when there is no cursor or no handler.
void RecordErrorAdapter(TTarnEngine& engine, TRecordErrorKind kind, TDataSession* session, const std::exception& error,
                        const TRecordEventDetails& details, TRecordErrorAction& action) {
  const TRecordEvents& events = engine.RecordEvents;
  action = TRecordErrorAction::Fail;
  if (details.Cursor == nullptr) return;
  TTarnRecord& record = RecordWrapperFor(*details.Cursor);
  const TErrorEvent* event = ErrorEventOf(events, kind);
  if (event != nullptr && *event) {
    TTarnSession* session_component = engine.SessionComponentFor(session);
    TTarnDatabase* database = engine.DatabaseComponentFor(session_component, details.Database);
    auto* image = static_cast<std::uint8_t*>(details.RecordBuffer);
    if (!record.IsEditing()) {
      // One image serves as both current and old values, so old values read the same as current
      // ones under this binding. A record still in edit state from the before event keeps its
      // earlier binding, with the old image it was given.
      record.Bind(details.Cursor, BlobsOf(*details.Cursor), details.RecordNumber, true, image, image);
      record.BeginEdit();
    }
    data::TDataAction answer = data::daFail;
    {
      rtl::TScopeFail end_edit([&record] { if (record.IsEditing()) record.EndEdit(); });
      (*event)(&engine, session_component, database, details.Cursor->GetTableName(), record, error, answer);
    }
    // Any answer other than daRetry or daAbort counts as Fail.
    action = answer == data::daRetry   ? TRecordErrorAction::Retry
             : answer == data::daAbort ? TRecordErrorAction::Abort
                                       : TRecordErrorAction::Fail;
  }
  // A retry keeps the edit open so the next before event can continue it. Otherwise it must end
  // here, even with no error handler assigned, because the before event may have left it open.
  if (action != TRecordErrorAction::Retry && record.IsEditing()) record.EndEdit();
}

// Passes the engine's parameters to the handler through the session component's parameter list,
// then builds the results from that same list, so whatever the handler changes there is what goes
// back.
void ServerProcedureAdapter(TTarnEngine& engine, TDataSession* session, std::string_view procedure_name,
                            const TProcedureParams& params, TProcedureParams& results) {
  // Cleared first, so that without a handler the caller gets empty results.
  results = TProcedureParams{};
  if (!engine.ServerEvents.OnServerProcedure) return;
  TTarnSession* session_component = engine.SessionComponentFor(session);
  TTarnParams& procedure_params = session_component->ProcedureParams();
  procedure_params.LoadFromEngine(params.Descriptors, params.Values,
                                  [&params](std::uint32_t handle, std::string_view& content) {
                                    // The handle is an index into BlobCopies: with two copies, 0
                                    // and 1 are found and 2 is refused. The content is a view into
                                    // params, not a copy.
                                    if (handle >= params.BlobCopies.size()) return false;
                                    const TEngineBuffer& blob = params.BlobCopies[handle];
                                    content = std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size());
                                    return true;
                                  });
  engine.ServerEvents.OnServerProcedure(&engine, session_component, std::string(procedure_name));
  TStatementParams block;
  procedure_params.BuildEngineParams(block);
  results.Descriptors = std::move(block.Descriptors);
  results.Values = std::move(block.Buffer);
  // The BLOBs are appended in order, so each keeps its index from the block.
  for (const std::string& blob : block.Blobs) results.BlobCopies.emplace_back(blob.begin(), blob.end());
}

}  // namespace tarn
