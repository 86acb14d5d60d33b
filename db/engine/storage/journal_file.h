// TJournalFile: a table's rollback journal file (rollback_journal.h), kept
// open by the table from its first look at it until the table closes.
//
// The file stays in the folder between commits: a commit writes its journal
// over whatever the file held and, once the table files hold the commit,
// marks it finished in place (its magic overwritten), which costs no folder
// change and no folder sync.  Look tells what the path holds now: nothing, a
// finished journal, or anything else (a hot, torn or foreign file, which
// recovery sorts out).  Every look compares the path's file identity with the
// open file's, so a file deleted and made anew by another process is reopened,
// never read through a stale descriptor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/exact_files.h"
#include "platform/os/os_file.h"

namespace tarn {

class TJournalFile {
 public:
  enum class TState : uint8_t { None, Finished, Present };

  explicit TJournalFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  TState Look();
  // The open file for a new journal (made when missing), null on failure (last
  // OS error set).  needs_folder_sync tells that the file's folder entry may not
  // be durable yet: the file was just made, or this object never synced it.
  os::TOSFile* OpenForWrite(bool& needs_folder_sync);
  // The file's folder entry has been synced.
  void FolderSynced() { folder_synced_ = true; }
  // The open file as Look last found it (null when there is none).
  os::TOSFile* File() { return file_.get(); }
  // Marks the journal finished (synced when durable); false on a failed write.
  bool MarkFinished(bool durable);
  // Lets the file go (a table that closes, or is deleted or renamed).
  void Close() { file_.reset(); }
  // Closes and deletes the file; true when it is gone.
  bool Delete();

  // The first bytes of a finished journal.
  static constexpr char kFinishedMagic[8] = {'T', 'A', 'R', 'N', 'R', 'J', 'D', 'N'};

 private:
  // Opens the path's file when the open one is not it any more.
  bool Reopen(bool create, bool& created);
  // Drops the open file and opens the path's (last OS error set on failure).
  bool OpenAnew(bool create, bool& created);

  std::string path_;
  os::TOSFileHandle file_;
  os::TFileId id_;
  bool folder_synced_ = false;
};

}  // namespace tarn
