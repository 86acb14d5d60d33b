#include "db/engine/data_table.h"

#include <cstring>
#include <exception>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/storage/directory_locks.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/file_exchange.h"
#include "db/engine/storage/journal_file.h"
#include "db/engine/rollback_journal.h"
#include "db/engine/storage/storage_errors.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

TDataTable::TDataTable(TDataDirectory* database) : Database(database) {
  LockedRecords.SetSize(8192);
  RetainedRecordLocks.SetSize(8192);
  Semaphores.SetSize(1024);
  TTableFileFactory& factory = database->Session->Engine.TableFiles();
  DataFile = factory.CreateDataFile(this);
  IndexFile = factory.CreateIndexFile(this);
  BlobFile = factory.CreateBlobFile(this);
}

TDataTable::~TDataTable() {
  if (!IsOpen) return;
  try {
    OpenCount = 0;
    InTransactionFlag = false;
    Close(true, true);
  } catch (...) {
    // A destructor must not throw; the table is forced closed and nothing is left to report to.
  }
}

TDataSession* TDataTable::GetSession() const { return Database->Session; }
bool TDataTable::StrictChangeDetection() const { return GetSession()->StrictChangeDetection; }
bool TDataTable::ForceBufferFlush() const { return GetSession()->ForceBufferFlush; }
std::string TDataTable::GetDisplayName() const {
  return DisplayName.empty() ? TableName : DisplayName;
}
std::string TDataTable::GetDatabaseName() const { return Database->GetDisplayName(); }
bool TDataTable::RestrictedTransaction() const { return Database->RestrictedTransaction; }

int64_t TDataTable::GetDataFileSize() const { return DataFile->CalcFileSize(); }
int64_t TDataTable::GetIndexFileSize() const { return IndexFile->CalcFileSize(); }
int64_t TDataTable::GetBlobFileSize() const {
  return GetBlobFieldCount() > 0 ? BlobFile->CalcFileSize() : 0;
}

void TDataTable::SetFileNames(bool with_temporary_attribute) {
  const TDataEngine& e = GetEngine();
  const std::string base = Database->Directory + BareTableName(TableName, e.Settings.TableDataExtension);
  TTableFile* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
  const std::string* extensions[] = {
      Temporary ? &e.Settings.TableDataTempExtension : &e.Settings.TableDataExtension,
      Temporary ? &e.Settings.TableIndexTempExtension : &e.Settings.TableIndexExtension,
      Temporary ? &e.Settings.TableBlobTempExtension : &e.Settings.TableBlobExtension};
  for (int i = 0; i < 3; ++i) {
    files[i]->FileName = base + *extensions[i];
    files[i]->Exclusive = Exclusive;
    files[i]->ReadOnly = ReadOnly;
    files[i]->InMemory = Database->IsMemoryDatabase();
    files[i]->Temporary = with_temporary_attribute && Temporary;
  }
}

void TDataTable::Open(bool not_counted, bool check_structures) {
  if (!not_counted) IncOpenCount();
  if (IsOpen) return;
  if (IsRemote()) {
    // The files are the server's: the headers come with the open's reply.
    IsOpen = true;
    return;
  }
  rtl::TScopeFail close([this, not_counted] { CloseAfterFailedOpen(not_counted); });
  IndexRebuilt = false;
  IsOpen = true;
  SetFileNames(true);
  // A whole-file exchange cut short by the death of its process is
  // finished before the files are opened.
  if (!Database->IsMemoryDatabase())
    CompleteFileExchange(Database->Directory + TableName + kExchangeIntentExtension);
  DataFile->Open();
  try {
    IndexFile->Open();
  } catch (const ETarnEngineError& e) {
    // Only a missing index file is made afresh.  A short (damaged) one keeps
    // its bytes for the repair: the read error goes to the caller, and a
    // file that appeared meanwhile is never created over.
    if (e.ErrorCode() != TARN_OSENOENT) throw;
    IndexFile->Close();
    if (IndexFile->Exists()) throw;
    IndexRebuilt = true;
    IndexFile->CreateFile();
    IndexFile->InitEmptyIndex();
    IndexFile->WriteHeader(true);
    IndexFile->WriteIndexDefs(true);
    IndexFile->Close();
    IndexFile->Open();
  }
  if (GetBlobFieldCount() > 0) BlobFile->Open();
  bool any_read_only = DataFile->ReadOnly || IndexFile->ReadOnly || BlobFile->ReadOnly;
  ReadOnlyAttribute =
      DataFile->ReadOnlyOnDisk || IndexFile->ReadOnlyOnDisk || BlobFile->ReadOnlyOnDisk;
  ReadOnly = ReadOnly || any_read_only || ReadOnlyAttribute;
  LockEntry = nullptr;
  if (!Exclusive && !ReadOnlyAttribute && Database->Locks())
    LockEntry = Database->Locks()->GetTableLocks(TableName);
  // A journal seen under the read lock is hot (a live committer holds the
  // write lock, which excludes readers): roll it back under the write lock,
  // then read.  Seen without the read lock it may be a live commit's, which
  // the read lock waits out as any reader does.
  bool read_locked = LockEntry && LockEntry->ReadLock();
  if (!ReadOnly && TRollbackJournal::Exists(*this)) {
    if (read_locked) LockEntry->ReadUnlock();
    RecoverHotJournal();
    read_locked = LockEntry && LockEntry->ReadLock();
  }
  rtl::TScopeEnd read_unlock([this, read_locked] {
    if (read_locked) LockEntry->ReadUnlock();
  });
  ReadHeaders();
  if (check_structures) CheckStructures();
}

