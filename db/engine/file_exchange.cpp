#include "db/engine/file_exchange.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/raise_error.h"
#include "db/engine/storage/engine_file.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/storage/storage_errors.h"
#include "platform/os/disk_files.h"
#include "platform/os/system_info.h"
#include "platform/rtl/string_utils.h"

namespace tarn {

void TFileExchange::Add(const std::string& new_name, const std::string& live_name,
                        const std::string& backup_name) {
  entries_.push_back({new_name, live_name, backup_name});
}

void TFileExchange::Commit(bool keep_backups) {
  try {
    if (to_disk_) FlushNewFiles();
    WriteIntent(keep_backups);
    for (TEntry& e : entries_) {
      if (!Exists(e.live_name)) continue;
      if (Exists(e.backup_name)) Delete(e.backup_name);
      Rename(e.live_name, e.backup_name);
      e.old_saved = true;
    }
    for (TEntry& e : entries_) {
      if (e.new_name.empty()) continue;
      Rename(e.new_name, e.live_name);
      e.moved_in = true;
    }
    // The moves must be on disk before the intent that would redo them goes.
    SyncIntentFolder();
  } catch (...) {
    if (!Undo()) {
      // Some old file is not back under its live name: the intent, told what
      // is left to undo, is the only record of how to finish, so it stays.
      RaiseNotUndone(!intent_name_.empty() && !in_memory_ && WriteLeftToUndo(true));
    }
    // An intent that cannot go says that nothing is left to undo, lest a
    // later open take it for an exchange to finish.
    if (!DeleteIntent()) WriteLeftToUndo(false);
    throw;
  }
  if (!DeleteIntent()) WriteLeftToUndo(false);
  for (TEntry& e : entries_)
    if (e.old_saved && !keep_backups) DeleteBackup(e.backup_name);
  entries_.clear();
}

bool TFileExchange::Undo() {
  bool undone = true;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    try {
      if (it->moved_in) Rename(it->live_name, it->new_name);
      it->moved_in = false;
      if (it->old_saved) Rename(it->backup_name, it->live_name);
      it->old_saved = false;
    } catch (...) {
      // The exchange's own error goes to the caller, told of this by the
      // result; the other entries are still put back.
      undone = false;
    }
  }
  return undone;
}

void TFileExchange::RaiseNotUndone(bool intent_kept) const {
  std::string detail = "the exchange could not be undone";
  if (intent_kept) detail += "; " + intent_name_ + " undoes it at the next open";
  try {
    throw;
  } catch (const ETarnEngineError& e) {
    // The same error again, its context kept and the state of the files added.
    const TEngineErrorContext& c = e.Context();
    if (!c.Detail.empty()) detail = c.Detail + "; " + detail;
    TDataEngine& engine = GetEngine();
    engine.SetLastOSError(c.OSErrorCode);
    engine.SetLastSocketError(c.SocketErrorCode);
    RaiseEngineError(c.ErrorCode, {.RemoteName = c.RemoteName, .UserName = c.UserName,
                                   .DatabaseName = c.DatabaseName, .TableName = c.TableName,
                                   .FieldName = c.FieldName, .IndexName = c.IndexName,
                                   .Detail = detail, .ProcedureName = c.ProcedureName,
                                   .EventName = c.EventName, .Line = c.Line, .Column = c.Column});
  }
}

void TFileExchange::DeleteNewFiles() {
  for (const TEntry& e : entries_) {
    try {
      if (!e.moved_in && !e.new_name.empty() && Exists(e.new_name)) Delete(e.new_name);
    } catch (...) {
      // Cleanup of files that never took a live name: a leftover is only a stray file.
    }
  }
  entries_.clear();
}

bool TFileExchange::Exists(const std::string& name) const {
  return EngineFiles().FileExists(name, in_memory_);
}

void TFileExchange::Delete(const std::string& name) const {
  TEngineFile f;
  f.FileName = name;
  f.InMemory = in_memory_;
  f.Delete();
}

void TFileExchange::Rename(const std::string& from, const std::string& to) const {
  TEngineFile f;
  f.FileName = from;
  f.InMemory = in_memory_;
  f.Rename(to);
}

void TFileExchange::FlushNewFiles() const {
  // Every file's write-back starts before the first wait, so the disk writes
  // them all while the flushes wait in turn.
  std::vector<std::unique_ptr<TEngineFile>> files;
  for (const TEntry& e : entries_) {
    if (e.new_name.empty()) continue;
    auto& f = files.emplace_back(std::make_unique<TEngineFile>());
    f->FileName = e.new_name;
    f->InMemory = in_memory_;
    f->Open();
    f->File->StartWriteBack();
  }
  for (auto& f : files) {
    if (!f->File->Flush()) RaiseTableError(TARN_WRITEERR, f->FileName);
    f->Close();
  }
}

