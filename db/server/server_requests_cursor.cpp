// Data-port requests on cursors: create, open, close and free, navigation,
// single records and blocks of records, appends and deletes, table
// existence and size.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/codec/le_bytes.h"
#include "db/engine/protocol/remote_cursor_state.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/data_server.h"
#include "db/server/server_cursor.h"
#include "db/server/server_session.h"
#include "db/server/server_thread.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

// The cursor's state, its bookmark copied to bookmark (kMaxKeyLength bytes).
TRemoteCursorState StateOf(TDataCursor& cursor, uint8_t* bookmark) {
  TRemoteCursorState state;
  state.Ordinal = cursor.GetRecNo();
  state.Physical = cursor.GetPhysicalRecNo();
  state.Count = cursor.GetRecordCount();
  state.PhysicalCount = cursor.GetPhysicalRecordCount();
  state.LastAutoInc = cursor.Table()->GetLastAutoInc();
  state.LastUpdated = std::bit_cast<uint64_t>(cursor.GetLastUpdated());
  state.TableRecords = cursor.GetTableRecordCount();
  cursor.CopyBookmark(bookmark);
  state.Key = bookmark;
  state.KeyLength = std::min<std::size_t>(cursor.GetKeySize(), kMaxKeyLength);
  state.Bof = cursor.IsBOF();
  state.Eof = cursor.IsEOF();
  return state;
}

}  // namespace

TDataCursor* TServerThread::ReadCursor() {
  TDataCursor* cursor = FindCursor();
  AuthorizeRequest(cursor->Database());
  return cursor;
}

TDataCursor* TServerThread::FindCursor() {
  const int32_t id = ReadI32();
  TDatabaseCursor* found =
      engine_.Handles().Find(THandle<TDatabaseCursor>{id}, &ServerSession()->Engine());
  auto* cursor = dynamic_cast<TDataCursor*>(found);
  if (!cursor) RaiseEngineError(TARN_REMOTEINVREQUEST);
  return cursor;
}

TDataCursor* TServerThread::ReadOpenCursor() {
  TDataCursor* cursor = FindCursor();
  if (!cursor->IsOpen()) RaiseEngineError(TARN_REMOTEINVREQUEST);
  AuthorizeRequest(cursor->Database());
  return cursor;
}

// The client's bookmark, BOF and EOF: the server cursor goes where the
// client stands before the work.  A cursor that stands on that very record
// already (the client's last request left it there, and neither this
// session's writes nor strict change detection ask for a fresh look) stays:
// moving it there again would descend the index and read the record for
// nothing.  Every read a client makes comes here: the bookmark is read in
// place and the cursor's own is copied to the stack, nothing is allocated.
void TServerThread::SyncToClientPosition(TDataCursor& cursor) {
  const std::size_t key_size = cursor.GetKeySize();
  const std::string_view sent = Request().ReadView(key_size);
  if (sent.size() != key_size) RaiseEngineError(TARN_UNCOMPRESS);
  const auto* bookmark = reinterpret_cast<const uint8_t*>(sent.data());
  const bool bof = ReadBool();
  const bool eof = ReadBool();
  if (!bof && !eof && !cursor.IsBOF() && !cursor.IsEOF() && !cursor.HasTableChanged() &&
      !cursor.GetSession()->StrictChangeDetection &&
      key_size <= static_cast<std::size_t>(kMaxKeyLength)) {
    uint8_t current[kMaxKeyLength];
    cursor.CopyBookmark(current);
    if (std::memcmp(current, bookmark, key_size) == 0) return;
  }
  if (bof) {
    cursor.SetToBegin();
  } else if (eof) {
    cursor.SetToEnd();
  } else {
    cursor.SetToBookmark(bookmark, true);
  }
}

void TServerThread::WriteCursorState(TDataCursor& cursor) {
  // Written as one block: a state goes with every record a read brings.  A
  // bookmark is never longer than a key.
  uint8_t bookmark[kMaxKeyLength];
  const TRemoteCursorState state = StateOf(cursor, bookmark);
  PutRemoteCursorState(Reply().WriteRoom(RemoteCursorStateSize(state.KeyLength)), state);
}

