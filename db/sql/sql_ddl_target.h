// Helpers of the table statements around their target cursor.
#pragma once

#include "db/engine/index_descriptor.h"

namespace tarn {

class TDataCursor;

// Closes a cursor when the scope ends (a failure to close is swallowed: the
// operation's own error is the one that matters).
class TCloseCursorAtEnd {
 public:
  explicit TCloseCursorAtEnd(TDataCursor& cursor) : cursor_(cursor) {}
  ~TCloseCursorAtEnd();
  TCloseCursorAtEnd(const TCloseCursorAtEnd&) = delete;
  TCloseCursorAtEnd& operator=(const TCloseCursorAtEnd&) = delete;

 private:
  TDataCursor& cursor_;
};

// The primary index on RecordID that stands in when none is defined.
bool IsDefaultPrimaryIndex(const TIndexDescriptor& index);

}  // namespace tarn
