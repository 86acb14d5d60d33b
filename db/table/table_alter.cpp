// TDataCursor::AlterTable: restructuring of a table.
//
// The new definitions are checked as a create checks them, then compared with
// the table's (table_alter_work.h) to find how much work the change needs.
// When only names, descriptions, user versions, the description or the last
// autoinc value change, the definitions and settings are overwritten in place
// and no record is touched.  When the records keep their form but indexes or
// the full-text parameters change, only the indexes are rebuilt in the index
// file, with a backup of it to fall back on (table_alter_indexes.cpp), and the
// rest is written in place.  Any other change rebuilds the table: a new table
// is made under a temporary name, every live record is carried over (fields
// matched by number, values converted to their new form, BLOBs copied), and
// the new files replace the old ones through the whole-file exchange, the old
// ones kept under the backup names unless no backup is wanted.  Until the
// exchange the old files are untouched, and the temporary table is deleted
// whatever ends the copy.
//
// The temporary table and the index backup are made in the work database
// (work_database.h): the session's private directory unless temporary tables
// belong in the table's database.  A new table made elsewhere moves into the
// table's folder before the exchange (copied when the folders lie on
// different filesystems), so that the exchange stays within one folder.
//
// A value or record that cannot be carried over is a data-loss question to
// the cursor's handler.  Without a handler a dropped field is carried over as
// asked, while a key violation, a failed validity check, a failed conversion
// or any other failure of a record ends the alter with its error.
#include "db/table/table_alter.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/engine_error_exception.h"
#include "db/engine/file_exchange.h"
#include "db/engine/file_name_routines.h"
#include "db/engine/table_move.h"
#include "db/table/bulk_append.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_remote.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"
#include "db/table/record_run_reader.h"
#include "db/table/rounded_progress.h"
#include "db/table/table_alter_work.h"
#include "db/table/table_copy.h"
#include "db/table/work_database.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {
namespace {

namespace T = TEngineDataType;

int32_t RoundUpTo8(int32_t n) { return n <= 0 ? n : (n + 7) / 8 * 8; }

// Whether the keys of index d can be taken from a record before its append:
// not unique (repeats raise no question) and no key field that the append
// fills in (an autoinc value) or a read computes.
bool KeysKnownBeforeAppend(const TIndexDescriptor& d, const std::vector<TFieldDescriptor>& fields) {
  if (d.Unique()) return false;
  for (int k = 1; k <= kMaxIndexFields && d.FieldNumber(k) != 0; ++k) {
    const int n = d.FieldNumber(k);
    if (n < 1 || n > static_cast<int>(fields.size())) return false;
    const TFieldDescriptor& f = fields[static_cast<std::size_t>(n - 1)];
    if (f.DataType() == T::Integer && f.SubType() == T::SubTypeAutoInc) return false;
    if (f.GetByte(TFieldDescriptor::kComputedOffset) != 0) return false;
  }
  return true;
}

bool EmptySet(const TCharSet& set) {
  return std::all_of(std::begin(set.Bits), std::end(set.Bits), [](uint8_t b) { return b == 0; });
}

// The stop words given, sorted, each once.
std::vector<std::string> SortedStopWords(std::vector<std::string> words) {
  auto less = [](const std::string& a, const std::string& b) { return rtl::AnsiCompareText(a, b) < 0; };
  std::stable_sort(words.begin(), words.end(), less);
  words.erase(std::unique(words.begin(), words.end(),
                          [](const std::string& a, const std::string& b) { return rtl::SameText(a, b); }),
              words.end());
  return words;
}

// A password the new table needs, lent to the session while the alter runs.
class TLentPassword {
 public:
  TLentPassword(TDataSession* session, const std::string& password) : session_(session), password_(password) {
    lent_ = !password.empty() && !session->HasPassword(password);
    if (lent_) session->AddPassword(password);
  }
  ~TLentPassword() {
    if (!lent_) return;
    try {
      session_->RemovePassword(password_);
    } catch (...) {
    }
  }
  TLentPassword(const TLentPassword&) = delete;
  TLentPassword& operator=(const TLentPassword&) = delete;

