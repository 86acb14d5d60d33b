// TRemoteCursor: the call pattern with the cursor's callbacks, the cursor
// state of replies, and the life cycle of a remote cursor.
#include <algorithm>
#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/protocol/remote_cursor_state.h"
#include "db/table/cursor_remote.h"
#include "db/table/field_layout.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

// Requests after which the kept reply of a record read stays valid.
bool KeepsLastRequest(uint16_t code) {
  switch (code) {
    case REQUEST_FLUSHBUFFERS: case REQUEST_FLUSHOSBUFFERS: case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD: case REQUEST_LOCKSEMAPHORE: case REQUEST_UNLOCKSEMAPHORE:
    case REQUEST_GETDATAHEADER: case REQUEST_OPENBLOB: case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS: case REQUEST_GETBLOB: case REQUEST_PUTBLOB:
    case REQUEST_TRUNCATEBLOB: case REQUEST_GETBLOBSIZE: case REQUEST_TEXTINDEXPARAMS:
    case REQUEST_ADDEXPRFILTER: case REQUEST_ADDCALLBACKFILTER: case REQUEST_CALLBACKRESPONSE:
      return true;
    default:
      return false;
  }
}

// Servers from this version on send one more byte with a cached-update error.
constexpr uint64_t kCachedUpdateExtraVersion = 41900;

}  // namespace

TRemoteCursor::TRemoteCursor(TDataDirectory* database, TRemoteClient& client, bool server_made)
    : TCursorBase(database), client_(client), kept_(GetEngine()) {
  if (server_made) return;
  Call(
      REQUEST_CREATECURSOR, [&](TRemoteMessage& m) { m.WriteI32(database_->RemoteHandle); },
      [&](TRemoteMessage& r) { server_handle_ = r.ReadI32(); });
}

// A result cursor belongs to its statement on the server; any other one is
// freed there.  Nothing raised here reaches the caller.
TRemoteCursor::~TRemoteCursor() {
  // Closed here, while the remote part still lives: the local cursor's
  // destructor closes only the local one.
  try {
    CloseCursor();
  } catch (...) {
    // A close that fails while the cursor goes away has no one to report to.
  }
  try {
    client_.DropAhead(&ahead_owner_);
  } catch (...) {
    // A destructor must not throw; read-ahead is only a cache.
  }
  if (SqlResult || server_handle_ == 0) return;
  try {
    Call(REQUEST_FREECURSOR, [&](TRemoteMessage& m) { m.WriteI32(server_handle_); });
  } catch (...) {
    // A destructor must not throw; the server frees the cursor with the session.
  }
}

// ---- The call pattern -----------------------------------------------------------------

void TRemoteCursor::Call(uint16_t code, const std::function<void(TRemoteMessage&)>& write,
                         const std::function<void(TRemoteMessage&)>& read) {
  if (!KeepsLastRequest(code)) last_code_ = code;
  client_.Call(code, write, read, Callbacks());
}

std::function<bool(TRemoteCallbackKind, TRemoteTransport&)> TRemoteCursor::Callbacks() {
  return [this](TRemoteCallbackKind kind, TRemoteTransport& transport) { return ServeCallback(kind, transport); };
}

