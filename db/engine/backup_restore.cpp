// Backup of chosen tables into one file, backup information and restore.
//
// Backup file: the engine signature digest (16), the format 42500 (int64), the
// backup time (a day-count double, local time), the description and the table
// names (short strings after an int32 count); then per table the data file
// name, the BLOB field count (int32), the data size (int64), the data file as a
// stored copy (file_copy.h), the index file name, size and copy, and the BLOB
// file's when the count is above 0.  The size recorded before each copy is the
// file's physical size, so a restore reads exactly what the backup stored.
// Restore writes only file names without a directory: a stored name with a path
// separator, or a restored table's file named other than the table with its
// file's extension, makes the backup invalid (12036).  It writes every
// requested file under a temporary name, checks each to hold its recorded size
// and each table to open whole from them, and only then moves them over the
// live files; a failed restore leaves the directory as it was.
#include <algorithm>
#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/engine_file.h"
#include "db/engine/file_exchange.h"
#include "db/engine/text/file_name_routines.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/core/safe_object.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/storage_errors.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

constexpr int64_t kBackupFormat = 42500;

// The current local date and time in the process's format settings.

void WriteRaw(TEngineFile& f, const void* data, int32_t n) { f.WriteBytes(data, n); }

void WriteInt32(TEngineFile& f, int32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  WriteRaw(f, b, 4);
}

void WriteInt64(TEngineFile& f, int64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  WriteRaw(f, b, 8);
}

void WriteShort(TEngineFile& f, const std::string& s) {
  std::string cut = s.substr(0, 255);
  uint8_t n = static_cast<uint8_t>(cut.size());
  WriteRaw(f, &n, 1);
  if (n) WriteRaw(f, cut.data(), n);
}

