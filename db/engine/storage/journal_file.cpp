/*
 * Holds one open file for the journal path and replaces it when the path leads to another.
 * OpenAnew renews file_ and id_ together and forgets the folder sync, so FolderSynced speaks only
 * for the file open now. MarkFinished writes to the held file without looking at the path again.
 */
#include "db/engine/storage/journal_file.h"

#include <cerrno>
#include <cstring>

#include "platform/os/os_error.h"

namespace tarn {

bool TJournalFile::Reopen(bool create, bool& created) {
  created = false;
  os::TFileId id;
  if (file_ && os::ExactFileId(path_, id) && id == id_) return true;
  return OpenAnew(create, created);
}

bool TJournalFile::OpenAnew(bool create, bool& created) {
  file_.reset();
  folder_synced_ = false;
  os::TOSFileHandle f = os::OpenExactOSFile(path_, create, created);
  if (!f || !os::OSFileId(*f, id_)) return false;
  file_ = std::move(f);
  return true;
}

TJournalFile::TState TJournalFile::Look() {
  os::TFileId id;
  if (!os::ExactFileId(path_, id)) {
    file_.reset();
    return TState::None;
  }
  bool created = false;
  // ENOENT here means the file went away after its identity was read; one that is there but cannot
  // be opened counts as Present, not as missing.
  if ((!file_ || id != id_) && !OpenAnew(false, created))
    return os::GetLastOSError() == ENOENT ? TState::None : TState::Present;
  char magic[sizeof kFinishedMagic];
  // A file shorter than the magic fails the length test and stays Present.
  if (file_->ReadAt(magic, sizeof magic, 0) == static_cast<int64_t>(sizeof magic) &&
      std::memcmp(magic, kFinishedMagic, sizeof magic) == 0)
    return TState::Finished;
  return TState::Present;
}

os::TOSFile* TJournalFile::OpenForWrite(bool& needs_folder_sync) {
  bool created = false;
  if (!Reopen(true, created)) return nullptr;
  if (file_->ReadOnly()) {
    file_.reset();
    os::SetLastOSError(EACCES);
    return nullptr;
  }
  needs_folder_sync = created || !folder_synced_;
  return file_.get();
}

bool TJournalFile::MarkFinished(bool durable) {
  if (!file_) return false;
  // The flush runs only after a full write.
  return file_->WriteAt(kFinishedMagic, sizeof kFinishedMagic, 0) ==
             static_cast<int64_t>(sizeof kFinishedMagic) &&
         (!durable || file_->Flush());
}

bool TJournalFile::Delete() {
  file_.reset();
  folder_synced_ = false;
  return os::DeleteExactFile(path_) || os::GetLastOSError() == ENOENT;
}

}  // namespace tarn