bool TRemoteCursor::ServeCallback(TRemoteCallbackKind kind, TRemoteTransport& transport) {
  TRemoteMessage& reply = transport.Reply();
  const std::size_t record_size = record_size_;
  switch (kind) {
    case TRemoteCallbackKind::FilterRecord: {
      std::vector<uint8_t> record(record_size, 0);
      reply.ReadValue(record.data(), record.size());
      const int32_t record_no = reply.ReadI32();
      bool accepted = false;
      for (const auto& f : filters_) {
        if (!f->IsRecordCallback()) continue;
        accepted = f->Accepts(record.data(), record_no);
        break;
      }
      transport.SendCallbackResponse([&](TRemoteMessage& m) { m.WriteBool(accepted); });
      return true;
    }
    case TRemoteCallbackKind::Progress:
      ReportProgress(static_cast<int>(reply.ReadU32()));  // 2 or 4 bytes
      return true;
    case TRemoteCallbackKind::SteppedProgress: {
      const std::string step = reply.ReadText(255);
      ReportSteppedProgress(step, static_cast<int>(reply.ReadU32()));
      return true;
    }
    case TRemoteCallbackKind::LogMessage:
      ReportLogLine(reply.ReadText(255));
      return true;
    case TRemoteCallbackKind::DataLost: {
      // A cause the engine does not know is reported as unknown.
      const uint32_t wire_cause = reply.ReadU32();
      const auto cause = wire_cause <= dlFieldConversion ? static_cast<TDataLossCause>(wire_cause) : dlUnknown;
      const std::string context = reply.ReadText(255);
      bool go_on = reply.ReadBool();
      bool stop_asking = reply.ReadBool();
      if (data_lost_) data_lost_(cause, context, stop_asking, go_on);
      transport.SendCallbackResponse([&](TRemoteMessage& m) {
        m.WriteBool(go_on);
        m.WriteBool(stop_asking);
      });
      return true;
    }
    case TRemoteCallbackKind::CachedUpdateError: {
      std::vector<uint8_t> record(record_size, 0), old_record(record_size, 0);
      reply.ReadValue(record.data(), record.size());
      reply.ReadValue(old_record.data(), old_record.size());
      const int32_t value = reply.ReadI32();
      const uint8_t update_kind = reply.ReadU8();
      const uint8_t extra = client_.ServerVersion() >= kCachedUpdateExtraVersion ? reply.ReadU8() : 0;
      uint8_t action = 0;
      try {
        transport.RaiseReplyError();
      } catch (const ETarnEngineError& error) {
        if (error.ErrorCode() != TARN_REMOTECALLBACK) throw;  // the values themselves are broken
        // The failure's own code follows its values (a server that does not
        // send it leaves the callback's).
        TEngineErrorContext failure = error.Context();
        if (!reply.AtEnd()) failure.ErrorCode = reply.ReadU16();
        if (OnCachedUpdateError)
          OnCachedUpdateError(record.data(), old_record.data(), value, update_kind, extra,
                              ETarnEngineError(failure), action);
      }
      transport.SendCallbackResponse([&](TRemoteMessage& m) { m.WriteU8(action); });
      return true;
    }
    default:
      return false;
  }
}

void TRemoteCursor::WritePosition(TRemoteMessage& m, const std::vector<uint8_t>& key, bool bof,
                                  bool eof) const {
  m.WriteI32(server_handle_);
  std::vector<uint8_t> sent(GetKeySize(), 0);
  std::memcpy(sent.data(), key.data(), std::min(sent.size(), key.size()));
  m.WriteValue(sent.data(), sent.size());
  m.WriteBool(bof);
  m.WriteBool(eof);
}

void TRemoteCursor::ReceiveCursorState(TRemoteMessage& reply) {
  // A state as a server writes it is taken as one block, the table's
  // counters by the data file as ever (with its check); any other is read
  // value by value below, with the checks and errors of each.
  const std::size_t start = reply.ReadPosition();
  TRemoteCursorState state;
  if (TakeRemoteCursorState(reply, state)) {
    const std::size_t end = reply.ReadPosition();
    reply.SetReadPosition(start + kRemoteCursorStateCountersAt);
    table_->ReadDataCounters(reply);
    reply.SetReadPosition(end);
    ordinal_ = state.Ordinal;
    phys_recno_ = state.Physical;
    record_count_ = std::max(state.Count, 0);
    key_.assign(state.Key, state.Key + state.KeyLength);
    bof_ = state.Bof;
    eof_ = state.Eof;
    return;
  }
  const int32_t ordinal = reply.ReadI32();
  const int32_t physical = reply.ReadI32();
  const int32_t count = reply.ReadI32();
  table_->ReadDataCounters(reply);
  const std::string_view key = reply.ReadView(kMaxKeyLength);
  const bool bof = reply.ReadBool();
  const bool eof = reply.ReadBool();
  ordinal_ = ordinal;
  phys_recno_ = physical;
  record_count_ = std::max(count, 0);
  const auto* key_bytes = reinterpret_cast<const uint8_t*>(key.data());
  key_.assign(key_bytes, key_bytes + key.size());
  bof_ = bof;
  eof_ = eof;
}

