// Data-port requests of table and index maintenance: the data header of a
// table, create, alter, repair and verify, upgrade, empty, delete, rename,
// optimize, copy, delimited text import and export, table streams, index
// add and delete, and the full-text parameters.
//
// Requests that name a table come on a closed cursor, which takes the name
// and exclusive, writable access.  The cursor's handlers report back to the
// client as server callbacks while the engine works: percent progress (kind
// 2), stepped progress (4), log lines (5), data lost (6, waits for the
// client's answer) and change-set record errors (8, waits).  A request sets
// or clears each handler by its flag, so none is left over from an earlier
// one.  Definition counts are bounded (1023 fields, 30 secondary indexes)
// and files the client names lie inside the database's folder (11288).
#include <cstring>
#include <optional>
#include <stdexcept>

#include "db/engine/text/byte_sets.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/protocol/request_codes.h"
#include "db/expr/field_value_conversion.h"
#include "db/expr/table_delimited_text.h"
#include "db/expr/table_stream.h"
#include "db/server/data_server.h"
#include "db/server/server_session.h"
#include "db/server/server_thread.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/table_alter.h"
#include "db/table/table_upgrade.h"
#include "db/table/table_verify.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

constexpr uint16_t kMaxFieldDefs = 1023;
constexpr uint8_t kMaxSecondaryIndexSlots = 30;
// Clients from this version on send the data-lost flag of an index build,
// and the mode and error flag of a stream request / the retry byte of a
// record error.
constexpr int64_t kIndexDataLostVersion = 42500;
constexpr int64_t kStreamModeVersion = 41700;
constexpr int64_t kRecordErrorRetryVersion = 41900;

// The cursor's own BLOB and full-text work, or a helper of this request's
// own when none is installed; the cursor's hooks are as before afterwards.
class TRequestBlobs {
 public:
  explicit TRequestBlobs(TDataCursor& cursor) : cursor_(cursor), saved_(cursor.RecordWriteHooks()) {
    blobs_ = dynamic_cast<TCursorBlobs*>(saved_);
    if (blobs_) return;
    own_ = std::make_unique<TCursorBlobs>(cursor);
    blobs_ = own_.get();
    cursor.SetRecordWriteHooks(blobs_);
  }
  ~TRequestBlobs() {
    if (!own_) return;
    try {
      own_->Close();
    } catch (...) {
      // A destructor must not throw; the cache is this request's own and the cursor's hooks are put back below.
    }
    cursor_.SetRecordWriteHooks(saved_);
  }
  TRequestBlobs(const TRequestBlobs&) = delete;
  TRequestBlobs& operator=(const TRequestBlobs&) = delete;
  TCursorBlobs& Get() { return *blobs_; }

 private:
  TDataCursor& cursor_;
  TRecordWriteHooks* saved_;
  TCursorBlobs* blobs_ = nullptr;
  std::unique_ptr<TCursorBlobs> own_;
};

// Clears the handlers a request installed once it is done: they name this
// thread, and the cursor outlives the request.
struct THookScope {
  TDataCursor& cursor;
  ~THookScope() {
    cursor.SetProgressHandler(nullptr);
    cursor.SetSteppedProgressHandler(nullptr);
    cursor.SetLogHandler(nullptr);
    cursor.SetDataLostHandler(nullptr);
  }
};

}  // namespace

// ---- Callbacks ------------------------------------------------------------------------

void TServerThread::SetProgressHook(TDataCursor& cursor, bool wanted) {
  if (!wanted) return cursor.SetProgressHandler(nullptr);
  cursor.SetProgressHandler([this](int percent) {
    Callback(2, false, [&](TRemoteMessage& m) { m.WriteU16(static_cast<uint16_t>(percent)); });
  });
}

void TServerThread::SetSteppedProgressHook(TDataCursor& cursor, bool wanted) {
  if (!wanted) return cursor.SetSteppedProgressHandler(nullptr);
  cursor.SetSteppedProgressHandler(
      [this](const std::string& step, int percent) { SendStepProgress(step, static_cast<uint16_t>(percent)); });
}

