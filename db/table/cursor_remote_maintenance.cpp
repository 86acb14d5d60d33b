// TRemoteCursor: the table maintenance of a remote cursor: the data header of
// a closed table, restructuring, verify and repair, upgrade, optimize, the
// deletion of every index, the full-text parameters, delimited text import
// and export and table streams.  The guards run here as for a local table
// before the request goes out; the work itself is the server's, which reports
// through the cursor's handlers as callbacks of the call.
#include <cstring>

#include "db/engine/text/byte_sets.h"
#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/engine/remote/remote_client.h"
#include "db/table/cursor_remote.h"
#include "db/table/field_layout.h"

namespace tarn {

namespace {

// Servers from this version on read the mode and the error-handler flag of a
// stream request.
constexpr uint64_t kStreamModeVersion = 41700;

// Optimize, import and export replies end with the number of records the
// server copied, appended or wrote; a server that leaves it out leaves 0.
int32_t ReadRecordCountAfter(TRemoteMessage& reply) { return reply.AtEnd() ? 0 : reply.ReadI32(); }

// The full-text parameters as a request carries them: the stop-word count
// (-1: none sent, the table's are kept), the words, then both character sets
// as the texts of their members.
void WriteTextIndexParams(TRemoteMessage& m, const std::optional<std::vector<std::string>>& words,
                          const TCharSet& space, const TCharSet& include) {
  m.WriteI32(words ? static_cast<int32_t>(words->size()) : -1);
  if (words)
    for (const std::string& w : *words) m.WriteText(std::string_view(w).substr(0, 255));
  m.WriteText(ByteSetToString(space));
  m.WriteText(ByteSetToString(include));
}

}  // namespace

// The cursor's progress handler for the length of one call.
class TRemoteCursor::TProgressScope {
 public:
  TProgressScope(TRemoteCursor& cursor, const std::function<void(int)>& handler)
      : cursor_(cursor), saved_(std::move(cursor.progress_)) {
    cursor_.progress_ = handler;
  }
  ~TProgressScope() { cursor_.progress_ = std::move(saved_); }
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  TRemoteCursor& cursor_;
  TProgressHandler saved_;
};

std::string TRemoteCursor::GetDataHeader(uint8_t* header) {
  if (IsOpen()) {
    table_->GetDataHeader(header);
    return MatchTablePassword(header);
  }
  std::string password;
  Call(
      REQUEST_GETDATAHEADER,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteText(table_name_);
      },
      [&](TRemoteMessage& r) {
        r.ReadExact(header, 512);
        password = r.ReadText(255);
      });
  return password;
}

void TRemoteCursor::AlterTable(const TAlterTableRequest& request) {
  TRemoteCursor& c = *this;
  c.CommitBeforeStructureChange();
  c.RequireExclusive();
  c.RequireWritable();
  c.RequireClosed();
  const int secondary = request.SecondaryIndexCount;
  if (secondary < 0 || secondary > kTextIndexSlot - 1 || request.Indexes.size() < kIndexSlotCount ||
      request.Fields.size() > static_cast<std::size_t>(kMaxFieldCount))
    c.RaiseError(TARN_INTERNALLIMIT);
  Call(REQUEST_ALTERTABLE, [&](TRemoteMessage& m) {
    m.WriteI32(server_handle_);
    m.WriteText(c.table_name_);
    m.WriteI32(request.LocaleID);
    m.WriteU16(request.UserMajorVersion);
    m.WriteU16(request.UserMinorVersion);
    m.WriteBool(request.Encrypted);
    m.WriteText(request.Password);
    m.WriteText(request.Description);
    m.WriteI32(request.IndexPageSize);
    m.WriteI32(request.BlobBlockSize);
    m.WriteI32(request.LastAutoInc);
    WriteTextIndexParams(m, request.StopWords, request.SpaceChars, request.IncludeChars);
    m.WriteBool(request.NoBackup);
    m.WriteBool(c.progress_ != nullptr);
    m.WriteBool(c.data_lost_ != nullptr);
    m.WriteU16(static_cast<uint16_t>(request.Fields.size()));
    for (const TFieldDescriptor& f : request.Fields) m.WriteValue(f.Data.data(), f.Data.size());
    m.WriteU8(static_cast<uint8_t>(secondary));
    for (int i = 0; i <= secondary; ++i)
      m.WriteValue(request.Indexes[static_cast<std::size_t>(i)].Data.data(), TIndexDescriptor::kSize);
    m.WriteValue(request.Indexes[kTextIndexSlot].Data.data(), TIndexDescriptor::kSize);
  });
}