void TDataTable::CloseAfterFailedOpen(bool not_counted) {
  // Close the files for real, whatever keeps the table open otherwise.
  if (!not_counted) DecOpenCount();
  const bool saved_transaction = InTransactionFlag;
  const int16_t saved_count = OpenCount;
  rtl::TScopeEnd restore([&] {
    OpenCount = saved_count;
    InTransactionFlag = saved_transaction;
  });
  InTransactionFlag = false;
  OpenCount = 0;
  Close(true, true);
}

void TDataTable::Close(bool discard_temporary, bool not_counted) {
  if (!IsOpen) return;
  if (!not_counted) DecOpenCount();
  if (InTransactionFlag) return;
  if (Database->KeepTablesOpen && !not_counted && !Exclusive) return;
  if (OpenCount > 0) return;
  if (IsRemote()) {
    CloseRemote();
    return;
  }
  std::exception_ptr failure;
  try {
    EndDeferredWrites();
    StorePendingHashes();
    if (Exclusive && !ReadOnly) {
      if (discard_temporary && Temporary)
        DiscardBuffers({.Trim = true});
      else
        FlushBuffers({.Trim = true});
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (JournalRun) EndJournalRun();
  WritingPastEnd = false;
  // The journal file stays for the table's other users; an exclusive user's
  // (finished: its commits are done) goes.
  TRollbackJournal::Release(*this, Exclusive && !ReadOnly && KeptJournal && KeptJournal->File() &&
                                       TRollbackJournal::Applies(*this) &&
                                       !TRollbackJournal::Exists(*this));
  try {
    if (DataFile->IsOpen) {
      ReleaseRecordLocks(false);
      ReleaseSemaphores();
    }
    if (LockEntry) {
      LockEntry->ReadUnlock();
      LockEntry->WriteUnlock(true);
    }
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  LockedRecords.ClearAll();
  RetainedRecordLocks.ClearAll();
  Semaphores.ClearAll();
  TableLocked = false;
  TableUnlockDeferred = false;
  RecordLocksEscalated = false;
  IndexFile->Close();
  if (BlobFile->IsOpen) BlobFile->Close();
  DataFile->Close();
  IndexRebuilt = false;
  Changed = false;
  IsOpen = false;
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::CreateFiles(const TTableDefinition& definition) {
  IncOpenCount();
  IsOpen = true;
  SetFileNames(false);
  rtl::TScopeFail discard([this] { DiscardCreatedFiles(); });
  DataFile->CreateFile();
  uint8_t check_value[16] = {};
  if (definition.Encrypted) {
    GetSession()->AddPassword(definition.Password);
    SetCreatePassword(definition.Password, check_value);
  }
  DataFile->InitNewFile(definition, check_value);
  DataFile->WriteHeader(true);
  DataFile->WriteFieldDefs();
  IndexFile->CreateFile();
  IndexFile->InitNewFile(definition);
  IndexFile->WriteHeader(true);
  IndexFile->WriteIndexDefs(true);
  if (DataFile->GetBlobFieldCount() > 0) {
    BlobFile->CreateFile();
    BlobFile->WriteHeader(true);
  }
}

void TDataTable::DiscardCreatedFiles() {
  TTableFile* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
  for (TTableFile* f : files) {
    try {
      bool made = f->IsOpen;
      f->Close();
      if (made) f->Delete();
    } catch (...) {
      // The create's own error goes to the caller; deleting what it made is best effort.
    }
  }
  DecOpenCount();
  IsOpen = false;
}

void TDataTable::DeleteFiles() {
  SetFileNames(true);
  TRollbackJournal::Release(*this, true);
  DataFile->Delete();
  IndexFile->Delete();
  if (BlobFile->Exists()) BlobFile->Delete();
}

void TDataTable::RenameFiles(TDataDirectory* target, const std::string& new_name,
                             bool to_backup_names) {
  const TDataEngine& e = GetEngine();
  SetFileNames(true);
  std::string bare = new_name;
  std::size_t slash = bare.find_last_of("/\\");
  if (slash != std::string::npos) bare = bare.substr(slash + 1);
  if (bare.size() >= e.Settings.TableDataExtension.size() &&
      rtl::SameText(bare.substr(bare.size() - e.Settings.TableDataExtension.size()), e.Settings.TableDataExtension))
    bare.resize(bare.size() - e.Settings.TableDataExtension.size());
  TRollbackJournal::Release(*this, true);
  TTableFile* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
  const std::string* extensions[] = {
      to_backup_names ? &e.Settings.TableDataBackupExtension : &e.Settings.TableDataExtension,
      to_backup_names ? &e.Settings.TableIndexBackupExtension : &e.Settings.TableIndexExtension,
      to_backup_names ? &e.Settings.TableBlobBackupExtension : &e.Settings.TableBlobExtension};
  for (int i = 0; i < 3; ++i) {
    if (!files[i]->Exists()) continue;
    std::string destination = target->Directory + bare + *extensions[i];
    if (to_backup_names) {
      TEngineFile old;
      old.FileName = destination;
      old.InMemory = target->IsMemoryDatabase();
      if (old.Exists()) old.Delete();
    }
    files[i]->Rename(destination);
  }
}

void TDataTable::EmptyFiles() {
  // A private table never journals: there is no journal file to remove.
  if (!Private) TRollbackJournal::Release(*this, true);
  DataFile->ResetToEmpty();
  IndexFile->ResetToEmpty();
  if (BlobFile->IsOpen) BlobFile->ResetToEmpty();
  // A private table (a statement's result) has one cursor, which fills it
  // again at once.
  DiscardBuffers({.Trim = true, .KeepSpares = true, .KeepCached = Private});
}

bool TDataTable::RefreshIfChanged() {
  if (IsRemote()) return false;
  if (!DataFile->HeaderChanged()) return false;
  DropPendingHashes();
  DataFile->FreeAllBuffers();
  IndexFile->ReadHeader();
  IndexFile->FreeAllBuffers();
  if (GetBlobFieldCount() > 0 && BlobFile->IsOpen) {
    BlobFile->ReadHeader();
    BlobFile->FreeAllBuffers();
  }
  return true;
}

bool TDataTable::FlushFile(TTableFile* file, bool header_forced, bool trim, bool& header_written) {
  bool blocks = file->FlushBuffers(false);
  header_written = file->WriteHeader(header_forced || blocks);
  bool definitions = false;
  if (file == DataFile.get()) definitions = DataFile->WriteFieldDefs();
  if (file == IndexFile.get()) definitions = IndexFile->WriteIndexDefs(false);
  if (trim) file->TrimCache();
  return blocks || header_written || definitions;
}

void TDataTable::FlushBuffers(const TFlushOptions& options) {
  if (ReadOnly || IsRemote()) return;
  EndDeferredWrites();
  StorePendingHashes();
  const bool trim = options.Trim, force_os_flush = options.ForceOSFlush;
  const bool force_data_header = options.ForceDataHeader;
  const bool force_index_header = options.ForceIndexHeader;
  const bool force_blob_header = options.ForceBlobHeader;
  // A record write in progress: nothing half-written goes out.
  if (DataFile->ChangeOpen() || IndexFile->ChangeOpen() || BlobFile->ChangeOpen()) return;
  if (InTransactionFlag) {
    MarkHeadersChanged({.Data = force_data_header,
                        .Index = force_index_header,
                        .Blob = force_blob_header});
    return;
  }
  const bool durable = force_os_flush || ForceBufferFlush();
  // A flush that its caller journals ends a run of flushes first.
  if (options.Journalled && JournalRun) EndJournalRun();
  const bool run = options.ContinueRun && Exclusive && !durable && !options.Journalled;
  // Blocks to write, or headers that could tear: their old images go to the
  // rollback journal first, so a flush that dies or fails part-way can be
  // undone.  A run's journal takes in what it does not hold yet.
  std::unique_ptr<TRollbackJournal> journal = std::move(JournalRun);
  if (journal)
    journal->TakeInDirtyBlocks();
  else if (!options.Journalled && JournalsCommits() &&
           (HasDirtyBlocks() || PendingHeaderWrites(options) >= 2))
    journal = run ? TRollbackJournal::ForRun(*this)
                  : std::make_unique<TRollbackJournal>(
                        *this, THeaderSet{.Data = true,
                                          .Index = force_index_header,
                                          .Blob = force_blob_header});
  {
    // The files go back to what they held; the cached changes are dropped.
    // A journal that cannot roll back stays for the next opener.
    rtl::TScopeFail roll_back([this, &journal] {
      if (!journal) return;
      journal->RollBack();
      DiscardBuffers({.RereadHeaders = true});
    });
    if (journal) journal->Write(durable);
    bool data_header = false, index_header = false, blob_header = false;
    bool written[3] = {};
    if (DataFile->IsOpen)
      written[0] = FlushFile(DataFile.get(), force_data_header, trim, data_header);
    if (IndexFile->IsOpen)
      written[1] = FlushFile(IndexFile.get(), force_index_header, trim, index_header);
    if (GetBlobFieldCount() > 0 && BlobFile->IsOpen)
      written[2] = FlushFile(BlobFile.get(), force_blob_header, trim, blob_header);
    if (!data_header && (index_header || blob_header) && DataFile->IsOpen) {
      DataFile->WriteHeader(true);
      written[0] = true;
    }
    // Each file written is synced once, after every file has been written.
    if (durable) {
      TTableFile* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
      for (int i = 0; i < 3; ++i)
        if (written[i]) files[i]->FlushToDisk();
    }
  }
  if (!journal) return;
  if (run)
    JournalRun = std::move(journal);
  else
    journal->Finish(durable);
}

void TDataTable::BeginWritesPastEnd() {
  if (!JournalRun && JournalsCommits()) {
    std::unique_ptr<TRollbackJournal> journal = TRollbackJournal::ForRun(*this);
    journal->Write(ForceBufferFlush());
    JournalRun = std::move(journal);
  }
  WritingPastEnd = true;
}

void TDataTable::AbandonWritesPastEnd() {
  WritingPastEnd = false;
  std::unique_ptr<TRollbackJournal> journal = std::move(JournalRun);
  if (!journal) return;
  journal->RollBack();
  DiscardBuffers({.RereadHeaders = true});
}

void TDataTable::EndJournalRun() {
  // Nothing was written since the run's last flush, which the files hold
  // whole: the journal simply goes.
  std::unique_ptr<TRollbackJournal> journal = std::move(JournalRun);
  if (journal) journal->Finish();
}

uint32_t TDataTable::PendingHeaderWrites(const TFlushOptions& options) const {
  uint32_t data = DataFile->IsOpen ? DataFile->PendingWrites() + options.ForceDataHeader : 0;
  const uint32_t index =
      IndexFile->IsOpen ? IndexFile->PendingWrites() + options.ForceIndexHeader : 0;
  const uint32_t blob = GetBlobFieldCount() > 0 && BlobFile->IsOpen
                            ? BlobFile->PendingWrites() + options.ForceBlobHeader
                            : 0;
  // A changed index or BLOB header brings the data header with it.
  if ((index > 0 || blob > 0) && data == 0 && DataFile->IsOpen) data = 1;
  return data + index + blob;
}

bool TDataTable::HasPendingWrites() const {
  return HasDirtyBlocks() || PendingHeaderWrites({}) > 0;
}

bool TDataTable::JournalsCommits() const {
  return !Private && !IsRemote() && GetSession()->JournalCommits && TRollbackJournal::Applies(*this);
}

uint32_t TDataTable::TransactionBufferFactor() const {
  if (ReadOnly || IsRemote() || Database->IsMemoryDatabase()) return 0;
  return static_cast<uint32_t>(std::max<int32_t>(0, GetEngine().Settings.MaxTransactionBufferFactor));
}

int64_t TDataTable::TransactionBufferFloor() const {
  return std::max<int64_t>(0, GetEngine().Settings.MinTransactionBufferSize);
}

bool TDataTable::HasDirtyBlocks() const {
  const TTableFile* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
  for (const TTableFile* f : files)
    if (f->IsOpen && f->HasDirtyBlocks()) return true;
  return false;
}

void TDataTable::RecoverHotJournal() {
  if (!TRollbackJournal::Exists(*this)) return;
  // A live committer holds the write lock from before its journal exists until
  // after it is gone, so a journal found under the write lock is hot.  When
  // the lock stays refused the lock error goes to the caller and nothing of the
  // files is read or changed.  (WriteLock answers whether it took the
  // transaction byte, not whether it took the lock: it raises when refused.)
  const bool write_locked = LockEntry && !(LockEntry->LockState() & kTableWriteLocked);
  if (write_locked) LockEntry->WriteLock(false);
  rtl::TScopeEnd unlock([this, write_locked] {
    if (write_locked) LockEntry->WriteUnlock(false);
  });
  TRollbackJournal::RecoverHot(*this);
}

void TDataTable::MarkHeadersChanged(const THeaderSet& headers) {
  if (headers.Data && DataFile->IsOpen) DataFile->MarkHeaderChanged();
  if (headers.Index && IndexFile->IsOpen) IndexFile->MarkHeaderChanged();
  if (headers.Blob && BlobFile->IsOpen) BlobFile->MarkHeaderChanged();
}

[[gnu::noinline]] void TDataTable::StorePendingHashesInRange(uint32_t n) {
  if (n >= PendingHashFirst && n <= PendingHashLast) StorePendingHashes();
}

void TDataTable::DiscardBuffers(const TDiscardOptions& options) {
  // A put-off hash is never written into a block read again.
  DropPendingHashes();
  TTableFile* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
  for (TTableFile* f : files) {
    if (!f->IsOpen) continue;
    if (options.KeepCached) f->EmptyKeepingBuffers();
    else if (options.KeepSpares) f->FreeAllBuffersKeepingSpares();
    else f->FreeAllBuffers();
    if (options.Trim) f->TrimCache();
  }
  if (options.RereadHeaders) ReadHeaders();
  if (options.RereadIndexDefs && IndexFile->IsOpen) IndexFile->ReadIndexDefs();
}

void TDataTable::FlushOSBuffers() {
  if (ReadOnly || ForceBufferFlush()) return;
  TTableFile* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
  for (TTableFile* f : files)
    if (f->IsOpen) f->FlushToDisk();
}

void TDataTable::ReadHeaders() {
  DataFile->ReadHeader();
  IndexFile->ReadHeader();
  if (GetBlobFieldCount() > 0 && BlobFile->IsOpen) BlobFile->ReadHeader();
}

void TDataTable::CheckStructures() {
  DataFile->CheckStructure();
  if (!IndexRebuilt) IndexFile->CheckStructure();
  if (GetBlobFieldCount() > 0 && BlobFile->IsOpen) BlobFile->CheckStructure();
}

void TDataTable::BeginRecordWrite(const TCacheCursor* writer) {
  ++RecordWrites;
  if (Private) return;
  if (writer != nullptr && writer == UnjournalledWriter && InTransactionFlag) return;
  TTableFile* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
  for (TTableFile* f : files)
    if (f->IsOpen) f->BeginChange();
}

void TDataTable::EndRecordWrite() {
  TTableFile* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
  for (TTableFile* f : files) f->EndChange();
}

void TDataTable::UndoRecordWrite() {
  ++RecordWrites;
  TTableFile* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
  for (TTableFile* f : files) f->UndoChange();
}

void TDataTable::StartTransaction() {
  if (ReadOnly || InTransactionFlag) return;
  if (IsRemote()) {
    InTransactionFlag = true;
    return;
  }
  EndDeferredWrites();
  if (Exclusive) FlushBuffers({});
  if (LockEntry) {
    if (RestrictedTransaction()) {
      if (LockEntry->TransLock()) RefreshIfChanged();
    } else {
      LockEntry->MarkTransLocked();
      RefreshIfChanged();
    }
  }
  // A commit that died here is rolled back before the transaction reads.
  if (TRollbackJournal::Exists(*this)) {
    RecoverHotJournal();
    DiscardBuffers({.RereadHeaders = true});
  }
  TransactionRecordLocks = 0;
  NextEscalationTry = kLockEscalationThreshold;
  KeysMissing = false;
  InTransactionFlag = true;
}

// A refused write lock or a failed flush leaves the table in its transaction
// with its changed blocks (or, after a failed flush, with them discarded) and
// its transaction byte: the rollback that follows releases the byte.
void TDataTable::CommitTransaction(bool force_os_flush, bool end_transaction) {
  if (ReadOnly || !InTransactionFlag) return;
  BeginCommit();
  {
    rtl::TScopeFail abort([this] { AbortCommit(); });
    WriteCommit(force_os_flush, end_transaction, false);
  }
  EndCommit(end_transaction);
}

void TDataTable::BeginCommit() {
  if (ReadOnly || !InTransactionFlag || IsRemote()) return;
  if (KeysMissing) RaiseTableError(TARN_INDEXCORRUPT, GetDisplayName(), GetDatabaseName());
  // Before a journal of the commit looks at the changed blocks.
  StorePendingHashes();
  if (LockEntry && RestrictedTransaction()) LockEntry->WriteLock(false);
}

void TDataTable::WriteCommit(bool force_os_flush, bool end_transaction, bool journalled) {
  if (ReadOnly || !InTransactionFlag || IsRemote()) return;
  InTransactionFlag = false;
  rtl::TScopeEnd back_in_transaction([this] { InTransactionFlag = true; });
  FlushBuffers({.Trim = end_transaction, .ForceOSFlush = force_os_flush, .Journalled = journalled});
  // The transaction goes on, and with it the inserts into the index pages
  // just written: they stay cached (within its budget) for the next commit.
  // Records are written once each, and kept ones would only crowd the cache.
  if (!end_transaction && IndexFile->IsOpen) IndexFile->HoldsWrittenBlocks = true;
}

void TDataTable::AbortCommit() {
  if (ReadOnly || !InTransactionFlag || !LockEntry || !RestrictedTransaction() || IsRemote()) return;
  try {
    LockEntry->WriteUnlock(false);
  } catch (...) {
    // An abort runs while the commit's error is on its way, which an unlock error must not replace.
  }
}

void TDataTable::EndCommit(bool end_transaction) {
  if (ReadOnly || !InTransactionFlag) return;
  if (IsRemote()) {
    if (end_transaction) EndRemoteTransaction();
    return;
  }
  if (LockEntry && RestrictedTransaction()) {
    LockEntry->WriteUnlock(false);
    if (end_transaction) LockEntry->TransUnlock();
  }
  if (!end_transaction) return;
  InTransactionFlag = false;
  UnjournalledWriter = nullptr;
  ReleaseRecordLocks(true);
}

void TDataTable::RollbackTransaction() {
  if (ReadOnly || !InTransactionFlag) return;
  if (IsRemote()) {
    EndRemoteTransaction();
    return;
  }
  InTransactionFlag = false;
  UnjournalledWriter = nullptr;
  KeysMissing = false;
  // The locks go also when the headers cannot be read again.
  rtl::TScopeEnd trans_unlock([this] {
    if (LockEntry && RestrictedTransaction()) LockEntry->TransUnlock();
  });
  rtl::TScopeEnd release([this] { ReleaseRecordLocks(true); });
  DiscardBuffers({.Trim = true, .RereadHeaders = true});
}

void TDataTable::VerifyPassword(const uint8_t* check_value) {
  TDataSession* session = GetSession();
  for (;;) {
    if (TDataPassword* p = session->FindPasswordByDigest(check_value)) {
      Password.Assign(*p);
      return;
    }
    if (!session->RequestPassword())
      RaiseTableError(TARN_NOTSUFFTABLERIGHTS, GetDisplayName(), GetDatabaseName());
  }
}

void TDataTable::SetCreatePassword(const std::string& text, uint8_t* check_value) {
  TDataSession* session = GetSession();
  TDataPassword* p;
  while (!(p = session->FindPassword(text)))
    if (!session->RequestPassword())
      RaiseTableError(TARN_NOTSUFFTABLERIGHTS, GetDisplayName(), GetDatabaseName());
  Password.Assign(*p);
  std::memcpy(check_value, p->Digest.data(), 16);
  GetEngine().EncryptBuffer(*p->Cipher, check_value, 16);
}

}  // namespace tarn