void TRemoteCursor::PassCursorState(TRemoteMessage& reply, std::string_view& key, bool& bof, bool& eof) {
  // The ordinal, physical record number and count, then the table's four
  // counters (TDataFile::ReadRemoteCounters).
  for (int n = 0; n < 7; ++n) reply.SkipValue();
  key = reply.ReadView(kMaxKeyLength);
  bof = reply.ReadBool();
  eof = reply.ReadBool();
}

// ---- Life cycle ---------------------------------------------------------------------

void TRemoteCursor::OpenCursor(bool) { OpenRemote(false); }

void TRemoteCursor::CloseCursor() {
  attachment_.reset();
  ReleaseCachedUpdateCopy();
  CloseRemote();
}

void TRemoteCursor::OpenRemote(bool reply_already_read) {
  TRemoteCursor& c = *this;
  if (c.open_) return;
  c.idx_ = TActiveIndex{};
  TOpenTableOptions options;
  options.CheckStructures = true;
  options.Exclusive = c.Exclusive;
  options.SqlSource = c.SqlSource;
  options.SqlResult = c.SqlResult;
  options.Temporary = Temporary;
  c.table_ = c.database_->OpenTable(c.table_name_, c.display_name_, options);
  c.open_ = true;
  rtl::TScopeFail close([this] { CloseRemote(); });
  uint8_t index = 0;
  auto read = [&](TRemoteMessage& r) {
    if (c.SqlResult != c.SqlSource || c.table_->CursorCount == 1)
      c.table_->ReadHeadersFromReply(r, client_.ServerVersion());
    if (c.database_->ReadOnly || c.table_->ReadOnly) c.ReadOnly = true;
    c.FilesReadOnly = c.table_->ReadOnlyAttribute;
    if (c.FilesReadOnly) c.ReadOnly = true;
    ReceiveCursorState(r);
    index = r.ReadU8();
  };
  if (reply_already_read) {
    read(client_.Transport().Reply());
  } else {
    Call(
        REQUEST_OPENCURSOR,
        [&](TRemoteMessage& m) {
          m.WriteI32(server_handle_);
          m.WriteText(c.table_name_);
          m.WriteBool(c.Exclusive);
          m.WriteBool(c.ReadOnly);
        },
        read);
  }
  // A table whose description never came cannot be shown.
  if (c.table_->GetFieldCount() == 0) c.RaiseError(TARN_HEADERCORRUPT);
  c.locale_id_ = c.table_->GetLocaleID();
  c.record_size_ = c.table_->GetRecordSize();
  c.fields_.clear();
  for (int i = 1; i <= c.table_->GetFieldCount(); ++i) c.fields_.push_back(*c.table_->GetFieldDef(i));
  c.NoteFieldTraits();
  c.cur_rec_.assign(c.record_size_, 0);
  c.copy_state_ = {};
  c.range_active_ = false;
  c.bitmap_nav_ = false;
  if (index != kPhysicalOrder && index >= kIndexSlotCount)
    c.RaiseError(TARN_HEADERCORRUPT);
  c.idx_.Number = kNoIndexYet;
  c.SetActiveIndex(index);
}

