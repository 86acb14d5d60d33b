// Data-port requests on BLOBs: open, free, read, write, truncate and size of
// a cursor's open BLOBs, and the BLOB list that comes with a posted record.
//
// A record the client sends names an open BLOB by the BLOB's handle negated;
// each handle is looked up in the engine's registry as a BLOB buffer of this
// session and must be one of the cursor's own open BLOBs (else 11308).  The
// size a write or truncation may give a BLOB is bounded by what one message
// can carry back (10029 beyond), so no request makes the server allocate
// more than that.
#include <algorithm>
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/protocol/remote_message.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/server_cursor.h"
#include "db/server/server_session.h"
#include "db/server/server_thread.h"
#include "db/table/blob_field_ref.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

constexpr int64_t kMaxServedBlob = static_cast<int64_t>(kRemoteDefaultMaxMessage) / 2;

TOpenBlobs& OpenBlobsOf(TDataCursor& cursor) {
  TCursorBlobs* blobs = BlobsOf(cursor);
  if (!blobs) RaiseEngineError(TARN_REMOTEINVREQUEST);
  return blobs->Blobs();
}

}  // namespace

// ---- The BLOB list of a post ------------------------------------------------------------------

void TServerThread::ReadRecordBlobs(TDataCursor& cursor, uint8_t* record, bool appending) {
  const uint32_t count = ReadU32();
  TCursorBlobs* cursor_blobs = BlobsOf(cursor);
  if (count > 0 && !cursor_blobs) RaiseEngineError(TARN_REMOTEINVREQUEST);
  if (count > TOpenBlobs::kMaxOpenBlobs) RaiseEngineError(TARN_UNCOMPRESS);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t handle = ReadI32();
    TBlobBuffer* blob = engine_.Handles().Find(THandle<TBlobBuffer>{handle}, &ServerSession()->Engine());
    if (!blob || cursor_blobs->Blobs().IndexOfOpenBlob(blob) < 0) RaiseEngineError(TARN_REMOTEINVREQUEST);
    blob->ReleasePending = ReadU8() != 0;
    const uint32_t size = ReadU32();
    if (size > kMaxServedBlob) RaiseEngineError(TARN_UNCOMPRESS);
    const std::string data = size > 0 ? ReadExact(size) : std::string();
    blob->SetSize(0);
    blob->SetSize(size);
    if (size > 0) std::memcpy(blob->Data.data(), data.data(), size);
    blob->Modified = true;
    SetBlobReference(blob->Field, record, -blob->Handle(), size > 0);
  }
  if (!appending) return;
  // A new record starts without chains: a field naming anything but one of
  // the cursor's open BLOBs is emptied.
  for (int n = 1; n <= cursor.GetTableFieldCount(); ++n) {
    const TFieldDescriptor& d = cursor.GetTableFieldDef(n);
    if (d.DataType() != TEngineDataType::Blob) continue;
    const int32_t reference = GetBlobFieldRef(d, record).Reference;
    bool mine = false;
    if (reference < 0 && cursor_blobs)
      for (const auto& b : cursor_blobs->Blobs().Blobs()) mine |= b->Handle() == -reference;
    if (!mine) std::memset(record + d.Offset(), 0, 9);
  }
}

// ---- Open, free ---------------------------------------------------------------------------------

void TServerThread::HandleOpenBlob() {
  TDataCursor* cursor = ReadOpenCursor();
  TOpenBlobs& blobs = OpenBlobsOf(*cursor);
  const uint16_t field = ReadU16();
  const std::string sent = ReadExact(cursor->GetRecordSize());
  std::vector<uint8_t> record(sent.begin(), sent.end());
  const uint8_t mode = ReadU8();
  const bool table_fields = ReadBool();
  if (mode < 1 || mode > 3) RaiseEngineError(TARN_UNCOMPRESS);
  blobs.OpenBlob(field, record.data(), static_cast<TBlobMode>(mode), table_fields, false);
  const TFieldDescriptor& d = table_fields ? cursor->GetTableFieldDef(field) : cursor->GetFieldDef(field);
  const TBlobBuffer& blob = blobs.FindOpenBlob(GetBlobFieldRef(d, record.data()).Reference);
  BeginReply(0);
  Reply().WriteValue(record.data(), record.size());
  Reply().WriteU32(static_cast<uint32_t>(blob.Data.size()));
  Reply().WriteValue(blob.Data.data(), blob.Data.size());
}

