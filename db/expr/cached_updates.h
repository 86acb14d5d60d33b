// Cached updates of a cursor: its changes go to a private working copy of
// its table (db/table/cached_update_copy.h) until they are applied.
//
// BeginCachedUpdates makes the copy and fills it from a working-copy stream
// of the records the cursor shows, so every copy record keeps its source
// record's physical number, RecordID and RecordHash.  The copy cursor then
// runs in its cached-update-copy mode: what it inserts, modifies or deletes
// is marked so, under the source record's number.
//
// RefreshCachedUpdateCopy reloads the copy from the cursor's table: with the
// copy mode off, the copy is emptied and filled from a new working-copy
// stream (changes it held are dropped); with the mode on again the copy
// cursor re-syncs.
//
// ApplyCachedUpdates saves the copy's change set (only the records it
// touched, each under its source record's number, 0 for one it inserted)
// and loads it into the cursor's table.  An update or delete whose source
// record was deleted, or changed since the copy took it, fails with 8708
// (TARN_KEYORRECDELETED); the options' handler may retry, skip or abort, and
// without one the error is raised.  Changes applied before an error stay
// applied.  The copy is then reloaded from the table (skipped changes are
// dropped), unless an error was raised or the handler aborted: then only
// the changes that reached the table leave the copy, each such record now
// an unchanged copy of the table's record as written, and the copy keeps
// the rest (the failed one, those after it and those skipped), so that
// applying again sends each of them once and nothing twice.  A remote
// table, whose server does not report what it applied, takes the change
// set in a transaction of the apply's own (unless one is running): a
// failed or aborted apply there changes nothing and the copy keeps all.
//
// Ending cached updates without applying them: TCursorBase::
// ReleaseCachedUpdateCopy.
#pragma once

#include <functional>

#include "db/expr/table_stream.h"

namespace tarn {

class TCachedUpdateCopy;
class TCursorBlobs;
class TCursorBase;

// cursor: open and local; blobs: its BLOB and full-text helper.  Replaces a
// copy the cursor held.
TCachedUpdateCopy& BeginCachedUpdates(TCursorBase& cursor, TCursorBlobs& blobs);

// Without cached updates on the cursor nothing happens.
void RefreshCachedUpdateCopy(TCursorBase& cursor, TCursorBlobs& blobs);

struct TApplyUpdatesOptions {
  std::function<void(int percent)> OnProgress;
  std::function<TStreamErrorAction(const TStreamRecordError&)> OnRecordError;
};
// Without cached updates on the cursor nothing happens.
void ApplyCachedUpdates(TCursorBase& cursor, TCursorBlobs& blobs, const TApplyUpdatesOptions& options);

}  // namespace tarn
