#include "db/engine/file_exchange.h"

#include "db/engine/data_directory.h"
#include "db/engine/data_engine.h"
#include "db/engine/engine_file.h"
#include "db/engine/error_codes.h"
#include "db/engine/file_table.h"
#include "db/engine/storage_errors.h"

namespace tarn {

void TFileExchange::Add(const std::string& new_name, const std::string& live_name,
                        const std::string& backup_name) {
  entries_.push_back({new_name, live_name, backup_name});
}

void TFileExchange::Commit(bool keep_backups) {
  try {
    for (const TEntry& e : entries_)
      if (!e.new_name.empty()) FlushFile(e.new_name);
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
  } catch (...) {
    Undo();
    throw;
  }
  for (TEntry& e : entries_) {
    if (!e.old_saved || keep_backups) continue;
    try {
      Delete(e.backup_name);
    } catch (...) {
    }
  }
  entries_.clear();
}

void TFileExchange::Undo() {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    try {
      if (it->moved_in) Rename(it->live_name, it->new_name);
      it->moved_in = false;
      if (it->old_saved) Rename(it->backup_name, it->live_name);
      it->old_saved = false;
    } catch (...) {
    }
  }
}

void TFileExchange::DeleteNewFiles() {
  for (const TEntry& e : entries_) {
    try {
      if (!e.moved_in && !e.new_name.empty() && Exists(e.new_name)) Delete(e.new_name);
    } catch (...) {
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

void TFileExchange::FlushFile(const std::string& name) const {
  TEngineFile f;
  f.FileName = name;
  f.InMemory = in_memory_;
  f.Open();
  if (!f.File->Flush()) RaiseTableError(TARN_WRITEERR, name);
  f.Close();
}

void ExchangeTableFiles(const TDataDirectory& database, const std::string& new_table,
                        const std::string& live_table, TTableBackupNames names,
                        bool keep_backups) {
  const TDataEngine& e = GetEngine();
  const bool upgrade = names == TTableBackupNames::Upgrade;
  const std::string* extensions[] = {&e.TableDataExtension, &e.TableIndexExtension,
                                     &e.TableBlobExtension};
  const std::string* backups[] = {
      upgrade ? &e.TableDataUpgradeExtension : &e.TableDataBackupExtension,
      upgrade ? &e.TableIndexUpgradeExtension : &e.TableIndexBackupExtension,
      upgrade ? &e.TableBlobUpgradeExtension : &e.TableBlobBackupExtension};
  const bool in_memory = database.IsMemoryDatabase();
  TFileExchange exchange(in_memory);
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
  exchange.Commit(keep_backups);
}

}  // namespace tarn