int32_t ReadInt32(TEngineFile& f) {
  uint8_t b[4];
  f.ReadBytes(b, 4);
  return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

int64_t ReadInt64(TEngineFile& f) {
  uint8_t b[8];
  f.ReadBytes(b, 8);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return static_cast<int64_t>(v);
}

std::string ReadShort(TEngineFile& f) {
  uint8_t n = 0;
  f.ReadBytes(&n, 1);
  std::string s(n, '\0');
  if (n) f.ReadBytes(s.data(), n);
  return s;
}

bool AcceptedSignature(const uint8_t* digest) {
  static const TDigest legacy = DigestString(kSafeObjectSignature);
  return SameDigest(digest, GetEngine().EngineSignatureDigest().data()) ||
         SameDigest(digest, legacy.data());
}

// A stored file name must name a file of the database directory itself.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

std::string ErrorText(const std::exception& e) { return e.what(); }

struct TProgressRelay {
  TDataDirectory* database;
  static void Report(void* data, const std::string& file_name, int percent) {
    static_cast<TProgressRelay*>(data)->database->DoProgress(file_name, percent);
  }
};

// The files of a restore: each is written under a temporary name first and
// checked to hold its recorded size; the files of one table share a temporary
// table name, under which CheckTable opens them as a table is opened.  MoveIn
// then exchanges them for the live files (file_exchange.h).  A failure at any
// point, or Discard, leaves the directory as it was.
class TRestoreStaging {
 public:
  explicit TRestoreStaging(TDataDirectory* database) : database_(database) {}
  ~TRestoreStaging() { Discard(); }

  // A temporary table name for the next table's files, none of which exists.
  void BeginTable() {
    const TDataEngine& e = GetEngine();
    for (;;) {
      const std::string data = EngineFiles().MakeTempFileName(database_->Directory, e.Settings.TableDataExtension,
                                                              InMemory());
      table_ = BareTableName(data, e.Settings.TableDataExtension);
      if (!EngineFiles().FileExists(database_->Directory + table_ + e.Settings.TableIndexExtension, InMemory()) &&
          !EngineFiles().FileExists(database_->Directory + table_ + e.Settings.TableBlobExtension, InMemory()))
        return;
    }
  }

  // part: 0 data, 1 index, 2 BLOB file.
  void Stage(const std::string& stored, int part, int64_t size, TEngineFile& backup,
             int progress_step, TFileProgressFn progress, void* progress_data,
             const std::string& log_line) {
    const TDataEngine& e = GetEngine();
    const std::string* backup_extensions[] = {&e.Settings.TableDataBackupExtension,
                                              &e.Settings.TableIndexBackupExtension,
                                              &e.Settings.TableBlobBackupExtension};
    const std::string* extensions[] = {&e.Settings.TableDataExtension, &e.Settings.TableIndexExtension,
                                       &e.Settings.TableBlobExtension};
    TStaged staged;
    staged.final_name = database_->Directory + stored;
    staged.backup_name = database_->Directory + RemoveFileExtension(stored) +
                         *backup_extensions[std::min(part, 2)];
    TEngineFile target;
    target.InMemory = InMemory();
    target.Exclusive = true;
    target.FileName = database_->Directory + table_ + *extensions[std::min(part, 2)];
    target.CreateFile();
    staged.temp_name = target.FileName;
    files_.push_back(staged);
    database_->DoLogMessage(log_line);
    // Progress names the live file, not the temporary one.
    TProgressName relay{staged.final_name, progress, progress_data};
    target.CopyFromFile(backup, progress_step, progress ? &TProgressName::Report : nullptr,
                        &relay, size);
    if (target.GetSize() != size) RaiseTableError(TARN_READERR, backup.FileName);
    target.Close();
  }

  // The staged table opens as any table does (its headers and structures
  // checked, its BLOB file there when it has BLOB fields) and has the BLOB
  // fields the backup says; otherwise the backup is invalid.  A table whose
  // password the session does not hold is judged by its header alone.
  void CheckTable(int32_t blob_fields, const std::string& backup_name) {
    TDataTable table(database_);
    table.TableName = table_;
    table.Exclusive = true;
    table.ReadOnly = true;
    try {
      table.Open(true, true);
    } catch (const ETarnEngineError& e) {
      if (e.ErrorCode() != TARN_NOTSUFFTABLERIGHTS) RaiseTableError(TARN_BADSIGNATURE, backup_name);
    }
    const bool whole = table.DataFile->GetBlobFieldCount() == blob_fields;
    if (table.IsOpen) table.Close(true, true);
    if (!whole) RaiseTableError(TARN_BADSIGNATURE, backup_name);
  }

  void MoveIn() {
    TFileExchange exchange(InMemory());
    for (const TStaged& f : files_) exchange.Add(f.temp_name, f.final_name, f.backup_name);
    exchange.Commit(false);
    files_.clear();
  }

  // Deletes the temporary files; never raises.
  void Discard() {
    TFileExchange exchange(InMemory());
    for (const TStaged& f : files_) exchange.Add(f.temp_name, f.final_name, f.backup_name);
    exchange.DeleteNewFiles();
    files_.clear();
  }

 private:
  struct TStaged {
    std::string temp_name, final_name, backup_name;
  };
  struct TProgressName {
    std::string name;
    TFileProgressFn progress;
    void* data;
    static void Report(void* data, const std::string&, int percent) {
      auto* self = static_cast<TProgressName*>(data);
      self->progress(self->data, self->name, percent);
    }
  };
  bool InMemory() const { return database_->IsMemoryDatabase(); }

  TDataDirectory* database_;
  std::vector<TStaged> files_;
  std::string table_;
};

}  // namespace

void TDataDirectory::DoLogMessage(const std::string& message) {
  if (OnLogMessage.Code) OnLogMessage.Code(OnLogMessage.Data, message.substr(0, 255));
}

void TDataDirectory::DoProgress(const std::string& file_name, int percent) {
  if (!OnProgress.Code) return;
  const TDataEngine& e = GetEngine();
  std::string name = file_name;
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string item;
  if (rtl::SameText(extension, e.Settings.TableDataExtension))
    item = stem + " (data)";
  else if (rtl::SameText(extension, e.Settings.TableIndexExtension))
    item = stem + " (indexes)";
  else if (rtl::SameText(extension, e.Settings.TableBlobExtension))
    item = stem + " (BLOBs)";
  else
    return;
  OnProgress.Code(OnProgress.Data, item, static_cast<uint16_t>(percent));
}