void TRemoteCursor::CloseRemote() {
  TRemoteCursor& c = *this;
  if (!c.open_) return;
  try {
    client_.DropAhead(&ahead_owner_);
  } catch (...) {
    // Closing never fails.
  }
  if (!c.SqlResult && server_handle_ != 0) {
    try {
      Call(REQUEST_CLOSECURSOR, [&](TRemoteMessage& m) { m.WriteI32(server_handle_); });
    } catch (...) {
      // Closing never fails: the server forgets the cursor with its session.
    }
  }
  blobs_.clear();
  kept_.KeepUnread(TRemoteMessage(GetEngine()));
  last_code_ = 0;
  c.filters_.clear();
  c.bitmap_nav_ = false;
  c.range_active_ = false;
  c.ordinal_ = 0;
  c.phys_recno_ = 0;
  record_count_ = 0;
  key_.clear();
  c.bof_ = c.eof_ = true;
  TDataTable* t = c.table_;
  c.table_ = nullptr;
  c.open_ = false;
  c.fields_.clear();
  c.field_traits_ = {};
  c.shown_.clear();
  c.cur_rec_.clear();
  c.copy_state_ = {};
  c.old_rec_.clear();
  c.record_size_ = 0;
  c.idx_ = TActiveIndex{};
  c.progress_ = nullptr;
  c.stepped_progress_ = nullptr;
  c.log_handler_ = nullptr;
  c.data_lost_ = nullptr;
  c.computed_evaluator_ = nullptr;
  ComputedTrees.clear();
  c.database_->CloseTable(t, {.SqlSource = c.SqlSource, .SqlResult = c.SqlResult});
}

void TRemoteCursor::ReceiveCursorParams(TRemoteMessage& reply) {
  server_handle_ = reply.ReadI32();
  const std::string name = reply.ReadText(255);
  Exclusive = reply.ReadBool();
  Temporary = reply.ReadBool();
  SqlResult = reply.ReadBool();
  SqlSource = reply.ReadBool();
  SetTableName(name);
  OpenRemote(true);
}

void TRemoteCursor::ReceiveFieldDefs(TRemoteMessage& reply) {
  TRemoteCursor& c = *this;
  const uint16_t count = reply.ReadU16();
  if (count == 0 || count > 1024) c.RaiseError(TARN_HEADERCORRUPT);
  std::vector<TFieldDescriptor> fields(count);
  std::vector<std::pair<int, std::vector<uint8_t>>> trees;
  uint32_t record_size = c.record_size_;
  for (uint16_t i = 0; i < count; ++i) {
    TFieldDescriptor& d = fields[i];
    reply.ReadExact(d.Data.data(), TFieldDescriptor::kSize);
    // Bytes past the stored definition are working data of the sender.
    const bool computed = d.Data[TFieldDescriptor::kComputedOffset] != 0;
    std::memset(&d.Data[TFieldDescriptor::kWorkingDataOffset], 0, 4);
    // A stored column at a header offset shows RecordID or RecordHash, which
    // sit in the record header without a has-value byte.
    if (!computed && d.Offset() < kRecordHeaderSize) {
      if (uint32_t{d.Offset()} + d.PhysicalSize() > kRecordHeaderSize) c.RaiseError(TARN_HEADERCORRUPT);
      continue;
    }
    const uint32_t end = uint32_t{d.Offset()} + 1 + d.PhysicalSize();
    if (d.Offset() < kRecordHeaderSize || end > 0xFFFF) c.RaiseError(TARN_HEADERCORRUPT);
    record_size = std::max(record_size, end);
    if (computed) {
      const uint32_t length = reply.ReadU32();
      const std::string_view tree = reply.ReadView(reply.BytesLeft());
      if (tree.size() != length) c.RaiseError(TARN_HEADERCORRUPT);
      trees.emplace_back(i + 1, std::vector<uint8_t>(tree.begin(), tree.end()));
    }
  }
  // The result's columns are what the cursor shows; its records stay the
  // table's.
  c.shown_ = std::move(fields);
  c.record_size_ = static_cast<uint16_t>(record_size);
  c.cur_rec_.assign(c.record_size_, 0);
  c.copy_state_ = {};
  c.computed_evaluator_ = nullptr;  // the trees are read anew above this layer
  ComputedTrees = std::move(trees);
}

void TRemoteCursor::Resync() {
  Call(
      REQUEST_REFRESH, [&](TRemoteMessage& m) { WritePosition(m); },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
}

}  // namespace tarn
