// Data-port requests on record blocks: many records read in one reply
// (first, next, prior, last, from a record number, from a bookmark), and
// records refreshed, added, updated and deleted with a status per entry.
// They carry no client position: the server cursor works from its own.
#include <algorithm>
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/protocol/remote_message.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/server_thread.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

// A block reply stays well inside one message.
constexpr std::size_t kMaxBlockBytes = kRemoteDefaultMaxMessage / 4;

// A block never grows past what one reply carries; the client reads on.
uint32_t BlockCount(const TDataCursor& cursor, uint32_t asked) {
  const std::size_t per_record = std::size_t{cursor.GetRecordSize()} + cursor.GetKeySize();
  return static_cast<uint32_t>(std::min<std::size_t>(asked, std::max<std::size_t>(1, kMaxBlockBytes / per_record)));
}

}  // namespace

void TServerThread::HandleReadBlock(uint16_t code) {
  TDataCursor* cursor = ReadOpenCursor();
  int32_t record_no = 0, offset = 0;
  std::string bookmark;
  bool return_to_bookmark = false;
  if (code == REQUEST_READABSOLUTERECORDBLOCK) record_no = ReadI32();
  if (code == REQUEST_READBOOKMARKRECORDBLOCK) {
    offset = ReadI32();
    bookmark = ReadExact(cursor->GetKeySize());
    return_to_bookmark = ReadBool();
  }
  const uint32_t asked = ReadU32();
  if (asked > kMaxRecordsPerRequest) RaiseEngineError(TARN_UNCOMPRESS);
  BeginReply(0);
  if (code != REQUEST_READABSOLUTERECORDBLOCK && code != REQUEST_READBOOKMARKRECORDBLOCK) {
    if (ReadRunBlock(*cursor, code, asked) == 0) ExpectNextBlock(*cursor, code, asked);
    return;
  }
  const auto n = static_cast<int32_t>(BlockCount(*cursor, asked));
  TRecordBlock block;
  const uint16_t result =
      code == REQUEST_READABSOLUTERECORDBLOCK
          ? cursor->ReadAbsoluteRecordBlock(record_no, n, block)
          : cursor->ReadBookmarkRecordBlock(offset, reinterpret_cast<const uint8_t*>(bookmark.data()),
                                            return_to_bookmark, n, block);
  WriteBlock(*cursor, result, block);
}

uint16_t TServerThread::ReadRunBlock(TDataCursor& cursor, uint16_t code, uint32_t asked) {
  const auto n = static_cast<int32_t>(BlockCount(cursor, asked));
  TRecordBlock block;
  uint16_t result = 0;
  switch (code) {
    case REQUEST_READFIRSTRECORDBLOCK: result = cursor.ReadFirstRecordBlock(n, block); break;
    case REQUEST_READNEXTRECORDBLOCK: result = cursor.ReadNextRecordBlock(n, block); break;
    case REQUEST_READPRIORRECORDBLOCK: result = cursor.ReadPriorRecordBlock(n, block); break;
    default: result = cursor.ReadLastRecordBlock(n, block); break;
  }
  WriteBlock(cursor, result, block);
  return result;
}

void TServerThread::WriteBlock(TDataCursor& cursor, uint16_t result, const TRecordBlock& block) {
  Reply().WriteU16(result);
  WriteCursorState(cursor);
  Reply().WriteU32(static_cast<uint32_t>(block.Count()));
  Reply().WriteValue(block.Records.data(), block.Records.size());
  Reply().WriteValue(block.Bookmarks.data(), block.Bookmarks.size());
}

// count records and count bookmarks, each sent as one value.
TRecordBlock TServerThread::ReadBlockEntries(TDataCursor& cursor) {
  TRecordBlock block;
  block.RecordSize = cursor.GetRecordSize();
  block.BookmarkSize = cursor.GetKeySize();
  const uint32_t count = ReadU32();
  if (count > kMaxRecordsPerRequest) RaiseEngineError(TARN_UNCOMPRESS);
  const std::string records = ReadExact(std::size_t{count} * block.RecordSize);
  const std::string bookmarks = ReadExact(std::size_t{count} * block.BookmarkSize);
  block.Records.assign(records.begin(), records.end());
  block.Bookmarks.assign(bookmarks.begin(), bookmarks.end());
  return block;
}

void TServerThread::HandleRefreshBlock() {
  TDataCursor* cursor = ReadOpenCursor();
  TRecordBlock block = ReadBlockEntries(*cursor);
  cursor->RefreshRecordBlock(block);
  BeginReply(0);
  WriteCursorState(*cursor);
  Reply().WriteValue(block.Records.data(), block.Records.size());
  Reply().WriteValue(block.Bookmarks.data(), block.Bookmarks.size());
}

void TServerThread::HandleDeleteBlock() {
  TDataCursor* cursor = ReadOpenCursor();
  TRecordBlock block = ReadBlockEntries(*cursor);
  const int32_t deleted = cursor->DeleteRecordBlock(block);
  BeginReply(0);
  WriteCursorState(*cursor);
  Reply().WriteI32(deleted);
  Reply().WriteValue(block.Records.data(), block.Records.size());
}

// The record, its bookmark, then one value per field: a plain field's
// has-value byte and value, or a BLOB field's 9-byte entry (has-value byte,
// length, a slot of the sender's) followed by the data as a value of its own.
void TServerThread::HandleChangeBlock(uint16_t code) {
  TDataCursor* cursor = ReadOpenCursor();
  const bool adding = code == REQUEST_ADDRECORDBLOCK;
  const std::string sent = ReadExact(cursor->GetRecordSize());
  std::vector<uint8_t> record(sent.begin(), sent.end());
  const std::string sent_bookmark = ReadExact(cursor->GetKeySize());
  std::vector<uint8_t> bookmark(sent_bookmark.begin(), sent_bookmark.end());
  std::vector<TBlockFieldValue> values(static_cast<std::size_t>(cursor->GetFieldCount()));
  for (int n = 1; n <= cursor->GetFieldCount(); ++n) {
    const TFieldDescriptor& d = cursor->GetFieldDef(n);
    TBlockFieldValue& v = values[static_cast<std::size_t>(n - 1)];
    if (d.DataType() == TEngineDataType::Blob) {
      const std::string entry = ReadExact(9);
      uint32_t length = 0;
      std::memcpy(&length, entry.data() + 1, 4);
      const std::string data = ReadExact(length);
      v.Null = entry[0] == 0;
      v.Bytes.assign(data.begin(), data.end());
      continue;
    }
    const std::string value = ReadExact(std::size_t{1} + d.PhysicalSize());
    v.Null = value[0] == 0;
    v.Bytes.assign(value.begin() + 1, value.end());
  }
  const int32_t done = adding ? cursor->AddRecordBlock(record.data(), bookmark.data(), values)
                              : cursor->UpdateRecordBlock(record.data(), bookmark.data(), values);
  BeginReply(0);
  WriteCursorState(*cursor);
  Reply().WriteI32(done);
  Reply().WriteValue(record.data(), record.size());
  Reply().WriteValue(bookmark.data(), bookmark.size());
}

}  // namespace tarn
