// The whole-file steps of table maintenance on TDataTable: header
// verification, emptying the index file before a rebuild, and the backup and
// restore of the index file around an index change.
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/engine_file.h"
#include "db/engine/file_exchange.h"
#include "db/engine/storage/file_table.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

// Removes a partly written copy; never raises.
void DeleteQuietly(const std::string& name, bool in_memory) {
  TEngineFile f;
  f.FileName = name;
  f.InMemory = in_memory;
  try {
    if (f.Exists()) f.Delete();
  } catch (...) {
    // Quiet by name: a leftover temporary file is harmless.
  }
}

}  // namespace

THeaderSet TDataTable::VerifyHeaders(TCacheCursor* cursor, bool verify_only) {
  THeaderSet sound;
  sound.Data = DataFile->VerifyHeader(cursor, !verify_only);
  // A repaired header that now counts BLOB fields (it counted none when the
  // table opened, so its BLOB file stayed closed) brings the BLOB file in,
  // to be verified and repaired with the rest.
  if (!verify_only && GetBlobFieldCount() > 0 && !BlobFile->IsOpen && BlobFile->Exists()) BlobFile->Open();
  sound.Index = IndexFile->VerifyHeader(cursor, !verify_only);
  sound.Blob = GetBlobFieldCount() == 0 || !BlobFile->IsOpen ||
               BlobFile->VerifyHeader(cursor, !verify_only);
  return sound;
}

void TDataTable::ResetIndexFile() {
  IndexFile->FreeAllBuffers();
  IndexFile->ResetToEmpty();
  IndexFile->TrimCache();
}

std::string TDataTable::IndexBackupName(const TDataDirectory& database) const {
  return database.Directory + TableName + GetEngine().Settings.TableIndexBackupExtension;
}

void TDataTable::BackupIndexFile(const TDataDirectory& database) {
  FlushBuffers({});
  const std::string backup = IndexBackupName(database);
  const bool in_memory = IndexFile->InMemory;
  TEngineFile old;
  old.FileName = backup;
  old.InMemory = in_memory;
  if (old.Exists()) old.Delete();
  // A copy written whole under a temporary name and put to disk, then moved
  // to the backup name: a backup that exists is complete.
  const std::string temp = EngineFiles().MakeTempFileName(database.Directory, ".tmp", in_memory);
  rtl::TScopeFail drop([&] { DeleteQuietly(temp, in_memory); });
  IndexFile->CopyToNewFile(temp, 0, 0, nullptr, nullptr);
  TFileExchange exchange(in_memory);
  exchange.Add(temp, backup, temp);
  exchange.Commit(false);
}

void TDataTable::RestoreIndexFile(const TDataDirectory& database, bool keep_current,
                                  bool delete_backup) {
  const std::string backup = IndexBackupName(database);
  const bool backup_in_memory = database.IsMemoryDatabase();
  const bool own_in_memory = Database->IsMemoryDatabase();
  TEngineFile saved;
  saved.FileName = backup;
  saved.InMemory = backup_in_memory;
  if (!keep_current) {
    // The backup takes the index file's place by the whole-file exchange
    // (the current file is dropped), never by copying over it: a failure
    // leaves the current index file.  The file is closed meanwhile.
    std::string incoming = backup;
    if (!delete_backup || backup_in_memory != own_in_memory ||
        database.Directory != Database->Directory) {
      incoming = EngineFiles().MakeTempFileName(Database->Directory, ".tmp", own_in_memory);
      saved.Open();
      rtl::TScopeFail drop([&] { DeleteQuietly(incoming, own_in_memory); });
      rtl::TScopeEnd close([&saved] { saved.Close(); });
      saved.CopyToNewFile(incoming, 0, 0, nullptr, nullptr);
    }
    const std::string live = IndexFile->FileName;
    IndexFile->FreeAllBuffers();
    IndexFile->Close();
    {
      rtl::TScopeEnd reopen([this] { IndexFile->Open(); });
      TFileExchange exchange(own_in_memory);
      exchange.Add(incoming, live,
                   EngineFiles().MakeTempFileName(Database->Directory, ".tmp", own_in_memory));
      rtl::TScopeFail drop_new([&] {
        if (incoming != backup) exchange.DeleteNewFiles();
      });
      exchange.Commit(false);
    }
    IndexFile->ReadIndexDefs();
    if (incoming == backup) return;
  }
  if (!saved.Exists()) return;
  if (delete_backup) {
    saved.Delete();
    return;
  }
  if (&database == Database) return;
  // A backup made in another database moves into the table's own directory.
  const std::string own = IndexBackupName(*Database);
  saved.Exclusive = true;
  saved.Open();
  {
    rtl::TScopeEnd close([&saved] { saved.Close(); });
    TEngineFile old;
    old.FileName = own;
    old.InMemory = own_in_memory;
    if (old.Exists()) old.Delete();
    saved.CopyToNewFile(own, 0, 0, nullptr, nullptr);
  }
  saved.Delete();
}

}  // namespace tarn
