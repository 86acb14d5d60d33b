// TCursorBlobsInstall: the BLOB and full-text work (TCursorBlobs) of a cursor
// that its owner opened itself, installed as the cursor's record-write hooks
// for as long as the object holds it.  Release uninstalls it and closes it
// (freeing its open BLOBs, writing changed full-text parameters; errors are
// swallowed), so the owner releases it before it closes the cursor.
//
// InstalledCursorBlobs finds the TCursorBlobs that some owner installed on a
// cursor, so a user of the cursor (a dataset on an SQL result) reads and
// writes its BLOBs through the same open-BLOB list.
#pragma once

#include <memory>

#include "db/table/cursor_blobs.h"

namespace tarn {

class TCursorBase;

class TCursorBlobsInstall {
 public:
  TCursorBlobsInstall() = default;
  ~TCursorBlobsInstall() { Release(); }
  TCursorBlobsInstall(const TCursorBlobsInstall&) = delete;
  TCursorBlobsInstall& operator=(const TCursorBlobsInstall&) = delete;

  // Installs a new TCursorBlobs on cursor (the previous one is released first).
  void Install(TCursorBase& cursor);
  void Release();
  TCursorBlobs* Get() const { return blobs_.get(); }

 private:
  TCursorBase* cursor_ = nullptr;
  std::unique_ptr<TCursorBlobs> blobs_;
};

// The TCursorBlobs installed on cursor; nullptr when its hooks are none or other.
TCursorBlobs* InstalledCursorBlobs(const TCursorBase& cursor);

}  // namespace tarn