bool TDataDirectory::Backup(const std::string& file_name, const std::string& description,
                            bool log_wanted, bool progress_wanted,
                            const std::vector<std::string>& tables, int level) {
  if (IsRemote())
    return Session->Remote()->Backup(*this, file_name, description, log_wanted, progress_wanted,
                                     tables, level);
  const TDataEngine& e = GetEngine();
  const std::string name = GetDisplayName();
  bool result = false;
  TEngineFile backup;
  backup.FileName = file_name;
  backup.Exclusive = true;
  try {
    CommitActiveTransaction();
    DoLogMessage("Backup of database " + name + " started at " + rtl::NowText());
    {
      locks_->TransLockAll();
      rtl::TScopeEnd unlock([this] { locks_->TransUnlockAll(); });
      backup.CreateFile();
      // A backup that fails part way is deleted: a partial file is never read as whole.
      rtl::TScopeFail discard([&backup] {
        const bool created = backup.IsOpen;
        backup.Close();
        if (created) backup.Delete();
      });
      DoLogMessage("Backup file " + file_name + " created");
      WriteRaw(backup, e.EngineSignatureDigest().data(), 16);
      WriteInt64(backup, kBackupFormat);
      double when = rtl::Now();
      WriteRaw(backup, &when, 8);
      WriteShort(backup, description);
      WriteInt32(backup, static_cast<int32_t>(tables.size()));
      for (const std::string& t : tables) WriteShort(backup, BareTableName(t, e.Settings.TableDataExtension));
      TProgressRelay relay{this};
      for (const std::string& requested : tables) {
        const std::string bare = BareTableName(requested, e.Settings.TableDataExtension);
        DoLogMessage("Starting backup of table " + bare);
        {
          TDataTable* table = OpenTable(bare, requested, {.CheckStructures = true});
          rtl::TScopeEnd close([this, table] { CloseTable(table, {}); });
          table->FlushBuffers({});
          struct TPart {
            TTableFile* file;
            const char* label;
          };
          std::vector<TPart> parts = {{table->DataFile.get(), " (data) "},
                                      {table->IndexFile.get(), " (index) "}};
          uint16_t blob_fields = table->GetBlobFieldCount();
          if (blob_fields > 0) parts.push_back({table->BlobFile.get(), " (BLOBs) "});
          for (std::size_t i = 0; i < parts.size(); ++i) {
            TTableFile* file = parts[i].file;
            std::string stored = file->FileName.substr(file->FileName.find_last_of("/\\") + 1);
            int64_t size = file->GetSize();
            WriteShort(backup, stored);
            if (i == 0) WriteInt32(backup, blob_fields);
            WriteInt64(backup, size);
            DoLogMessage("Backing up table " + bare + parts[i].label + std::to_string(size) +
                         " bytes");
            file->CopyIntoFile(backup, level, GetProgressStep(), &TProgressRelay::Report, &relay);
          }
        }
        DoLogMessage("Backup of table " + bare + " completed");
      }
      backup.Close();
    }
    DoLogMessage("Backup of database " + name + " completed at " + rtl::NowText());
    result = true;
  } catch (const std::exception& error) {
    DoLogMessage("Error during backup of database " + name + " - " + ErrorText(error));
  }
  return result;
}

bool TDataDirectory::GetBackupInfo(const std::string& file_name, std::string& description,
                                   std::vector<std::string>& tables, double& backup_time) {
  if (IsRemote())
    return Session->Remote()->GetBackupInfo(*this, file_name, description, tables, backup_time);
  try {
    TEngineFile backup;
    backup.FileName = file_name;
    backup.Exclusive = true;
    backup.Open();
    uint8_t digest[16];
    backup.ReadBytes(digest, 16);
    if (!AcceptedSignature(digest)) RaiseTableError(TARN_BADSIGNATURE, file_name, GetDisplayName());
    ReadInt64(backup);
    backup.ReadBytes(&backup_time, 8);
    description = ReadShort(backup);
    int32_t count = ReadInt32(backup);
    if (count < 0 || count > backup.GetSize())
      RaiseTableError(TARN_BADSIGNATURE, file_name, GetDisplayName());
    tables.clear();
    for (int32_t i = 0; i < count; ++i) tables.push_back(ReadShort(backup));
    backup.Close();
    return true;
  } catch (...) {
    // An unreadable file is no backup: false is this function's answer for that.
    return false;
  }
}

