// Data-port requests that position a cursor or bring its table up to date:
// the active index by name, another cursor's record, bookmarks, a refresh,
// a copy of the current record for a new row, and buffer flushes.
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/server_cursor.h"
#include "db/server/server_thread.h"
#include "db/table/blob_field_ref.h"
#include "db/table/data_cursor.h"

namespace tarn {

void TServerThread::HandleSetIndexName() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  const std::string name = ReadText(255);
  cursor->SetIndexName(name);
  BeginReply(0);
  WriteCursorState(*cursor);
}

// Both cursors go to where their clients stand; the first then goes to the
// record of the second.
void TServerThread::HandleSetToCursor() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  TDataCursor* other = ReadOpenCursor();
  SyncToClientPosition(*other);
  cursor->SetToCursor(*other);
  BeginReply(0);
  WriteCursorState(*cursor);
}

// The copy's BLOBs are new open BLOBs of the cursor; each one's size and
// bytes follow the record, in field order.
void TServerThread::HandleCloneCurRecord() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  std::vector<uint8_t> record(cursor->GetRecordSize());
  const TReadResult result = cursor->CloneCurRecord(record.data());
  BeginReply(0);
  Reply().WriteU16(result);
  WriteCursorState(*cursor);
  Reply().WriteValue(record.data(), record.size());
  if (result != rrOk) return;
  TCursorBlobs* blobs = BlobsOf(*cursor);
  for (int n = 1; n <= cursor->GetFieldCount(); ++n) {
    const TFieldDescriptor& d = cursor->GetFieldDef(n);
    if (d.DataType() != TEngineDataType::Blob) continue;
    const int32_t reference = GetBlobFieldRef(d, record.data()).Reference;
    if (reference >= 0 || !blobs) continue;
    const TBlobBuffer& blob = blobs->Blobs().FindOpenBlob(reference);
    Reply().WriteU32(static_cast<uint32_t>(blob.Data.size()));
    if (!blob.Data.empty()) Reply().WriteValue(blob.Data.data(), blob.Data.size());
  }
}

void TServerThread::HandleFlushBuffers() {
  TDataCursor* cursor = ReadOpenCursor();
  TDataCursor::TFlushRequest request;
  request.Force = ReadBool();
  request.Trim = ReadBool();
  request.Changed.Data = ReadBool();
  request.Changed.Index = ReadBool();
  request.Changed.Blob = ReadBool();
  cursor->FlushBuffers(request);
  BeginReply(0);
}

void TServerThread::HandleFlushOSBuffers() {
  ReadOpenCursor()->FlushOSBuffers();
  BeginReply(0);
}

void TServerThread::HandleRefresh() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  cursor->Resync();
  BeginReply(0);
  WriteCursorState(*cursor);
}

// The bookmark, then the restore-cracks flag and the client's read-section
// flag (which only the client's side has a use for).
void TServerThread::HandleSetToBookmark() {
  TDataCursor* cursor = ReadOpenCursor();
  const std::string bookmark = ReadExact(cursor->GetKeySize());
  const bool restore_cracks = ReadBool();
  ReadBool();
  const bool landed = cursor->SetToBookmark(reinterpret_cast<const uint8_t*>(bookmark.data()), restore_cracks);
  BeginReply(0);
  Reply().WriteBool(landed);
  WriteCursorState(*cursor);
}

}  // namespace tarn
