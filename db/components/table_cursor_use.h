// TTableCursorUse: the cursor a table-level operation of TTarnTable works on:
// the dataset's own cursor (or the one being opened) when there is one, else a
// temporary cursor on the held database, opened unless asked not to, closed
// and freed when the use ends.  The caller holds the database for the use.
#pragma once

#include <memory>

#include "db/components/tarn_table.h"

namespace tarn {

class TTableCursorUse {
 public:
  enum class TOpen { Open, Closed };
  TTableCursorUse(TTarnTable& table, bool exclusive, TOpen open = TOpen::Open) {
    cursor_ = table.cursor_ != nullptr ? table.cursor_ : table.opening_cursor_;
    if (cursor_ != nullptr) return;
    own_ = table.NewCursor(exclusive);
    if (open == TOpen::Open) own_->OpenCursor();
    cursor_ = own_.get();
  }
  ~TTableCursorUse() {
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

  TDataCursor& operator*() const { return *cursor_; }
  TDataCursor* operator->() const { return cursor_; }
  TDataCursor* Get() const { return cursor_; }
  bool Temporary() const { return own_ != nullptr; }

 private:
  std::unique_ptr<TDataCursor> own_;
  TDataCursor* cursor_ = nullptr;
};

}  // namespace tarn