void TServerThread::SetLogHook(TDataCursor& cursor, bool wanted) {
  if (!wanted) return cursor.SetLogHandler(nullptr);
  cursor.SetLogHandler([this](const std::string& line) { SendLogMessage(line); });
}

// Without an answer (or while the thread ends) the alteration does not go on.
void TServerThread::SetDataLostHook(TDataCursor& cursor, bool wanted) {
  if (!wanted) return cursor.SetDataLostHandler(nullptr);
  cursor.SetDataLostHandler([this](TDataLossCause cause, const std::string& context, bool& stop_asking,
                                   bool& go_on) {
    if (Terminated()) {
      go_on = false;
      return;
    }
    bool answer_go_on = false, answer_stop = stop_asking;
    const bool answered = Callback(
        6, true,
        [&](TRemoteMessage& m) {
          m.WriteU8(static_cast<uint8_t>(cause));
          m.WriteText(std::string_view(context).substr(0, 255));
          m.WriteBool(go_on);
          m.WriteBool(stop_asking);
        },
        [&](TRemoteMessage& r) {
          answer_go_on = r.ReadU8() != 0;
          answer_stop = r.ReadU8() != 0;
        });
    go_on = answered && answer_go_on;
    if (answered) stop_asking = answer_stop;
  });
}

// ---- Request values -------------------------------------------------------------------

std::vector<TFieldDescriptor> TServerThread::ReadFieldDefs() {
  const uint16_t count = ReadU16();
  if (count > kMaxFieldDefs) RaiseEngineError(TARN_REMOTEINVREQUEST);
  std::vector<TFieldDescriptor> fields(count);
  for (TFieldDescriptor& f : fields) {
    const std::string bytes = ReadExact(TFieldDescriptor::kSize);
    std::memcpy(f.Data.data(), bytes.data(), TFieldDescriptor::kSize);
  }
  return fields;
}

// Slots 0 to the count, then the full-text slot 31; answers the count.
int TServerThread::ReadIndexDefs(std::vector<TIndexDescriptor>& indexes) {
  const uint8_t secondary = ReadU8();
  if (secondary > kMaxSecondaryIndexSlots) RaiseEngineError(TARN_REMOTEINVREQUEST);
  indexes.assign(kIndexSlotCount, TIndexDescriptor{});
  auto read_slot = [&](int slot) {
    const std::string bytes = ReadExact(TIndexDescriptor::kSize);
    std::memcpy(indexes[static_cast<std::size_t>(slot)].Data.data(), bytes.data(), TIndexDescriptor::kSize);
  };
  for (int slot = 0; slot <= secondary; ++slot) read_slot(slot);
  read_slot(kTextIndexSlot);
  return secondary;
}

TServerThread::TTextIndexRequest TServerThread::ReadTextIndexParams() {
  TTextIndexRequest params;
  const int32_t count = ReadI32();
  if (count < -1 || (count > 0 && static_cast<std::size_t>(count) > Request().BytesLeft() / 4))
    RaiseEngineError(TARN_UNCOMPRESS);
  if (count >= 0) {
    params.StopWords.emplace();
    for (int32_t i = 0; i < count; ++i) params.StopWords->push_back(ReadText(255));
  }
  params.Space = StringToByteSet(ReadText(255));
  params.Include = StringToByteSet(ReadText(255));
  return params;
}

// The table-naming requests: a closed cursor of this session with the name
// and exclusive, writable access.
TDataCursor* TServerThread::ReadNamingCursor() {
  TDataCursor* cursor = ReadCursor();
  cursor->SetTableName(ReadText(255));
  cursor->Exclusive = true;
  cursor->ReadOnly = false;
  return cursor;
}

// ---- Handlers -------------------------------------------------------------------------

void TServerThread::HandleGetDataHeader() {
  TDataCursor* cursor = ReadCursor();
  cursor->SetTableName(ReadText(255));
  uint8_t header[512] = {};
  const std::string password = cursor->GetDataHeader(header);
  BeginReply(0);
  Reply().WriteValue(header, sizeof header);
  Reply().WriteText(password);
}