 private:
  TDataSession* session_;
  std::string password_;
  bool lent_ = false;
};

// The data-loss questions of one alter: once the handler has set stop-asking
// its last answer stands for every later question.
class TLossQuestions {
 public:
  explicit TLossQuestions(const TDataCursor::TDataLostHandler& handler) : handler_(handler) {}
  bool HasHandler() const { return static_cast<bool>(handler_); }
  bool Ask(TDataLossCause cause, const std::string& context) {
    if (!stop_asking_) {
      go_on_ = true;
      handler_(cause, context, stop_asking_, go_on_);
    }
    return go_on_;
  }

 private:
  const TDataCursor::TDataLostHandler& handler_;
  bool stop_asking_ = false;
  bool go_on_ = true;
};

TDataLossCause CauseOf(TEngineErrorCode code) {
  if (code == TARN_KEYVIOL) return dlKeyViolation;
  if (code == TARN_MINVALERR || code == TARN_MAXVALERR || code == TARN_REQDERR) return dlValidityCheckFail;
  return dlUnknown;
}

}  // namespace

void TDataCursor::AlterTable(const TAlterTableRequest& request) {
  if (remote_) return remote_->AlterTable(request);
  CommitBeforeStructureChange();
  RequireExclusive();
  RequireWritable();
  RequireClosed();

  // The new definitions, checked as a create checks them; key field numbers
  // must name a new field or a system field.
  TTableCreateOptions options;
  options.LocaleID = request.LocaleID;
  options.Encrypted = request.Encrypted;
  options.Password = request.Encrypted ? request.Password : std::string();
  options.IndexPageSize = RoundUpTo8(request.IndexPageSize);
  options.BlobBlockSize = RoundUpTo8(request.BlobBlockSize);
  options.Description = request.Description;
  options.UserMajorVersion = request.UserMajorVersion;
  options.UserMinorVersion = request.UserMinorVersion;
  options.Overwrite = true;
  options.Atomic = false;  // the new files move in by the exchange that follows
  std::vector<TFieldDescriptor> fields = request.Fields;
  std::vector<TIndexDescriptor> indexes = request.Indexes;
  indexes.resize(kIndexSlotCount);
  const int secondary = request.SecondaryIndexCount;
  auto check_key_fields = [&](const TIndexDescriptor& d) {
    for (int k = 1; k <= kMaxIndexFields && d.FieldNumber(k) != 0; ++k) {
      const int16_t n = d.FieldNumber(k);
      if (n > 0 && FieldByNumber(fields, n) == nullptr) RaiseError(TARN_OUTOFRANGE, std::to_string(n));
    }
  };
  for (int slot = 0; slot <= secondary && slot < kTextIndexSlot; ++slot)
    check_key_fields(indexes[static_cast<std::size_t>(slot)]);
  check_key_fields(indexes[kTextIndexSlot]);
  ValidateTableDefinition(options, fields, secondary, indexes);

  OpenCursor();
  struct TCloseAtEnd {
    TDataCursor* cursor;
    ~TCloseAtEnd() {
      try {
        cursor->CloseCursor();
      } catch (...) {
      }
    }
  } close_at_end{this};
  SetActiveIndex(kPhysicalOrder);
  TDataTable& table = *table_;
  options.LastAutoInc = request.LastAutoInc == -1 ? table.GetLastAutoInc() : request.LastAutoInc;

  std::vector<TFieldDescriptor> old_fields;
  for (int i = 1; i <= GetFieldCount(); ++i) old_fields.push_back(GetFieldDef(i));

  auto source_blobs = std::make_unique<TCursorBlobs>(*this);
  const TTextIndexParams old_params = source_blobs->LoadTextIndexParams();
  TTextIndexParams params = old_params;
  if (request.StopWords) params.StopWords = SortedStopWords(*request.StopWords);
  if (!EmptySet(request.SpaceChars)) params.Space = request.SpaceChars;
  if (!EmptySet(request.IncludeChars)) params.Include = request.IncludeChars;

  // How much work the change needs.
  TAlterShape current;
  current.Encrypted = table.IsEncrypted();
  current.Password = current.Encrypted ? table.GetPassword().Password : std::string();
  current.IndexPageSize = table.GetIndexPageSize();
  current.BlobBlockSize = table.GetBlobBlockSize();
  current.LocaleID = table.GetLocaleID();
  current.Fields = old_fields;
  current.SecondaryIndexCount = table.GetIndexCount();
  current.Indexes.resize(kIndexSlotCount);
  for (int slot = 0; slot <= current.SecondaryIndexCount; ++slot)
    current.Indexes[static_cast<std::size_t>(slot)] = table.GetIndexDef(slot);
  current.Indexes[kTextIndexSlot] = table.GetIndexDef(kTextIndexSlot);
  current.TextParams = old_params;
  TAlterShape wanted;
  wanted.Encrypted = options.Encrypted;
  wanted.Password = options.Password;
  wanted.IndexPageSize = options.IndexPageSize;
  wanted.BlobBlockSize = options.BlobBlockSize;
  wanted.LocaleID = options.LocaleID;
  wanted.Fields = fields;
  wanted.SecondaryIndexCount = secondary;
  wanted.Indexes = indexes;
  wanted.TextParams = params;
  const TAlterWork work = DecideAlterWork(current, wanted);
  // Where the temporary table or the index backup is made.
  std::optional<TWorkDatabase> work_database;
  if (work != TAlterWork::InPlace) work_database.emplace(*GetSession(), *database_);

  if (work == TAlterWork::IndexRebuild) {
    TIndexRebuildPlan plan;
    plan.SecondaryIndexCount = secondary;
    plan.Indexes = indexes;
    plan.Marked = IndexesToRebuild(current, wanted);
    plan.TextParams = params;
    plan.NoBackup = request.NoBackup;
    plan.BackupDatabase = &work_database->Get();
    TLossQuestions questions(data_lost_);
    std::function<bool(const std::string&)> ask;
    if (questions.HasHandler())
      ask = [&questions](const std::string& index_name) { return questions.Ask(dlKeyViolation, index_name); };
    if (!RebuildAlteredIndexes(plan, *source_blobs, ask)) {
      source_blobs->Close();
      return;
    }
  }
  if (work != TAlterWork::FullRebuild) {
    // Names, descriptions, versions and the last autoinc value: in place.
    for (std::size_t i = 0; i < fields.size(); ++i)
      table.SetFieldDefAttributes(static_cast<int>(i + 1), fields[i]);
    for (int slot = 0; slot <= secondary; ++slot)
      table.UpdateIndexDefFields(slot, indexes[static_cast<std::size_t>(slot)]);
    uint8_t check[16] = {};
    if (options.Encrypted) table.SetCreatePassword(table.GetPassword().Password, check);
    table.SetTableParams(options.LocaleID, options.UserMajorVersion, options.LastAutoInc, options.BlobBlockSize,
                         options.IndexPageSize, options.Description, options.Encrypted ? check : nullptr,
                         options.Encrypted, options.UserMinorVersion);
    table.MarkHeadersChanged({true, true, false});
    FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, false}});
    source_blobs->Close();
    return;
  }

  // The new table numbers its fields by position; index key fields follow.
  std::map<int16_t, int> position_of;  // request field number -> new position
  for (std::size_t j = 0; j < fields.size(); ++j) position_of[fields[j].FieldNo()] = static_cast<int>(j + 1);
  std::vector<int> target_of(old_fields.size() + 1, 0);  // old position -> new position
  for (std::size_t i = 0; i < old_fields.size(); ++i) {
    const auto it = position_of.find(old_fields[i].FieldNo());
    if (it != position_of.end()) target_of[i + 1] = it->second;
  }
  std::vector<TFieldDescriptor> new_fields = fields;
  for (std::size_t j = 0; j < new_fields.size(); ++j) new_fields[j].SetFieldNo(static_cast<int16_t>(j + 1));
  std::vector<TIndexDescriptor> new_indexes = indexes;
  auto renumber = [&](TIndexDescriptor& d) {
    for (int k = 1; k <= kMaxIndexFields && d.FieldNumber(k) != 0; ++k)
      if (d.FieldNumber(k) > 0) d.SetFieldNumber(k, static_cast<int16_t>(position_of.at(d.FieldNumber(k))));
  };
  for (int slot = 0; slot <= secondary; ++slot) renumber(new_indexes[static_cast<std::size_t>(slot)]);
  renumber(new_indexes[kTextIndexSlot]);

  TLentPassword lent(GetSession(), options.Encrypted ? options.Password : std::string());
  TDataDirectory& work_db = work_database->Get();
  const std::string temp_name =
      ExtractBareFileName(work_db.MakeTempTableName(), GetEngine().Settings.TableDataExtension);
  std::string incoming;  // the new table's name once in the table's own folder
  bool completed = true;
  try {
    {
      TDataCursor target(&work_db);
      target.SetTableName(temp_name);
      target.SetDisplayName(GetTableDisplayName());
      target.Exclusive = true;
      // The secondary indexes are built after the copy, each from its keys
      // in key order (much faster than keeping them up to date record by
      // record); the primary index follows the appends.
      std::vector<TIndexDescriptor> create_indexes(kIndexSlotCount);
      create_indexes[0] = new_indexes[0];
      create_indexes[kTextIndexSlot] = new_indexes[kTextIndexSlot];
      target.CreateTable(options, new_fields, 0, create_indexes);
      target.KeepRecordIDs = true;
      target.NoTriggers = true;
      // Without a data-loss handler any failed record ends the alter and the
      // new table is deleted, and nothing reads it after a crash (a stray
      // temporary table): its writes and flushes then keep no undo or
      // rollback journal.  With a handler a failed append is undone and the
      // copy goes on.  The exchange syncs the files before they move in.
      target.PrivateTable = !TLossQuestions(data_lost_).HasHandler();
      target.OpenCursor();
      TCursorBlobs target_blobs(target);
      target.SetRecordWriteHooks(&target_blobs);
      struct TUnhook {
        TDataCursor* cursor;
        ~TUnhook() { cursor->SetRecordWriteHooks(nullptr); }
      } unhook{&target};
      target_blobs.SetTextIndexParams(params);
      target.SetActiveIndex(kPhysicalOrder);

      TLossQuestions questions(data_lost_);
      TRoundedProgress progress(progress_, GetProgressStepPercent());
      std::vector<uint8_t> from(record_size_), to(target.GetRecordSize()), bytes;
      std::size_t widest = 64;
      for (const TFieldDescriptor& f : old_fields) widest = std::max<std::size_t>(widest, f.PhysicalSize());
      for (const TFieldDescriptor& f : new_fields) widest = std::max<std::size_t>(widest, f.PhysicalSize());
      std::vector<uint8_t> value(widest + 2);
      TOpenBlobs& in = source_blobs->Blobs();
      TOpenBlobs& out = target_blobs.Blobs();
      // The keys of a secondary index are gathered from the records as they
      // are appended, so its build reads nothing back.  An index whose
      // repeated keys are a question (unique), or with a key the append
      // fills in or a read computes, is built from the table afterwards.
      std::vector<TSortedKeys> gathered(static_cast<std::size_t>(secondary) + 1);
      std::vector<bool> gathers(static_cast<std::size_t>(secondary) + 1, false);
      {
        const auto live = static_cast<std::size_t>(std::max(table.GetRecordCount(), 0));
        for (int slot = 1; slot <= secondary; ++slot) {
          const TIndexDescriptor& d = new_indexes[static_cast<std::size_t>(slot)];
          if (!KeysKnownBeforeAppend(d, new_fields)) continue;
          const auto at = static_cast<std::size_t>(slot);
          gathers[at] = true;
          gathered[at].Keys.reserve(live * d.KeyLength());
          gathered[at].Numbers.reserve(live);
        }
      }
      constexpr std::size_t kGatherBatch = 1024;
      const std::size_t target_size = to.size();
      std::vector<uint8_t> batch;
      std::vector<int32_t> batch_numbers;
      if (std::find(gathers.begin(), gathers.end(), true) != gathers.end()) {
        batch.resize(kGatherBatch * target_size);
        batch_numbers.reserve(kGatherBatch);
      }
      auto gather_batch = [&] {
        if (batch_numbers.empty()) return;
        for (int slot = 1; slot <= secondary; ++slot)
          if (gathers[static_cast<std::size_t>(slot)])
            target.GatherKeys(new_indexes[static_cast<std::size_t>(slot)], batch.data(), batch_numbers.data(),
                              batch_numbers.size(), gathered[static_cast<std::size_t>(slot)]);
        batch_numbers.clear();
      };
      // Without a handler (any failed record ends the alter) and with no BLOB
      // or text index to keep, the records go straight to the new data file
      // in runs and the primary index is built from its sorted keys.
      std::optional<TBulkAppend> bulk;
      if (!questions.HasHandler() && TBulkAppend::Usable(target)) {
        bulk.emplace(target);
        bulk->Reserve(static_cast<std::size_t>(std::max(table.GetRecordCount(), 0)));
      }
      TReadScope scope(this);
      const int32_t physical = GetPhysicalRecordCount();
      // Each record is read once, in order (in runs from the file when it can).
      TRecordRunReader records(*this);
      for (int32_t n = 1; n <= physical && completed; ++n) {
        std::memcpy(from.data(), records.Record(n), record_size_);
        if (from[kRecordStatusOffset] == kRecordDeleted) {
          progress.Report(n, physical);
          continue;
        }
        target.InitNewRecord(to.data());
        bool keep = true;
        for (std::size_t i = 1; i <= old_fields.size() && keep; ++i) {
          const TFieldDescriptor& a = old_fields[i - 1];
          const int j = target_of[i];
          if (j == 0) {
            if (questions.HasHandler() && !questions.Ask(dlFieldDeletion, a.Name())) keep = completed = false;
            continue;
          }
          const TFieldDescriptor& b = new_fields[static_cast<std::size_t>(j - 1)];
          if (from[a.Offset()] == 0) {
            target.SetFieldValue(j, to.data(), nullptr);
            continue;
          }
          bool converted = true;
          if (a.DataType() == T::Blob) {
            if (b.DataType() == T::Blob)
              CopyBlobValue(in, static_cast<uint16_t>(i), from.data(), out, static_cast<uint16_t>(j), to.data(),
                            bytes);
            else
              converted = false;
          } else {
            std::fill(value.begin(), value.end(), 0);
            GetFieldValue(static_cast<int>(i), from.data(), value.data());
            const bool same_form = a.DataType() == b.DataType() && a.PhysicalSize() == b.PhysicalSize() &&
                                   a.PhysicalDecimals() == b.PhysicalDecimals();
            if (!same_form) {
              converted = b.DataType() != T::Blob && converter_ != nullptr &&
                          converter_->Convert(a, b, value.data());
            }
            if (converted) target.SetFieldValue(j, to.data(), value.data());
          }
          if (converted) continue;
          target.SetFieldValue(j, to.data(), nullptr);
          if (!questions.HasHandler()) RaiseError(TARN_INVALIDFLDTYPE, a.Name());
          if (!questions.Ask(dlFieldConversion, a.Name())) keep = completed = false;
        }
        if (keep) {
          std::memcpy(&to[kRecordIDOffset], &from[kRecordIDOffset], 4);
          try {
            int32_t slot = 0;
            if (bulk) {
              slot = bulk->Append(to.data());
            } else {
              target.AppendRecord(to.data(), {.PositionOnNew = false, .NoAutoInc = false, .NoUniqueCheck = false,
                                              .ComputeHash = true});
              // The append left the new record's slot number in the link.
              slot = GetLE32s(&to[kRecordLinkOffset]);
            }
            if (!batch.empty()) {
              std::memcpy(batch.data() + batch_numbers.size() * target_size, to.data(), target_size);
              batch_numbers.push_back(slot);
              if (batch_numbers.size() == kGatherBatch) gather_batch();
            }
          } catch (const ETarnEngineError& e) {
            if (!questions.HasHandler()) throw;
            const TDataLossCause cause = CauseOf(e.ErrorCode());
            const std::string context = cause == dlKeyViolation      ? e.IndexName()
                                        : cause == dlValidityCheckFail ? e.FieldName()
                                                                       : std::string();
            if (!questions.Ask(cause, context)) completed = false;
          }
        }
        out.FreeAllBlobs(true);
        in.FreeAllBlobs(true);
        progress.Report(n, physical);
      }
      if (bulk && completed) bulk->Finish();
      // The appended records leave the cache dirty; written out first, its
      // buffers can be reused while the index builds read the records back.
      if (completed && secondary > 0)
        target.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
      if (completed) gather_batch();
      batch = {};
      for (int slot = 1; slot <= secondary && completed; ++slot) {
        const TIndexDescriptor& d = new_indexes[static_cast<std::size_t>(slot)];
        if (gathers[static_cast<std::size_t>(slot)]) {
          target.BuildIndexFromKeys(d, false, gathered[static_cast<std::size_t>(slot)]);
          gathered[static_cast<std::size_t>(slot)] = {};
          continue;
        }
        // A repeated key of a unique index is the same question as at an
        // append: the later record goes when the handler lets the work go on.
        const std::string index_name = d.Name();
        std::function<bool(int32_t)> ask;
        if (questions.HasHandler()) ask = [&](int32_t) { return questions.Ask(dlKeyViolation, index_name); };
        completed = target.BuildSecondaryIndex(d, ask);
      }
      if (completed) {
        if (target.Table()->GetLastAutoInc() < options.LastAutoInc)
          target.Table()->SetLastAutoInc(options.LastAutoInc);
        target.Table()->SetLastRecordID(table.GetLastRecordID());
      }
      target_blobs.Close();
      if (completed) target.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
      target.CloseCursor();
      progress.Finish();
    }
    source_blobs->Close();
    source_blobs.reset();
    CloseCursor();
    if (completed) {
      // The exchange works within one folder: a new table made elsewhere
      // moves beside the old one first (copied when the folders lie on
      // different filesystems), so the exchange keeps its crash safety.
      if (work_database->IsTableDatabase()) {
        incoming = temp_name;
      } else {
        incoming = ExtractBareFileName(database_->MakeTempTableName(), GetEngine().Settings.TableDataExtension);
        MoveTableFiles(work_db, temp_name, *database_, incoming);
      }
      const bool keep_backups = !request.NoBackup && !database_->IsMemoryDatabase();
      ExchangeTableFiles(*database_, incoming, table_name_, TTableBackupNames::Backup, keep_backups);
    }
  } catch (...) {
    source_blobs.reset();
    try {
      CloseCursor();
    } catch (...) {
    }
    try {
      work_db.DeleteTable(temp_name);
    } catch (...) {
    }
    if (!incoming.empty() && !work_database->IsTableDatabase()) {
      try {
        database_->DeleteTable(incoming);
      } catch (...) {
      }
    }
    throw;
  }
  if (!completed) work_db.DeleteTable(temp_name);
}

}  // namespace tarn