bool TDataDirectory::Restore(const std::string& file_name, const std::vector<std::string>& tables,
                             bool log_wanted, bool progress_wanted) {
  if (IsRemote())
    return Session->Remote()->Restore(*this, file_name, tables, log_wanted, progress_wanted);
  const TDataEngine& e = GetEngine();
  const std::string name = GetDisplayName();
  bool result = false;
  TEngineFile backup;
  backup.FileName = file_name;
  backup.Exclusive = true;
  TRestoreStaging staging(this);
  try {
    CommitActiveTransaction();
    DoLogMessage("Restore of database " + name + " started at " + rtl::NowText());
    {
      locks_->TransLockAll();
      rtl::TScopeEnd trans_unlock([this] { locks_->TransUnlockAll(); });
      rtl::TScopeEnd close([&backup] { backup.Close(); });
      backup.Open();
      DoLogMessage("Backup file " + file_name + " read");
      locks_->WriteLockAll();
      rtl::TScopeEnd write_unlock([this] { locks_->WriteUnlockAll(); });
      auto invalid = [&]() { RaiseTableError(TARN_BADSIGNATURE, file_name, name); };
      uint8_t digest[16];
      backup.ReadBytes(digest, 16);
      if (!AcceptedSignature(digest)) invalid();
      ReadInt64(backup);
      double when;
      backup.ReadBytes(&when, 8);
      ReadShort(backup);
      int32_t count = ReadInt32(backup);
      if (count < 0 || count > backup.GetSize()) invalid();
      for (int32_t i = 0; i < count; ++i) ReadShort(backup);
      TProgressRelay relay{this};
      for (int32_t i = 0; i < count; ++i) {
        std::string data_name = ReadShort(backup);
        if (!IsPlainFileName(data_name)) invalid();
        int32_t blob_fields = ReadInt32(backup);
        int64_t data_size = ReadInt64(backup);
        if (blob_fields < 0 || data_size < 0) invalid();
        const std::string bare = BareTableName(data_name, e.Settings.TableDataExtension);
        bool requested = false;
        for (const std::string& t : tables)
          if (rtl::SameText(BareTableName(t, e.Settings.TableDataExtension), bare)) {
            requested = true;
            break;
          }
        struct TPart {
          std::string stored;
          int64_t size;
          const char* label;
        };
        std::vector<TPart> parts = {{data_name, data_size, " (data) "}};
        auto next_part = [&](const char* label) {
          std::string stored = ReadShort(backup);
          if (!IsPlainFileName(stored)) invalid();
          int64_t size = ReadInt64(backup);
          if (size < 0) invalid();
          parts.push_back({stored, size, label});
        };
        if (!requested) {
          backup.SkipStoredCopy(backup, data_size);
          next_part(" (indexes) ");
          backup.SkipStoredCopy(backup, parts.back().size);
          if (blob_fields > 0) {
            next_part(" (BLOBs) ");
            backup.SkipStoredCopy(backup, parts.back().size);
          }
          continue;
        }
        DoLogMessage("Starting restore of table " + bare);
        staging.BeginTable();
        const std::string* extensions[] = {&e.Settings.TableDataExtension, &e.Settings.TableIndexExtension,
                                           &e.Settings.TableBlobExtension};
        for (int part = 0;; ++part) {
          const TPart& p = parts.back();
          // A restored file takes the name the table's files have, or the
          // table would not find it.
          if (!rtl::SameText(p.stored, bare + *extensions[part])) invalid();
          staging.Stage(p.stored, part, p.size, backup, GetProgressStep(),
                        &TProgressRelay::Report, &relay,
                        "Restoring table " + bare + p.label + std::to_string(p.size) + " bytes");
          if (part == 0) {
            next_part(" (indexes) ");
          } else if (part == 1 && blob_fields > 0) {
            next_part(" (BLOBs) ");
          } else {
            break;
          }
        }
        staging.CheckTable(blob_fields, file_name);
        DoLogMessage("Restore of table " + bare + " completed");
      }
      // Every restored file is whole: only now do they replace the live ones.
      staging.MoveIn();
    }
    DoLogMessage("Restore of database " + name + " completed at " + rtl::NowText());
    result = true;
  } catch (const std::exception& error) {
    staging.Discard();
    DoLogMessage("Error during restore of database " + name + " - " + ErrorText(error));
  }
  return result;
}

}  // namespace tarn