void TServerThread::WriteTableHeaders(TDataCursor& cursor, TDataDirectory* database) {
  TRemoteMessage& r = Reply();
  TDataTable* table = cursor.Table();
  const TConfigRights rights = RightsOf(database);
  const bool no_changes = (rights & 0xe) == 0;
  r.WriteBool(no_changes || table->ReadOnly);
  r.WriteBool(cursor.FilesReadOnly);
  // The open table's own header: reading it from the file would open the
  // shared file object read-only under the other sessions' tables.
  uint8_t header[512] = {};
  table->GetDataHeader(header);
  const std::string password = cursor.GetTablePassword();
  r.WriteValue(header, sizeof header);
  if (client_version_ >= 41600) r.WriteText(password);
  // The table's fields, as many as its header counts, whatever fields the
  // cursor shows (a live result's select list follows the description).
  for (int n = 1; n <= table->GetFieldCount(); ++n) {
    const TFieldDescriptor& field = *table->GetFieldDef(n);
    r.WriteValue(field.Data.data(), field.Data.size());
  }
  uint8_t index_header[512] = {};
  cursor.GetIndexHeader(index_header);
  r.WriteValue(index_header, sizeof index_header);
  for (int n = 0; n <= table->GetIndexCount(); ++n) {
    const TIndexDescriptor& index = table->GetIndexDef(n);
    r.WriteValue(index.Data.data(), index.Data.size());
  }
  const TIndexDescriptor& text_index = table->GetIndexDef(31);
  r.WriteValue(text_index.Data.data(), text_index.Data.size());
  uint8_t blob_header[512] = {};
  cursor.GetBlobHeader(blob_header);
  r.WriteValue(blob_header, sizeof blob_header);
}

void TServerThread::HandleCreateCursor() {
  TDataDirectory* database = ReadDatabase();
  auto* cursor = new TServerCursor(database);
  rtl::TScopeFail drop([cursor] { delete cursor; });
  BeginReply(0);
  Reply().WriteI32(cursor->Handle().Id);
}

// A cursor the client made itself; a statement's cursors are not the
// client's to close or free (11308).
TServerCursor* TServerThread::ReadClientCursor() {
  auto* cursor = dynamic_cast<TServerCursor*>(ReadCursor());
  if (!cursor) RaiseEngineError(TARN_REMOTEINVREQUEST);
  return cursor;
}

void TServerThread::HandleOpenCursor() {
  TDataCursor* cursor = ReadCursor();
  TDataDirectory* database = cursor->Database();
  const std::string name = ReadText(255);
  const bool exclusive = ReadBool();
  const bool read_only = ReadBool();
  cursor->SetTableName(name);
  cursor->Exclusive = exclusive;
  cursor->ReadOnly = read_only;
  cursor->OpenCursor();
  BeginReply(0);
  if (cursor->Table()->OpenCount == 1) WriteTableHeaders(*cursor, database);
  WriteCursorState(*cursor);
  Reply().WriteU8(cursor->GetActiveIndex());
}

void TServerThread::HandleCloseCursor() {
  ReadClientCursor()->CloseWithBlobs();
  BeginReply(0);
}

void TServerThread::HandleFreeCursor() {
  delete ReadClientCursor();
  BeginReply(0);
}

void TServerThread::HandleMove(uint16_t code) {
  TDataCursor* cursor = ReadOpenCursor();
  switch (code) {
    case REQUEST_SETTOBEGIN:
      cursor->SetToBegin();
      break;
    case REQUEST_SETTOEND:
      cursor->SetToEnd();
      break;
    default:
      cursor->SetToRecNo(ReadI32());
      break;
  }
  BeginReply(0);
  WriteCursorState(*cursor);
}

