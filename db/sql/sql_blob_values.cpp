/*
 * Moves whole BLOB values between record buffers and expression nodes through the open-BLOB set of
 * the cursor. Reading opens, copies and frees the BLOB within one call, while writing and emptying
 * leave it open in the caller's record. After such a change the record must therefore be posted,
 * or handed to ReleaseRecordBlobs if the post doesn't happen.
 */
#include "db/sql/sql_blob_values.h"

#include <algorithm>
#include <vector>

#include "db/engine/data_table.h"
#include "db/engine/core/field_descriptor.h"
#include "db/expr/exp_token.h"
#include "db/sql/sql_exec_errors.h"
#include "db/table/cursor_blobs_install.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace T = TEngineDataType;

namespace {

TOpenBlobs& WritableBlobs(TDataQuery& query, TDataCursor& cursor) {
  TCursorBlobs* blobs = InstalledCursorBlobs(cursor);
  if (blobs == nullptr) RaiseExecError(query, "Internal error: BLOB columns of the table " + cursor.GetTableName() +
                                                  " cannot be written");
  return blobs->Blobs();
}

// Opens the column's BLOB for writing unless this record has it open already.
void OpenForWrite(TOpenBlobs& blobs, std::uint16_t field, std::uint8_t* record) {
  blobs.OpenBlob(field, record, TBlobMode::Write, true, true);
}

}  // namespace

void ReadBlobValue(const TCursorBase& cursor, const std::uint8_t* record, std::int16_t field, TExpToken& node) {
  const TFieldDescriptor& f = cursor.GetTableFieldDef(field);
  const bool memo = f.SubType() == T::SubTypeMemo;
  node.DataType = f.DataType();
  node.SubType = f.SubType();
  node.Scale = 0;
  TCursorBlobs* blobs = InstalledCursorBlobs(cursor);
  // NULL is settled before anything is opened, so this path has nothing to free. A NULL memo keeps
  // one byte for its terminating zero.
  if (blobs == nullptr || cursor.GetTableFieldValue(field, record, nullptr)) {
    node.SetValueSize(memo ? 1 : 0);
    node.SetNull();
    return;
  }
  // Opening puts the open BLOB's handle into the record: work on a copy.
  std::vector<std::uint8_t> copy(record, record + cursor.GetRecordSize());
  const auto n = static_cast<std::uint16_t>(field);
  TOpenBlobs& open = blobs->Blobs();
  // A negative length from the open counts as an empty BLOB.
  const std::int32_t length = std::max(open.OpenBlob(n, copy.data(), TBlobMode::Read, true, false), 0);
  try {
    // A memo gets one byte more than its text: 5 stored bytes make a value of 6. GetBlob fills
    // just the first 5, so clearing the value first supplies the terminating zero.
    node.SetValueSize(static_cast<std::int64_t>(length) + (memo ? 1 : 0));
    node.ClearValue();
    if (length > 0) open.GetBlob(n, copy.data(), 0, node.Value.data(), length, true);
  } catch (...) {
    // The handle exists only in the local copy, so the BLOB must be freed before the exception
    // leaves.
    open.FreeBlob(n, copy.data(), true);
    throw;
  }
  open.FreeBlob(n, copy.data(), true);
  node.IsNull = false;
}

void WriteBlobValue(TDataQuery& query, TDataCursor& cursor, std::uint8_t* record, std::int16_t field,
                    const TExpToken& value, bool empty_first) {
  TOpenBlobs& blobs = WritableBlobs(query, cursor);
  const auto n = static_cast<std::uint16_t>(field);
  // A negative size counts as 0, and the length can't exceed the bytes the node really holds.
  std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(std::max(value.Size, 0)), value.Value.size());
  if (value.DataType == T::String) length = value.TextValue().size();
  else if (value.DataType == T::Blob && value.SubType == T::SubTypeMemo && length > 0) --length;
  OpenForWrite(blobs, n, record);
  // PutBlob overwrites from the start, so without this a 5-byte text written over 1500 bytes would
  // keep the old tail.
  if (empty_first) blobs.TruncateBlob(n, record, 0, true);
  if (length > 0) blobs.PutBlob(n, record, 0, value.Value.data(), static_cast<std::int64_t>(length), true);
}

void EmptyBlobValue(TDataQuery& query, TDataCursor& cursor, std::uint8_t* record, std::int16_t field) {
  TOpenBlobs& blobs = WritableBlobs(query, cursor);
  const auto n = static_cast<std::uint16_t>(field);
  OpenForWrite(blobs, n, record);
  blobs.TruncateBlob(n, record, 0, true);
}

// Unlike the writers, this accepts a cursor without BLOB work and swallows errors, so a caller
// already handling a failure keeps its original error.
void ReleaseRecordBlobs(TDataCursor& cursor, std::uint8_t* record) {
  // A record without BLOB fields holds none.
  if (cursor.Table() != nullptr && cursor.Table()->GetBlobFieldCount() == 0) return;
  TCursorBlobs* blobs = InstalledCursorBlobs(cursor);
  if (blobs == nullptr) return;
  try {
    blobs->Blobs().ReleaseRecordBlobs(record, true);
  } catch (...) {
    // Nothing of the record's BLOBs is kept open in any case.
  }
}

}  // namespace tarn
