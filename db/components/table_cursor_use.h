// TTableCursorUse: the cursor a table-level operation of TTarnTable works on:
// the dataset's own cursor (or the one being opened) when there is one, else a
// temporary cursor on the held database, opened unless asked not to (with the
// BLOB operations installed), closed and freed when the use ends.  The caller
// holds the database for the use.
#pragma once

#include <memory>

#include "db/components/tarn_table.h"
#include "db/table/cursor_blobs.h"

namespace tarn {

class TTableCursorUse {
 public:
  enum class TOpen { Open, Closed };
  TTableCursorUse(TTarnTable& table, bool exclusive, TOpen open = TOpen::Open) {
    cursor_ = table.cursor_ != nullptr ? table.cursor_ : table.opening_cursor_;
    if (cursor_ != nullptr) {
      blobs_ = table.CursorBlobs();
      return;
    }
    own_ = table.NewCursor(exclusive);
    cursor_ = own_.get();
    if (open == TOpen::Closed) return;
    own_->OpenCursor();
    own_blobs_ = std::make_unique<TCursorBlobs>(*own_);
    own_->SetRecordWriteHooks(own_blobs_.get());
    blobs_ = own_blobs_.get();
  }
  ~TTableCursorUse() {
    if (own_blobs_) {
      own_->SetRecordWriteHooks(nullptr);
      try {
        own_blobs_->Close();
      } catch (...) {
        // The cursor is closed below in any case.
      }
    }
    if (own_ && own_->IsOpen()) {
      try {
        own_->CloseCursor();
      } catch (...) {
        // The cursor is freed below in any case.
      }
    }
  }
  TTableCursorUse(const TTableCursorUse&) = delete;
  TTableCursorUse& operator=(const TTableCursorUse&) = delete;

  TCursorBase& operator*() const { return *cursor_; }
  TCursorBase* operator->() const { return cursor_; }
  TCursorBase* Get() const { return cursor_; }
  bool Temporary() const { return own_ != nullptr; }
  // The cursor's BLOB operations (nullptr for a cursor not opened).
  TCursorBlobs* Blobs() const { return blobs_; }

 private:
  std::unique_ptr<TCursorBase> own_;
  std::unique_ptr<TCursorBlobs> own_blobs_;
  TCursorBlobs* blobs_ = nullptr;
  TCursorBase* cursor_ = nullptr;
};

}  // namespace tarn