// The table-wide settings CREATETABLE and ALTERTABLE send in the same order:
// locale, user version, encryption, description, block sizes, last autoinc
// value (as sent; -1 keeps the table's for an alter) and full-text settings.
template <class TShape>
void TServerThread::ReadTableShape(TShape& shape) {
  shape.LocaleID = ReadI32();
  shape.UserMajorVersion = ReadU16();
  shape.UserMinorVersion = ReadU16();
  shape.Encrypted = ReadBool();
  shape.Password = ReadText(255);
  shape.Description = ReadText(255);
  shape.IndexPageSize = ReadI32();
  shape.BlobBlockSize = ReadI32();
  shape.LastAutoInc = ReadI32();
  TTextIndexRequest text = ReadTextIndexParams();
  shape.StopWords = std::move(text.StopWords);
  shape.SpaceChars = text.Space;
  shape.IncludeChars = text.Include;
}

void TServerThread::HandleCreateTable() {
  TDataCursor* cursor = ReadNamingCursor();
  ReadBool();  // temporary: the engine makes every table with the ordinary names
  TTableCreateOptions options;
  ReadTableShape(options);
  if (options.LastAutoInc == -1) options.LastAutoInc = 0;
  options.Overwrite = ReadBool();
  std::vector<TFieldDescriptor> fields = ReadFieldDefs();
  std::vector<TIndexDescriptor> indexes;
  const int secondary = ReadIndexDefs(indexes);
  cursor->CreateTable(std::move(options), std::move(fields), secondary, std::move(indexes));
  BeginReply(0);
}

void TServerThread::HandleAlterTable() {
  TDataCursor* cursor = ReadNamingCursor();
  THookScope hooks{*cursor};
  TAlterTableRequest request;
  ReadTableShape(request);
  request.NoBackup = ReadBool();
  const bool progress = ReadBool();
  const bool data_lost = ReadBool();
  request.Fields = ReadFieldDefs();
  request.SecondaryIndexCount = ReadIndexDefs(request.Indexes);
  SetProgressHook(*cursor, progress);
  SetDataLostHook(*cursor, data_lost);
  // Values whose form changes are carried over as a local restructuring does.
  InstallFieldValueConversion(*cursor);
  cursor->AlterTable(request);
  BeginReply(0);
}

void TServerThread::HandleRepairTable() {
  TDataCursor* cursor = ReadNamingCursor();
  THookScope hooks{*cursor};
  TRepairOptions options;
  options.VerifyOnly = ReadBool();
  options.RestampBlobRevisions = ReadBool();
  const bool stepped = ReadBool();
  const bool log = ReadBool();
  options.ForceIndexRebuild = ReadBool();
  SetSteppedProgressHook(*cursor, stepped);
  SetLogHook(*cursor, log);
  const bool sound = cursor->RepairTable(options);
  BeginReply(0);
  Reply().WriteBool(sound);
}

void TServerThread::HandleUpgradeTable() {
  TDataCursor* cursor = ReadNamingCursor();
  THookScope hooks{*cursor};
  const bool stepped = ReadBool();
  const bool log = ReadBool();
  SetSteppedProgressHook(*cursor, stepped);
  SetLogHook(*cursor, log);
  UpgradeTable(*cursor);
  BeginReply(0);
}

void TServerThread::HandleEmptyTable() {
  TDataCursor* cursor = ReadOpenCursor();
  cursor->EmptyTable();
  BeginReply(0);
  WriteCursorState(*cursor);
}

void TServerThread::HandleDeleteTable() {
  ReadNamingCursor()->DeleteTable();
  BeginReply(0);
}

void TServerThread::HandleRenameTable() {
  TDataCursor* cursor = ReadNamingCursor();
  cursor->RenameTable(ReadText(255));
  BeginReply(0);
}

void TServerThread::HandleOptimizeTable() {
  TDataCursor* cursor = ReadNamingCursor();
  THookScope hooks{*cursor};
  const std::string index = ReadText(255);
  const bool no_backup = ReadBool();
  SetProgressHook(*cursor, ReadBool());
  const int32_t copied = cursor->OptimizeTable(index, no_backup);
  BeginReply(0);
  // Last, so that a client that does not read it is not disturbed.
  Reply().WriteI32(copied);
}