bool TRemoteCursor::RepairTable(const TRepairOptions& options) {
  TRemoteCursor& c = *this;
  c.CommitBeforeStructureChange();
  c.RequireClosed();
  c.RequireExclusive();
  if (!options.VerifyOnly) c.RequireWritable();
  bool sound = false;
  Call(
      REQUEST_REPAIRTABLE,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteText(c.table_name_);
        m.WriteBool(options.VerifyOnly);
        m.WriteBool(options.RestampBlobRevisions);
        m.WriteBool(c.stepped_progress_ != nullptr);
        m.WriteBool(c.log_handler_ != nullptr);
        m.WriteBool(options.ForceIndexRebuild);
      },
      [&](TRemoteMessage& r) { sound = r.ReadBool(); });
  return sound;
}

void TRemoteCursor::UpgradeTable() {
  TRemoteCursor& c = *this;
  c.CommitBeforeStructureChange();
  c.RequireClosed();
  c.RequireExclusive();
  c.RequireWritable();
  Call(REQUEST_UPGRADETABLE, [&](TRemoteMessage& m) {
    m.WriteI32(server_handle_);
    m.WriteText(c.table_name_);
    m.WriteBool(c.stepped_progress_ != nullptr);
    m.WriteBool(c.log_handler_ != nullptr);
  });
}

int32_t TRemoteCursor::OptimizeTable(std::string_view index_name, bool no_backup) {
  TRemoteCursor& c = *this;
  c.CommitBeforeStructureChange();
  c.RequireClosed();
  c.RequireExclusive();
  c.RequireWritable();
  int32_t copied = 0;
  Call(
      REQUEST_OPTIMIZETABLE,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteText(c.table_name_);
        m.WriteText(index_name);
        m.WriteBool(no_backup);
        m.WriteBool(c.progress_ != nullptr);
      },
      [&](TRemoteMessage& r) { copied = ReadRecordCountAfter(r); });
  return copied;
}

// The client's definitions follow: only the default primary index is left.
void TRemoteCursor::DeleteAllIndexes() {
  TRemoteCursor& c = *this;
  c.CommitBeforeStructureChange();
  c.RequireExclusive();
  c.RequireWritable();
  Call(
      REQUEST_DELETEALLINDEXES, [&](TRemoteMessage& m) { WritePosition(m); },
      [&](TRemoteMessage& r) {
        c.range_active_ = false;
        for (int n = c.table_->GetIndexCount(); n >= 1; --n) c.table_->DeleteIndexDef(n, true);
        c.table_->SetIndexDef(0, MakeDefaultPrimaryIndex());
        c.idx_.Number = kNoIndexYet;
        c.SetActiveIndex(0);
        ReceiveCursorState(r);
      });
}

const TTextIndexParams& TRemoteCursor::LoadTextIndexParams(TTextIndexParamState& kept) {
  if (kept.Loaded()) return kept.Params();
  TTextIndexParams params;
  Call(
      REQUEST_TEXTINDEXPARAMS, [&](TRemoteMessage& m) { m.WriteI32(server_handle_); },
      [&](TRemoteMessage& r) {
        const int32_t count = r.ReadI32();
        // Every word is a value of its own: a count the reply cannot hold is broken.
        if (count < 0 || static_cast<std::size_t>(count) > r.BytesLeft() / 4)
          RaiseEngineError(TARN_UNCOMPRESS);
        params.StopWords.reserve(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i) params.StopWords.push_back(r.ReadText(255));
        params.Space = StringToByteSet(r.ReadText(255));
        params.Include = StringToByteSet(r.ReadText(255));
      });
  return kept.Adopt(std::move(params));
}

