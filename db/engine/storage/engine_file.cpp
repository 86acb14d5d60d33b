/*
 * Ties one user's handle to a file that the engine's file table shares among users. Open and
 * CreateFile obtain the shared file and a handle from EngineFiles(), the transfers and copies pass
 * both on, and Close gives the handle back. Transfers and copies raise an engine error when the
 * file is not open, whereas seeking, sizing, flushing and locking just return 0 or false or do
 * nothing. The position belongs to the shared file's state, so steps that depend on it must be
 * bracketed by its access lock.
 */
#include "db/engine/storage/engine_file.h"

#include "db/engine/core/data_engine.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/file_copy.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/storage/storage_errors.h"

namespace tarn {

TEngineFile::~TEngineFile() {
  try {
    // During destruction this virtual call runs TEngineFile::Close, not an override, so a derived
    // class with its own closing work must do it in its own destructor.
    Close();
  } catch (...) {
    // A destructor must not throw; a close error has no one left to report to.
  }
}

// Takes the file table's negative results as well as the positive constants used here: -11013 and
// 11013 raise the same error.
void TEngineFile::RaiseFileError(int32_t code) const {
  RaiseTableError(static_cast<TEngineErrorCode>(code < 0 ? -code : code), FileName);
}

bool TEngineFile::Exists() const { return EngineFiles().FileExists(FileName, InMemory); }

// An earlier handle is not closed here but overwritten, so an open object must be closed first.
void TEngineFile::Open() {
  if (!Exists()) RaiseFileError(TARN_OSENOENT);
  ReadOnlyOnDisk = false;
  TFileOpenResult r =
      EngineFiles().OpenFile(FileName, InMemory, Hidden, Temporary, Exclusive, ReadOnly);
  // The handle field doubles as the result: a positive value is a handle, anything else an error
  // code.
  if (r.Handle <= 0) RaiseFileError(r.Handle);
  File = r.File;
  Handle = r.Handle;
  // ReadOnly is both the request and the answer. Close leaves it as it is, so the next Open asks
  // with the value stored here unless the owner resets it.
  ReadOnly = r.ReadOnly;
  ReadOnlyOnDisk = r.ReadOnlyOnDisk;
  IsOpen = true;
}

// Exclusive and ReadOnly are not passed on; a created file is marked writable whatever the owner
// had set.
void TEngineFile::CreateFile() {
  TFileOpenResult r = EngineFiles().CreateFile(FileName, InMemory, Hidden, Temporary);
  if (r.Handle <= 0) RaiseFileError(r.Handle);
  File = r.File;
  Handle = r.Handle;
  ReadOnly = false;
  ReadOnlyOnDisk = false;
  IsOpen = true;
}

// Clearing the handle makes a second call harmless, which the destructor relies on after an
// explicit Close.
void TEngineFile::Close() {
  if (Handle > 0 && File) EngineFiles().CloseFile(File, InMemory, Handle);
  File = nullptr;
  Handle = 0;
  IsOpen = false;
}

void TEngineFile::Delete() {
  int32_t r = EngineFiles().DeleteFile(FileName, InMemory);
  if (r < 0) RaiseFileError(r);
}

// The name changes only after success, so a failure is reported under the old name and the object
// still refers to it.
void TEngineFile::Rename(const std::string& new_name) {
  int32_t r = EngineFiles().RenameFile(FileName, InMemory, new_name);
  if (r < 0) RaiseFileError(r);
  FileName = new_name;
}

int32_t TEngineFile::ReadBytes(void* buffer, int32_t count, bool allow_short) {
  if (!IsOpen || !File) RaiseFileError(TARN_READERR);
  int32_t n = File->Read(Handle, buffer, count);
  // With 40 bytes left, a request for 100 returns 40 if allow_short is set and raises otherwise. A
  // negative result raises in both cases.
  if (n < 0 || (n < count && !allow_short)) RaiseFileError(TARN_READERR);
  return n;
}

int32_t TEngineFile::ReadBytesAt(void* buffer, int32_t count, int64_t offset, bool allow_short) {
  if (!IsOpen || !File) RaiseFileError(TARN_READERR);
  int32_t n = File->ReadAt(Handle, buffer, count, offset);
  if (n < 0 || (n < count && !allow_short)) RaiseFileError(TARN_READERR);
  return n;
}

void TEngineFile::WriteBytes(const void* buffer, int32_t count) {
  if (!IsOpen || !File) RaiseFileError(TARN_WRITEERR);
  int32_t n = File->Write(Handle, buffer, count);
  // One comparison catches failed and partial writes alike.
  if (n != count) RaiseFileError(TARN_WRITEERR);
}

void TEngineFile::FlushToDisk() {
  if (IsOpen && File) File->Flush();
}

// A result of 0 can mean the start of the file or a file that is not open.
int64_t TEngineFile::Seek(int origin, int64_t offset) {
  if (!IsOpen || !File) return 0;
  return File->Seek(Handle, origin, offset);
}

int64_t TEngineFile::GetSize() {
  if (!IsOpen || !File) return 0;
  // Measuring moves the shared position, so the guard must span all three seeks. At position 100
  // of a 4,096-byte file they give 100, then 4,096, then return to 100; another user's transfer in
  // between would run at the end of the file.
  TFileAccessGuard guard(File);
  int64_t position = File->Seek(Handle, 1, 0);
  int64_t size = File->Seek(Handle, 2, 0);
  File->Seek(Handle, 0, position);
  return size;
}

// False covers both a refused range and a file that is not open, so a caller that retries cannot
// tell them apart.
bool TEngineFile::LockRegion(bool lock, int64_t offset, int64_t length) {
  if (!IsOpen || !File) return false;
  return lock ? File->Lock(offset, length) : File->Unlock(offset, length);
}

bool TEngineFile::UnlockRun(int64_t offset, int64_t length) {
  return IsOpen && File && File->UnlockRun(offset, length);
}

bool TEngineFile::LockRegionOver(int64_t offset, int64_t length, std::size_t own_inside) {
  return IsOpen && File && File->LockOver(offset, length, own_inside);
}

bool TEngineFile::UnlockRegionKeeping(int64_t offset, int64_t length,
                                      std::span<const int64_t> keep) {
  return IsOpen && File && File->UnlockKeeping(offset, length, keep);
}

void TEngineFile::CopyToNewFile(const std::string& destination, int level, int progress_step,
                                TFileProgressFn progress, void* progress_data) {
  if (!IsOpen || !File) RaiseFileError(TARN_READERR);
  // The tarn:: prefix is needed, since the bare name would find this member function instead of
  // the free one. A failure is raised under this file's name, not the destination's.
  int32_t r = tarn::CopyToNewFile(File, Handle, progress_step, progress, progress_data, level,
                                  destination, InMemory);
  if (r < 0) RaiseFileError(r);
}

void TEngineFile::CopyFromNamedFile(const std::string& source, int progress_step,
                                    TFileProgressFn progress, void* progress_data) {
  if (!IsOpen || !File) RaiseFileError(TARN_WRITEERR);
  int32_t r = tarn::CopyFromNamedFile(File, Handle, progress_step, progress, progress_data,
                                      source, InMemory);
  if (r < 0) RaiseFileError(r);
}

void TEngineFile::CopyIntoFile(TEngineFile& destination, int level, int progress_step,
                               TFileProgressFn progress, void* progress_data) {
  if (!IsOpen || !File) RaiseFileError(TARN_READERR);
  // Each side raises through its own object, so the message names the file that is not open.
  if (!destination.IsOpen || !destination.File) destination.RaiseFileError(TARN_WRITEERR);
  tarn::CopyIntoFile(File, Handle, progress_step, progress, progress_data, level,
                     destination.File, destination.Handle);
}

void TEngineFile::CopyFromFile(TEngineFile& source, int progress_step, TFileProgressFn progress,
                               void* progress_data, int64_t size) {
  if (!IsOpen || !File) RaiseFileError(TARN_WRITEERR);
  if (!source.IsOpen || !source.File) source.RaiseFileError(TARN_READERR);
  tarn::CopyFromFile(File, Handle, progress_step, progress, progress_data, size, source.File,
                     source.Handle);
}

// Only the source is used and checked; this object need not be open.
void TEngineFile::SkipStoredCopy(TEngineFile& source, int64_t size) {
  if (!source.IsOpen || !source.File) source.RaiseFileError(TARN_READERR);
  tarn::SkipStoredCopy(source.File, source.Handle, size);
}

}  // namespace tarn