void TServerThread::HandleGetRecords(uint16_t code) {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  const uint32_t count = ReadU32();
  if (count > kMaxRecordsPerRequest) RaiseEngineError(TARN_UNCOMPRESS);
  std::vector<uint8_t> record(cursor->GetRecordSize());
  BeginReply(0);
  // The table read lock the first read that misses the cache takes is held
  // to the last record: a run of records costs one lock (and one look for a
  // hot journal and a change by others), not one per run the cache reads.
  TDataCursor::TReadScope scope(cursor);
  // Each record's result, state and record go in as one block of values.
  uint8_t bookmark[kMaxKeyLength];
  for (uint32_t i = 0; i < count; ++i) {
    const TReadResult result = code == REQUEST_GETNEXTRECORD ? cursor->GetNextRecord(record.data())
                                                             : cursor->GetPriorRecord(record.data());
    const TRemoteCursorState state = StateOf(*cursor, bookmark);
    const std::size_t state_size = RemoteCursorStateSize(state.KeyLength);
    uint8_t* at = Reply().WriteRoom(6 + state_size + 4 + record.size());
    PutLE32(at, 2);
    PutLE16(at + 4, static_cast<uint16_t>(result));
    PutRemoteCursorState(at + 6, state);
    at += 6 + state_size;
    PutLE32(at, static_cast<uint32_t>(record.size()));
    std::memcpy(at + 4, record.data(), record.size());
    if (result != rrOk) return;
  }
  // A client reading ahead asks for the next run as soon as it takes this one.
  if (count > 1) ExpectNextRequestSoon();
}

void TServerThread::HandleGetCurRecord() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  std::vector<uint8_t> record(cursor->GetRecordSize());
  const std::string sent = ReadExact(record.size());
  std::memcpy(record.data(), sent.data(), record.size());
  const bool edit = ReadBool();
  const TReadResult result = cursor->GetCurRecord(record.data(), edit);
  BeginReply(0);
  Reply().WriteU16(result);
  WriteCursorState(*cursor);
  Reply().WriteValue(record.data(), record.size());
}

void TServerThread::HandleAppendRecord() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  std::vector<uint8_t> record(cursor->GetRecordSize());
  const std::string sent = ReadExact(record.size());
  std::memcpy(record.data(), sent.data(), record.size());
  const bool reposition = ReadBool();
  ReadRecordBlobs(*cursor, record.data(), true);
  TDataCursor::TAppendOptions options;
  options.PositionOnNew = reposition;
  cursor->AppendRecord(record.data(), options);
  BeginReply(0);
  WriteCursorState(*cursor);
}

void TServerThread::HandleDeleteRecord() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  const std::string record = ReadExact(cursor->GetRecordSize());
  const bool reposition = ReadBool();
  cursor->DeleteRecord(reinterpret_cast<const uint8_t*>(record.data()), reposition);
  BeginReply(0);
  WriteCursorState(*cursor);
}

void TServerThread::HandleTableExists() {
  TDataDirectory* database = ReadDatabase();
  const std::string name = ReadText(255);
  const bool exists = database->TableExists(name, false, false);
  BeginReply(0);
  Reply().WriteBool(exists);
}

void TServerThread::HandleTableSize() {
  TDataCursor* cursor = ReadCursor();
  const int64_t size = cursor->IsOpen() ? cursor->GetTableSize() : 0;
  BeginReply(0);
  Reply().WriteI64(size);
}

}  // namespace tarn

namespace tarn {

void TServerThread::HandleModifyRecord() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  std::vector<uint8_t> record(cursor->GetRecordSize());
  const std::string sent = ReadExact(record.size());
  std::memcpy(record.data(), sent.data(), record.size());
  TDataCursor::TModifyOptions options;
  options.ReleaseLock = ReadBool();
  options.Reposition = ReadBool();
  ReadRecordBlobs(*cursor, record.data(), false);
  cursor->ModifyRecord(record.data(), options);
  BeginReply(0);
  WriteCursorState(*cursor);
}

void TServerThread::HandleCancelRecord() {
  ReadOpenCursor()->CancelRecord();
  BeginReply(0);
}

void TServerThread::HandleLocks(uint16_t code) {
  TDataCursor* cursor = ReadOpenCursor();
  switch (code) {
    case REQUEST_LOCKTABLE:
      cursor->LockTable();
      BeginReply(0);
      WriteCursorState(*cursor);
      return;
    case REQUEST_UNLOCKTABLE:
      cursor->UnlockTable();
      return BeginReply(0);
    case REQUEST_UNLOCKRECORD: {
      SyncToClientPosition(*cursor);
      cursor->UnlockRecord(ReadI32());
      return BeginReply(0);
    }
    default: {
      const int32_t semaphore = ReadI32();
      const bool done = code == REQUEST_LOCKSEMAPHORE ? cursor->LockSemaphore(semaphore)
                                                      : cursor->UnlockSemaphore(semaphore);
      BeginReply(0);
      Reply().WriteBool(done);
    }
  }
}

}  // namespace tarn

