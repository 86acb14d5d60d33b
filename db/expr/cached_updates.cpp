#include "db/expr/cached_updates.h"

#include <memory>
#include <vector>

#include "db/table/cached_update_copy.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

TStreamOptions WorkingCopy() {
  TStreamOptions o;
  o.Mode = TStreamMode::WorkingCopy;
  return o;
}

// Fills the (empty) copy with the records the source cursor shows, each
// under its source record's number and unchanged.  The copy mode is on: a
// record read while it was off would have its slot's link stamped with its
// own number.
void FillCopy(const std::vector<uint8_t>& stream, TCachedUpdateCopy& copy) {
  TDataCursor& c = copy.Cursor();
  c.CachedUpdateCopy = true;
  LoadFromStream(c, copy.Blobs(), stream.data(), stream.size(), WorkingCopy());
  c.Resync();
}

}  // namespace

TCachedUpdateCopy& BeginCachedUpdates(TDataCursor& cursor, TCursorBlobs& blobs) {
  auto copy = std::make_unique<TCachedUpdateCopy>(cursor, blobs);
  FillCopy(SaveToStream(cursor, blobs, WorkingCopy()), *copy);
  TCachedUpdateCopy& made = *copy;
  cursor.SetCachedUpdates(std::move(copy));
  return made;
}

void RefreshCachedUpdateCopy(TDataCursor& cursor, TCursorBlobs& blobs) {
  TCachedUpdateCopy* copy = cursor.CachedUpdates();
  if (!copy) return;
  // The stream is taken before the copy is emptied: a failure to read the
  // source leaves the copy as it was.
  const std::vector<uint8_t> stream = SaveToStream(cursor, blobs, WorkingCopy());
  // Emptied with the copy mode off, the copy's slots are all given back.
  TDataCursor& c = copy->Cursor();
  c.CachedUpdateCopy = false;
  c.EmptyTable();
  FillCopy(stream, *copy);
}

void ApplyCachedUpdates(TDataCursor& cursor, TCursorBlobs& blobs, const TApplyUpdatesOptions& options) {
  TCachedUpdateCopy* copy = cursor.CachedUpdates();
  if (!copy) return;
  TStreamOptions save;
  save.Mode = TStreamMode::ChangeSet;
  const std::vector<uint8_t> changes = SaveToStream(copy->Cursor(), copy->Blobs(), save);
  TStreamOptions load = save;
  load.OnProgress = options.OnProgress;
  bool aborted = false;
  if (options.OnRecordError)
    load.OnRecordError = [&options, &aborted](const TStreamRecordError& e) {
      const TStreamErrorAction action = options.OnRecordError(e);
      aborted = action == TStreamErrorAction::Abort;
      return action;
    };
  LoadFromStream(cursor, blobs, changes.data(), changes.size(), load);
  // After an abort the copy keeps what was not applied.
  if (!aborted) RefreshCachedUpdateCopy(cursor, blobs);
}

}  // namespace tarn