// The target is the cursor's own database (empty), the session's "Memory",
// or a database of the configuration the user may create tables in; any
// other text, a path above all, is refused.
void TServerThread::HandleCopyTable() {
  TDataCursor* cursor = ReadOpenCursor();
  THookScope hooks{*cursor};
  const std::string target = ReadText(255);
  const std::string new_name = ReadText(255);
  const bool copy_indexes = ReadBool();
  SetProgressHook(*cursor, ReadBool());
  cursor->CopyTable(CopyTargetDirectory(target), new_name, copy_indexes);
  BeginReply(0);
  WriteCursorState(*cursor);
}

std::string TServerThread::CopyTargetDirectory(std::string target) {
  if (target.empty() || rtl::SameText(target, "Memory")) return target;
  const std::string& user = ServerSession()->UserName;
  TConfiguration& config = server_.Configuration();
  std::string path;
  const uint32_t create = 1u << static_cast<unsigned>(TDatabaseRight::Create);
  if (!config.GetDatabaseDirectory(user, target, path) || !(config.GetDatabaseRights(user, target) & create))
    RaiseEngineError(TARN_REMOTENOTAUTH, {.UserName = user, .DatabaseName = target});
  return path;
}

void TServerThread::HandleTextTransfer(uint16_t code) {
  const bool import = code == REQUEST_IMPORTTABLE;
  TDataCursor* cursor = ReadOpenCursor();
  TDataDirectory* database = cursor->Database();
  SyncToClientPosition(*cursor);
  TDelimitedTextOptions options;
  options.FileName = ConfinedPath(database, ReadText(255));
  options.Delimiter = static_cast<char>(ReadU8());
  options.Fields = ReadFieldDefs();
  options.DateFormat = ReadText(255);
  options.TimeFormat = ReadText(255);
  options.DecimalSeparator = static_cast<char>(ReadU8());
  options.Header = ReadBool();
  if (ReadBool())
    options.OnProgress = [this](int percent) {
      Callback(2, false, [&](TRemoteMessage& m) { m.WriteU16(static_cast<uint16_t>(percent)); });
    };
  TRequestBlobs blobs(*cursor);
  const int32_t records = import ? ImportTable(*cursor, options) : ExportTable(*cursor, options);
  BeginReply(0);
  WriteCursorState(*cursor);
  Reply().WriteI32(records);  // after the state: a client that does not read it is not disturbed
}

void TServerThread::HandleLoadFromStream() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  const uint32_t size = ReadU32();
  const std::string stream = ReadExact(size);
  const bool modes = client_version_ >= kStreamModeVersion;
  const uint8_t mode = modes ? ReadU8() : 0;
  const bool progress = ReadBool();
  const bool errors = modes && ReadBool();
  if (mode > static_cast<uint8_t>(TStreamMode::ChangeSet)) RaiseEngineError(TARN_UNCOMPRESS);
  TStreamOptions options;
  options.Mode = static_cast<TStreamMode>(mode);
  if (progress)
    options.OnProgress = [this](int percent) {
      Callback(2, false, [&](TRemoteMessage& m) { m.WriteU16(static_cast<uint16_t>(percent)); });
    };
  if (errors && options.Mode == TStreamMode::ChangeSet)
    options.OnRecordError = [this, cursor](const TStreamRecordError& e) { return AskRecordError(*cursor, e); };
  TRequestBlobs blobs(*cursor);
  LoadFromStream(*cursor, blobs.Get(), reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), options);
  BeginReply(0);
  WriteCursorState(*cursor);
}

