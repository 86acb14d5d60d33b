// TServerCursor: a cursor a client made on the server (CREATECURSOR).
//
// It is a table cursor with its BLOBs and full-text index installed
// (TCursorBlobs as its record-write hooks), so the BLOB requests have open
// BLOBs to work on and every record write keeps BLOB chains and full-text
// keys as a local cursor with BLOBs does.  Closing or freeing it frees its
// open BLOBs first.  BlobsOf finds the BLOBs of any cursor a session holds
// (nullptr for a cursor without them, such as one the server made for a
// statement without installing them).
#pragma once

#include <memory>

#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"

namespace tarn {

class TServerCursor : public TDataCursor {
 public:
  explicit TServerCursor(TDataDirectory* database);
  ~TServerCursor() override;

  TCursorBlobs& Blobs() { return *blobs_; }
  // Frees the open BLOBs (and writes replaced full-text parameters), then
  // closes the cursor.
  void CloseWithBlobs();

 private:
  std::unique_ptr<TCursorBlobs> blobs_;
};

TCursorBlobs* BlobsOf(TDataCursor& cursor);

}  // namespace tarn
