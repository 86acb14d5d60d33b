// TFileExchange: replaces whole live files by new files written beside them,
// so that a failure at any step leaves the live files as they were.
//
// Each entry names a new file (complete, under a temporary name), the live
// name it is to take and the backup name the old live file takes.  Commit:
//   1. flushes every new file to disk;
//   2. moves every old live file to its backup name (an older file of that
//      name is deleted first);
//   3. moves every new file in (a move never replaces a file);
//   4. deletes the backups unless they are to be kept (on disk, the kernel's
//      release of their space runs on a thread of its own).
// A failure in steps 1 to 3 puts back what had moved (the old files to their
// live names, the new ones to their temporary names) and raises the error;
// the new files stay under their temporary names for the caller.  A failure
// in step 4 is ignored: the exchange is complete, only a backup is left over.
// The files must not be open.  An entry without a new file only retires the
// live file to its backup name (a table losing its BLOB file).
//
// With an intent file, steps 2 and 3 are bracketed by it: after step 1 it is
// written and flushed (the exchanging process, the backup choice and every
// entry, then an end mark) and it is deleted once step 3 is done (or undone).
// The folder is synced after the intent is written, after the moves and after
// the intent is deleted, so the renames are never durable without it.
// A process killed in between leaves it behind; CompleteFileExchange then
// finishes the exchange forward, since every new file was already on disk.
// When the undo after a failure cannot put every file back, the intent file
// stays with what is left to undo (so that the next open, in this process or
// another, finishes the undo), and the exchange's error reaches the caller
// with a Detail that says so.  An intent that cannot be deleted is told that
// nothing is left to undo, so that no later open acts on it.
#pragma once

#include <string>
#include <vector>

namespace tarn {

class TDataDirectory;

// How far an exchange goes to disk: every new file, the intent and the folder
// synced (against power loss), or only renamed in order (against the death of
// the process, for a session that does not ask for durable writes).
enum class TExchangeSync { ToDisk, ProcessOnly };

class TFileExchange {
 public:
  explicit TFileExchange(bool in_memory, TExchangeSync sync = TExchangeSync::ToDisk)
      : in_memory_(in_memory), to_disk_(sync == TExchangeSync::ToDisk && !in_memory) {}

  void Add(const std::string& new_name, const std::string& live_name,
           const std::string& backup_name);
  // Disk files only (nothing of the in-memory database outlives a process).
  void SetIntentFile(std::string name) { intent_name_ = std::move(name); }
  void Commit(bool keep_backups);
  // Deletes the new files still under their temporary names; never raises.
  void DeleteNewFiles();

 private:
  struct TEntry {
    std::string new_name, live_name, backup_name;
    bool old_saved = false, moved_in = false;
  };
  // Puts back what had moved; false when an entry could not move back.
  bool Undo();
  // Raises the error on its way again, its Detail saying that the files are
  // not as they were (and whether the intent undoes them at the next open).
  [[noreturn]] void RaiseNotUndone(bool intent_kept) const;
  bool Exists(const std::string& name) const;
  void Delete(const std::string& name) const;
  void Rename(const std::string& from, const std::string& to) const;
  void FlushNewFiles() const;
  void DeleteBackup(const std::string& name) const;
  void WriteIntent(bool keep_backups) const;
  void SyncIntentFolder() const;
  // False when the intent file is still there.
  bool DeleteIntent() const;
  // Appends to the intent what is left to undo (each entry's state, or nothing
  // when the files are as they are to stay); false when that failed.
  bool WriteLeftToUndo(bool entries_left) const;

  bool in_memory_;
  bool to_disk_;
  std::string intent_name_;
  std::vector<TEntry> entries_;
};

// The names the old files of a table take during an exchange: the backup
// extensions (".dbk", ".ibk", ".bbk") or the upgrade ones (".dup", ".iup", ".bup").
enum class TTableBackupNames { Backup, Upgrade };

// The intent file of an exchange of a table's files: beside the data file,
// the table name and this extension.
inline constexpr char kExchangeIntentExtension[] = ".xch";

// Finishes an exchange whose process died between its intent and its end:
// each new file still under its temporary name moves in (the live file it
// replaces going to its backup name first), backups are deleted unless they
// were to be kept, and the intent file goes.  An intent file without its end
// mark was never acted on and is only deleted; one whose process still runs
// is left alone.  An intent that tells what is left to undo (its process's
// undo failed) is undone instead, whether or not that process still runs.
// Nothing happens without an intent file.
void CompleteFileExchange(const std::string& intent_name);

// Replaces the data, index and BLOB files of table `live_table` in the
// database by those of table `new_table` written there; the old files take
// the chosen backup names and are kept when keep_backups.  A new table without
// a BLOB file retires the live one.  Both tables must be closed.
void ExchangeTableFiles(const TDataDirectory& database, const std::string& new_table,
                        const std::string& live_table, TTableBackupNames names,
                        bool keep_backups, TExchangeSync sync = TExchangeSync::ToDisk);

}  // namespace tarn