void TServerThread::HandleFreeBlob() {
  TDataCursor* cursor = ReadOpenCursor();
  TOpenBlobs& blobs = OpenBlobsOf(*cursor);
  const uint16_t field = ReadU16();
  const std::string sent = ReadExact(cursor->GetRecordSize());
  std::vector<uint8_t> record(sent.begin(), sent.end());
  const bool table_fields = ReadBool();
  blobs.FreeBlob(field, record.data(), table_fields);
  BeginReply(0);
}

void TServerThread::HandleFreeAllBlobs() {
  TDataCursor* cursor = ReadOpenCursor();
  TOpenBlobs& blobs = OpenBlobsOf(*cursor);
  blobs.FreeAllBlobs(ReadBool());
  BeginReply(0);
}

// ---- Read, write, truncate, size ----------------------------------------------------------------

void TServerThread::HandleGetBlob() {
  TDataCursor* cursor = ReadOpenCursor();
  TOpenBlobs& blobs = OpenBlobsOf(*cursor);
  const uint16_t field = ReadU16();
  const std::string record = ReadExact(cursor->GetRecordSize());
  const uint32_t offset = ReadU32();
  const uint32_t count = ReadU32();
  const bool table_fields = ReadBool();
  const auto* image = reinterpret_cast<const uint8_t*>(record.data());
  const int64_t length = blobs.GetBlobSize(field, image, table_fields);
  const int64_t wanted = std::min<int64_t>(count, std::max<int64_t>(0, length - int64_t{offset}));
  std::vector<uint8_t> bytes(static_cast<std::size_t>(wanted));
  const uint32_t copied = blobs.GetBlob(field, image, offset, bytes.data(), wanted, table_fields);
  BeginReply(0);
  Reply().WriteU32(copied);
  Reply().WriteValue(bytes.data(), copied);
}

void TServerThread::HandlePutBlob() {
  TDataCursor* cursor = ReadOpenCursor();
  TOpenBlobs& blobs = OpenBlobsOf(*cursor);
  const uint16_t field = ReadU16();
  const std::string sent = ReadExact(cursor->GetRecordSize());
  std::vector<uint8_t> record(sent.begin(), sent.end());
  const uint32_t offset = ReadU32();
  const uint32_t count = ReadU32();
  const std::string data = ReadExact(count);
  const bool table_fields = ReadBool();
  if (int64_t{offset} + count > kMaxServedBlob) RaiseEngineError(TARN_INVALIDBLOBLEN);
  blobs.PutBlob(field, record.data(), offset, data.data(), count, table_fields);
  BeginReply(0);
  Reply().WriteValue(record.data(), record.size());
}

void TServerThread::HandleTruncateBlob() {
  TDataCursor* cursor = ReadOpenCursor();
  TOpenBlobs& blobs = OpenBlobsOf(*cursor);
  const uint16_t field = ReadU16();
  const std::string sent = ReadExact(cursor->GetRecordSize());
  std::vector<uint8_t> record(sent.begin(), sent.end());
  const uint32_t size = ReadU32();
  const bool table_fields = ReadBool();
  if (int64_t{size} > kMaxServedBlob) RaiseEngineError(TARN_INVALIDBLOBLEN);
  blobs.TruncateBlob(field, record.data(), size, table_fields);
  BeginReply(0);
  Reply().WriteValue(record.data(), record.size());
}

void TServerThread::HandleGetBlobSize() {
  TDataCursor* cursor = ReadOpenCursor();
  TOpenBlobs& blobs = OpenBlobsOf(*cursor);
  const uint16_t field = ReadU16();
  const std::string record = ReadExact(cursor->GetRecordSize());
  const bool table_fields = ReadBool();
  const int32_t size = blobs.GetBlobSize(field, reinterpret_cast<const uint8_t*>(record.data()), table_fields);
  BeginReply(0);
  Reply().WriteU32(static_cast<uint32_t>(size));
}

}  // namespace tarn
