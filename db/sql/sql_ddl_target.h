// Helpers of the table statements around their target cursor.
#pragma once

#include "db/engine/storage/index_descriptor.h"

namespace tarn {

class TDataCursor;
class TQueryStatement;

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

// Which of the statement's handlers a table operation reports through.
enum class TCursorHandlerSet { Progress, SteppedProgressAndLog };

// Connects the statement's handlers of the set to the cursor, each forwarding
// to the statement (which ignores a report without a handler assigned), and
// disconnects them when the scope ends.  A null statement connects nothing.
class TStatementHandlersOnCursor {
 public:
  TStatementHandlersOnCursor(TDataCursor& cursor, TQueryStatement* statement, TCursorHandlerSet set);
  ~TStatementHandlersOnCursor();
  TStatementHandlersOnCursor(const TStatementHandlersOnCursor&) = delete;
  TStatementHandlersOnCursor& operator=(const TStatementHandlersOnCursor&) = delete;

 private:
  TDataCursor& cursor_;
};

// The primary index on RecordID that stands in when none is defined.
bool IsDefaultPrimaryIndex(const TIndexDescriptor& index);

}  // namespace tarn