void TFileExchange::DeleteBackup(const std::string& name) const {
  // A failure leaves only a backup over: the exchange is done.
  if (in_memory_) {
    try {
      Delete(name);
    } catch (...) {
      // A failure leaves only a backup over (see above).
    }
    return;
  }
  // The old files' space is handed back off the caller's path: their names
  // are gone at once, and a crash meanwhile leaves nothing under any name.
  os::DeleteDiskFile(name, os::TSpaceRelease::InBackground);
}

// ---- Intent file -------------------------------------------------------------------------
// Lines: the signature, the process id, 1 or 0 for keeping the backups, the
// entry count, then per entry its new, live and backup names, then "end".  An
// undo that fails appends "undo", per entry what is left to undo (whether its
// new file is in and whether its old file is under the backup name, as "1 0"),
// and "end" again.

namespace {

constexpr char kIntentSignature[] = "ferrovane file exchange 1";
constexpr char kIntentUndo[] = "undo";

bool ProcessRunning(uint32_t pid) {
  return pid == os::GetProcessId() || (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::vector<std::string> ReadLines(const std::string& name) {
  TEngineFile f;
  f.FileName = name;
  f.Open();
  const int64_t size = f.GetSize();
  std::string text(static_cast<std::size_t>(std::clamp<int64_t>(size, 0, 1 << 20)), '\0');
  if (!text.empty()) f.ReadBytes(text.data(), static_cast<int32_t>(text.size()), true);
  f.Close();
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

void DeleteQuietly(const std::string& name) {
  try {
    TEngineFile f;
    f.FileName = name;
    if (f.Exists()) f.Delete();
  } catch (...) {
    // Quiet by name: a leftover temporary file is harmless.
  }
}

}  // namespace

void TFileExchange::WriteIntent(bool keep_backups) const {
  if (intent_name_.empty() || in_memory_) return;
  std::string text = std::string(kIntentSignature) + "\n" + std::to_string(os::GetProcessId()) + "\n" +
                     (keep_backups ? "1" : "0") + "\n" + std::to_string(entries_.size()) + "\n";
  for (const TEntry& e : entries_) text += e.new_name + "\n" + e.live_name + "\n" + e.backup_name + "\n";
  text += "end\n";
  TEngineFile f;
  f.FileName = intent_name_;
  if (f.Exists()) f.Delete();
  f.CreateFile();
  f.WriteBytes(text.data(), static_cast<int32_t>(text.size()));
  if (to_disk_) f.FlushToDisk();
  f.Close();
  // A renamed file must never be seen after a power loss without the intent
  // that explains it: the intent's own folder entry goes to disk first.
  SyncIntentFolder();
}

void TFileExchange::SyncIntentFolder() const {
  if (intent_name_.empty() || !to_disk_) return;
  if (!os::SyncFolder(rtl::ExtractFilePath(intent_name_))) RaiseTableError(TARN_WRITEERR, intent_name_);
}

bool TFileExchange::DeleteIntent() const {
  if (intent_name_.empty() || in_memory_) return true;
  DeleteQuietly(intent_name_);
  if (to_disk_) os::SyncFolder(rtl::ExtractFilePath(intent_name_));
  return !EngineFiles().FileExists(intent_name_, false);
}

bool TFileExchange::WriteLeftToUndo(bool entries_left) const {
  std::string text = std::string(kIntentUndo) + "\n";
  for (const TEntry& e : entries_)
    text += entries_left ? std::string(e.moved_in ? "1" : "0") + " " + (e.old_saved ? "1" : "0") + "\n" : "0 0\n";
  text += "end\n";
  try {
    TEngineFile f;
    f.FileName = intent_name_;
    f.Open();
    f.Seek(2, 0);
    f.WriteBytes(text.data(), static_cast<int32_t>(text.size()));
    if (to_disk_) f.FlushToDisk();
    f.Close();
    return true;
  } catch (...) {
    // Reported by the result: the intent without this part finishes the
    // exchange forward once this process has ended.
    return false;
  }
}

namespace {

// Finishes the undo of a failed exchange from what its intent says is left:
// each old file back under its live name (a new file that took the name goes),
// a new file that had no old one removed.  Each step looks before it moves, so
// an undo cut short is taken up again at the next open.
void UndoLeftOver(const std::vector<std::string>& lines, std::size_t count, std::size_t flags_at) {
  auto exists = [](const std::string& name) { return !name.empty() && EngineFiles().FileExists(name, false); };
  for (std::size_t i = count; i-- > 0;) {
    const std::string& live_name = lines[5 + 3 * i];
    const std::string& backup_name = lines[6 + 3 * i];
    const bool moved_in = lines[flags_at + i].starts_with("1");
    const bool old_saved = lines[flags_at + i].ends_with("1");
    if (old_saved) {
      if (!exists(backup_name)) continue;  // back already
      if (moved_in && exists(live_name)) {
        TEngineFile live;
        live.FileName = live_name;
        live.Delete();
      }
      TEngineFile backup;
      backup.FileName = backup_name;
      backup.Rename(live_name);
    } else if (moved_in && exists(live_name)) {
      TEngineFile live;
      live.FileName = live_name;
      live.Delete();
    }
  }
}

}  // namespace

void CompleteFileExchange(const std::string& intent_name) {
  TEngineFile intent;
  intent.FileName = intent_name;
  if (!intent.Exists()) return;
  const std::vector<std::string> lines = ReadLines(intent_name);
  std::size_t count = 0;
  const bool whole = lines.size() >= 5 && lines[0] == kIntentSignature &&
                     std::sscanf(lines[3].c_str(), "%zu", &count) == 1 && count < lines.size() &&
                     lines.size() >= 5 + 3 * count && lines[4 + 3 * count] == "end";
  if (!whole) {
    // Written in part: the exchange never started moving files.
    DeleteQuietly(intent_name);
    return;
  }
  const std::string folder = rtl::ExtractFilePath(intent_name);
  const std::size_t undo_at = 5 + 3 * count;
  if (lines.size() == undo_at + count + 2 && lines[undo_at] == kIntentUndo && lines.back() == "end") {
    // The exchanging process failed to undo it, and gave it up.
    UndoLeftOver(lines, count, undo_at + 1);
    if (!os::SyncFolder(folder)) RaiseTableError(TARN_WRITEERR, intent_name);
    DeleteQuietly(intent_name);
    os::SyncFolder(folder);
    return;
  }
  unsigned long pid = 0;
  if (std::sscanf(lines[1].c_str(), "%lu", &pid) != 1 || ProcessRunning(static_cast<uint32_t>(pid))) return;
  const bool keep_backups = lines[2] == "1";
  auto exists = [](const std::string& name) { return !name.empty() && EngineFiles().FileExists(name, false); };
  auto rename = [](const std::string& from, const std::string& to) {
    TEngineFile f;
    f.FileName = from;
    f.Rename(to);
  };
  std::vector<std::string> backups;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& new_name = lines[4 + 3 * i];
    const std::string& live_name = lines[5 + 3 * i];
    const std::string& backup_name = lines[6 + 3 * i];
    backups.push_back(backup_name);
    const bool retire = new_name.empty();
    if (!retire && !exists(new_name)) continue;  // moved in already
    if (exists(live_name)) {
      if (exists(backup_name)) DeleteQuietly(backup_name);
      rename(live_name, backup_name);
    }
    if (!retire) rename(new_name, live_name);
  }
  if (!os::SyncFolder(folder)) RaiseTableError(TARN_WRITEERR, intent_name);
  if (!keep_backups)
    for (const std::string& name : backups) DeleteQuietly(name);
  DeleteQuietly(intent_name);
  os::SyncFolder(folder);
}

void ExchangeTableFiles(const TDataDirectory& database, const std::string& new_table,
                        const std::string& live_table, TTableBackupNames names,
                        bool keep_backups, TExchangeSync sync) {
  const TDataEngine& e = GetEngine();
  const bool upgrade = names == TTableBackupNames::Upgrade;
  const std::string* extensions[] = {&e.Settings.TableDataExtension, &e.Settings.TableIndexExtension,
                                     &e.Settings.TableBlobExtension};
  const std::string* backups[] = {
      upgrade ? &e.Settings.TableDataUpgradeExtension : &e.Settings.TableDataBackupExtension,
      upgrade ? &e.Settings.TableIndexUpgradeExtension : &e.Settings.TableIndexBackupExtension,
      upgrade ? &e.Settings.TableBlobUpgradeExtension : &e.Settings.TableBlobBackupExtension};
  const bool in_memory = database.IsMemoryDatabase();
  TFileExchange exchange(in_memory, sync);
  for (int i = 0; i < 3; ++i) {
    std::string new_name = database.Directory + new_table + *extensions[i];
    const std::string live_name = database.Directory + live_table + *extensions[i];
    if (!EngineFiles().FileExists(new_name, in_memory)) {
      // Data and index files are always there; only the BLOB file may be missing.
      if (i < 2) RaiseTableError(TARN_OSENOENT, new_name);
      if (!EngineFiles().FileExists(live_name, in_memory)) continue;
      new_name.clear();
    }
    exchange.Add(new_name, live_name, database.Directory + live_table + *backups[i]);
  }
  if (!in_memory) exchange.SetIntentFile(database.Directory + live_table + kExchangeIntentExtension);
  exchange.Commit(keep_backups);
}

}  // namespace tarn