namespace {

void WriteTextTransfer(TRemoteMessage& m, const TRemoteCursor::TTextTransfer& t, bool progress) {
  m.WriteText(t.FileName);
  m.WriteU8(static_cast<uint8_t>(t.Delimiter));
  const std::size_t count = t.Fields ? t.Fields->size() : 0;
  m.WriteU16(static_cast<uint16_t>(count));
  for (std::size_t i = 0; i < count; ++i) m.WriteValue((*t.Fields)[i].Data.data(), TFieldDescriptor::kSize);
  m.WriteText(t.DateFormat);
  m.WriteText(t.TimeFormat);
  m.WriteU8(static_cast<uint8_t>(t.DecimalSeparator));
  m.WriteBool(t.Header);
  m.WriteBool(progress);
}

}  // namespace

int32_t TRemoteCursor::TransferText(uint16_t code, const TTextTransfer& transfer) {
  TProgressScope progress(*this, transfer.OnProgress);
  int32_t records = 0;
  Call(
      code,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        WriteTextTransfer(m, transfer, progress_ != nullptr);
      },
      [&](TRemoteMessage& r) {
        ReceiveCursorState(r);
        records = ReadRecordCountAfter(r);
      });
  return records;
}

int32_t TRemoteCursor::ImportTable(const TTextTransfer& transfer) {
  return TransferText(REQUEST_IMPORTTABLE, transfer);
}

int32_t TRemoteCursor::ExportTable(const TTextTransfer& transfer) {
  return TransferText(REQUEST_EXPORTTABLE, transfer);
}

std::vector<uint8_t> TRemoteCursor::SaveToStream(uint8_t mode, const std::function<void(int)>& on_progress) {
  TProgressScope progress(*this, on_progress);
  std::vector<uint8_t> stream;
  Call(
      REQUEST_SAVETOSTREAM,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        if (client_.ServerVersion() >= kStreamModeVersion) m.WriteU8(mode);
        m.WriteBool(progress_ != nullptr);
      },
      [&](TRemoteMessage& r) {
        const uint32_t size = r.ReadU32();
        // The stream is one value of the reply: a size it cannot hold is broken.
        if (size > r.BytesLeft()) RaiseEngineError(TARN_UNCOMPRESS);
        stream.resize(size);
        r.ReadExact(stream.data(), size);
        ReceiveCursorState(r);
      });
  return stream;
}

void TRemoteCursor::LoadFromStream(const uint8_t* data, std::size_t size, uint8_t mode,
                                   const TCachedUpdateErrorHandler& on_error,
                                   const std::function<void(int percent)>& on_progress, const TLocalWork<void>&) {
  struct TErrorScope {
    TRemoteCursor& cursor;
    TCachedUpdateErrorHandler saved;
    ~TErrorScope() { cursor.OnCachedUpdateError = std::move(saved); }
  } scope{*this, OnCachedUpdateError};
  if (on_error) OnCachedUpdateError = on_error;
  LoadFromStream(data, size, mode, on_error != nullptr, on_progress);
}

void TRemoteCursor::LoadFromStream(const uint8_t* data, std::size_t size, uint8_t mode, bool error_handler,
                                   const std::function<void(int)>& on_progress) {
  TProgressScope progress(*this, on_progress);
  Call(
      REQUEST_LOADFROMSTREAM,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        m.WriteU32(static_cast<uint32_t>(size));
        m.WriteValue(data, size);
        const bool modes = client_.ServerVersion() >= kStreamModeVersion;
        if (modes) m.WriteU8(mode);
        m.WriteBool(progress_ != nullptr);
        if (modes) m.WriteBool(error_handler);
      },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
}

}  // namespace tarn
