/*
 * Ties a TCursorBlobs to a cursor's hook slot and takes it out again, and finds the installed one
 * from the cursor alone.
 */
#include "db/table/cursor_blobs_install.h"

#include "db/table/cursor_base.h"

namespace tarn {

void TCursorBlobsInstall::Install(TCursorBase& cursor) {
  Release();
  blobs_ = std::make_unique<TCursorBlobs>(cursor);
  cursor.SetRecordWriteHooks(blobs_.get());
  cursor_ = &cursor;
}

void TCursorBlobsInstall::Release() {
  if (!blobs_) return;
  // Hooks that another owner has set since then stay in place.
  if (cursor_->RecordWriteHooks() == blobs_.get()) cursor_->SetRecordWriteHooks(nullptr);
  try {
    blobs_->Close();
  } catch (...) {
    // The cursor is closed by its owner in any case.
  }
  blobs_.reset();
  cursor_ = nullptr;
}

TCursorBlobs* InstalledCursorBlobs(const TCursorBase& cursor) {
  return dynamic_cast<TCursorBlobs*>(cursor.RecordWriteHooks());
}

}  // namespace tarn