// Kind 8: both record images, the record number, the kind, the retry byte
// and the failure as the values of an error reply, then the failure's own
// code (the message's code is the callback's); the client's action byte
// answers (none: the error is raised).
TStreamErrorAction TServerThread::AskRecordError(TDataCursor& cursor, const TStreamRecordError& e) {
  if (Terminated()) return TStreamErrorAction::Raise;
  const std::size_t size = cursor.GetRecordSize();
  const std::vector<uint8_t> none(size, 0);
  uint8_t action = 0;
  Callback(
      8, true,
      [&](TRemoteMessage& m) {
        m.WriteValue(e.Record ? e.Record : none.data(), size);
        m.WriteValue(e.StoredRecord ? e.StoredRecord : none.data(), size);
        m.WriteI32(e.RecordNumber);
        m.WriteU8(static_cast<uint8_t>(e.Kind));
        if (client_version_ >= kRecordErrorRetryVersion) m.WriteBool(e.Retry);
        const std::runtime_error none_given("");
        const std::exception& failure = e.Error ? *e.Error : none_given;
        WriteErrorValues(m, failure);
        const auto* engine_failure = dynamic_cast<const ETarnEngineError*>(&failure);
        m.WriteU16(engine_failure ? engine_failure->ErrorCode() : TARN_REMOTEUNKNOWN);
      },
      [&](TRemoteMessage& r) { action = r.ReadU8(); });
  return action <= static_cast<uint8_t>(TStreamErrorAction::Retry) ? static_cast<TStreamErrorAction>(action)
                                                                     : TStreamErrorAction::Skip;
}

void TServerThread::HandleSaveToStream() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  const uint8_t mode = client_version_ >= kStreamModeVersion ? ReadU8() : 0;
  const bool progress = ReadBool();
  if (mode > static_cast<uint8_t>(TStreamMode::ChangeSet)) RaiseEngineError(TARN_UNCOMPRESS);
  TStreamOptions options;
  options.Mode = static_cast<TStreamMode>(mode);
  if (progress)
    options.OnProgress = [this](int percent) {
      Callback(2, false, [&](TRemoteMessage& m) { m.WriteU16(static_cast<uint16_t>(percent)); });
    };
  TRequestBlobs blobs(*cursor);
  const std::vector<uint8_t> stream = SaveToStream(*cursor, blobs.Get(), options);
  BeginReply(0);
  Reply().WriteU32(static_cast<uint32_t>(stream.size()));
  Reply().WriteValue(stream.data(), stream.size());
  WriteCursorState(*cursor);
}

void TServerThread::HandleAddIndex(uint16_t code) {
  TDataCursor* cursor = ReadOpenCursor();
  THookScope hooks{*cursor};
  SyncToClientPosition(*cursor);
  TIndexDescriptor d;
  const std::string bytes = ReadExact(TIndexDescriptor::kSize);
  std::memcpy(d.Data.data(), bytes.data(), TIndexDescriptor::kSize);
  const bool progress = ReadBool();
  const bool data_lost = client_version_ >= kIndexDataLostVersion && ReadBool();
  SetProgressHook(*cursor, progress);
  SetDataLostHook(*cursor, data_lost);
  if (code == REQUEST_ADDPRIMARYINDEX) {
    cursor->AddPrimaryIndex(d);
  } else {
    cursor->AddSecondaryIndex(d);
  }
  BeginReply(0);
  WriteCursorState(*cursor);
}

void TServerThread::HandleDeleteIndex() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  cursor->DeleteIndex(ReadText(255));
  BeginReply(0);
  WriteCursorState(*cursor);
}

void TServerThread::HandleDeleteAllIndexes() {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  cursor->DeleteAllIndexes();
  BeginReply(0);
  WriteCursorState(*cursor);
}

void TServerThread::HandleTextIndexParams() {
  TDataCursor* cursor = ReadOpenCursor();
  TRequestBlobs blobs(*cursor);
  const TTextIndexParams& params = blobs.Get().LoadTextIndexParams();
  BeginReply(0);
  Reply().WriteI32(static_cast<int32_t>(params.StopWords.size()));
  for (const std::string& word : params.StopWords) Reply().WriteText(std::string_view(word).substr(0, 255));
  Reply().WriteText(ByteSetToString(params.Space));
  Reply().WriteText(ByteSetToString(params.Include));
}

}  // namespace tarn
