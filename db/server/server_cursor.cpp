#include "db/server/server_cursor.h"

#include "platform/rtl/scope_end.h"

namespace tarn {

TServerCursor::TServerCursor(TDataDirectory* database)
    : TDataCursor(database), blobs_(std::make_unique<TCursorBlobs>(*this)) {
  SetRecordWriteHooks(blobs_.get());
}

TServerCursor::~TServerCursor() {
  try {
    CloseWithBlobs();
  } catch (...) {
    // A cursor going away with its session has no one to report to.
  }
  SetRecordWriteHooks(nullptr);
  blobs_.reset();
}

void TServerCursor::CloseWithBlobs() {
  if (!IsOpen()) return;
  rtl::TScopeEnd close([this] { CloseCursor(); });
  blobs_->Close();
}

TCursorBlobs* BlobsOf(TDataCursor& cursor) { return dynamic_cast<TCursorBlobs*>(cursor.RecordWriteHooks()); }

}  // namespace tarn