namespace tarn {

namespace {
constexpr int kMaxLocateFields = 128;
}  // namespace

void TServerThread::HandleFind() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  const std::string key = ReadExact(cursor->GetKeyLength());
  const uint32_t fields = ReadU32();
  const bool nearest = ReadBool();
  const uint16_t partial = ReadU16();
  const bool wanted = ReadBool();
  if (fields > kMaxLocateFields) RaiseEngineError(TARN_UNCOMPRESS);
  std::vector<uint8_t> record(wanted ? cursor->GetRecordSize() : 0);
  TDataCursor::TFindOptions options;
  options.Source = TDataCursor::TKeySource::Key;
  options.FieldCount = static_cast<int>(fields);
  options.Partial = partial;
  options.Mode = nearest ? TDataCursor::TFindMode::Nearest : TDataCursor::TFindMode::Exact;
  const bool matched = cursor->Find(reinterpret_cast<const uint8_t*>(key.data()),
                                    wanted ? record.data() : nullptr, options);
  BeginReply(0);
  Reply().WriteBool(matched);
  WriteCursorState(*cursor);
  if (wanted) Reply().WriteValue(record.data(), record.size());
}

void TServerThread::HandleLocate() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  const uint16_t count = ReadU16();
  const std::string numbers = ReadExact(2 * kMaxLocateFields);
  const std::string record = ReadExact(cursor->GetRecordSize());
  const bool case_insensitive = ReadBool();
  const uint16_t partial = ReadU16();
  const bool wanted = ReadBool();
  if (count == 0 || count > kMaxLocateFields) RaiseEngineError(TARN_UNCOMPRESS);
  std::vector<int16_t> fields(count);
  for (uint16_t i = 0; i < count; ++i) {
    fields[i] = static_cast<int16_t>(static_cast<uint8_t>(numbers[2 * i]) |
                                     static_cast<uint8_t>(numbers[2 * i + 1]) << 8);
    if (fields[i] < 1 || fields[i] > cursor->GetFieldCount()) RaiseEngineError(TARN_UNCOMPRESS);
  }
  std::vector<uint8_t> found(wanted ? cursor->GetRecordSize() : 0);
  TDataCursor::TLocateOptions options;
  options.Partial = partial;
  options.Case = case_insensitive ? TDataCursor::TCaseMatch::Insensitive : TDataCursor::TCaseMatch::Sensitive;
  const bool located = cursor->Locate(count, fields.data(), reinterpret_cast<const uint8_t*>(record.data()),
                                      wanted ? found.data() : nullptr, options);
  BeginReply(0);
  Reply().WriteBool(located);
  WriteCursorState(*cursor);
  if (wanted) Reply().WriteValue(found.data(), found.size());
}

void TServerThread::HandleRange(uint16_t code) {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  if (code == REQUEST_RESETRANGE) {
    cursor->ResetRange();
  } else {
    const std::string start = ReadExact(cursor->GetKeyLength());
    const uint32_t start_fields = ReadU32();
    const std::string end = ReadExact(cursor->GetKeyLength());
    const uint32_t end_fields = ReadU32();
    if (start_fields > kMaxLocateFields || end_fields > kMaxLocateFields) RaiseEngineError(TARN_UNCOMPRESS);
    TDataCursor::TRangeEnd from, to;
    from.Values = reinterpret_cast<const uint8_t*>(start.data());
    from.Source = TDataCursor::TKeySource::Key;
    from.FieldCount = static_cast<int>(start_fields);
    to.Values = reinterpret_cast<const uint8_t*>(end.data());
    to.Source = TDataCursor::TKeySource::Key;
    to.FieldCount = static_cast<int>(end_fields);
    cursor->SetRange(from, to);
  }
  BeginReply(0);
  WriteCursorState(*cursor);
}

}  // namespace tarn
