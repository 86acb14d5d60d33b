#include "db/expr/cached_updates.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/table/cached_update_copy.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"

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

// A change of the copy's change set that reached the table.
struct TAppliedChange {
  std::size_t Ordinal = 0;
  int32_t RecordNumber = 0;
  std::array<uint8_t, kRecordHeaderSize> Header{};
};

// The copy's records that its change set carries, in the set's order.
std::vector<int32_t> ChangedRecords(TDataCursor& c) {
  std::vector<int32_t> numbers;
  for (int32_t n = 1; n <= c.GetPhysicalRecordCount(); ++n) {
    TRecord* slot = nullptr;
    if (!c.GetRecordBuffer(n, TReadDirection::None, slot, false)) c.RaiseError(TARN_FILECORRUPT);
    const uint8_t status = slot->DataPtr()[kRecordStatusOffset];
    c.ReleaseRecordBuffer(slot);
    if (status != kRecordActive) numbers.push_back(n);
  }
  return numbers;
}

// After an apply that stopped part way: the changes that reached the table
// leave the copy's change set, each applied record standing for the table's
// record as written, so that applying again sends only the rest.  What the
// apply did not reach, or skipped, stays a change.
void SettleApplied(TCachedUpdateCopy& copy, const std::vector<TAppliedChange>& applied) {
  if (applied.empty()) return;
  TDataCursor& c = copy.Cursor();
  const std::vector<int32_t> changed = ChangedRecords(c);
  for (const TAppliedChange& a : applied) {
    if (a.Ordinal >= changed.size()) c.RaiseError(TARN_FILECORRUPT);
    copy.SettleRecord(changed[a.Ordinal], a.RecordNumber, a.Header.data());
  }
  c.Resync();
}

}  // namespace

TCachedUpdateCopy& BeginCachedUpdates(TCursorBase& cursor, TCursorBlobs& blobs) {
  auto copy = std::make_unique<TCachedUpdateCopy>(cursor, blobs);
  FillCopy(SaveToStream(cursor, blobs, WorkingCopy()), *copy);
  TCachedUpdateCopy& made = *copy;
  cursor.SetCachedUpdates(std::move(copy));
  return made;
}

void RefreshCachedUpdateCopy(TCursorBase& cursor, TCursorBlobs& blobs) {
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

void ApplyCachedUpdates(TCursorBase& cursor, TCursorBlobs& blobs, const TApplyUpdatesOptions& options) {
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
  std::vector<TAppliedChange> applied;
  load.OnApplied = [&applied](const TStreamApplied& a) {
    TAppliedChange change{a.Ordinal, a.RecordNumber, {}};
    if (a.Header) std::copy(a.Header, a.Header + kRecordHeaderSize, change.Header.begin());
    applied.push_back(change);
  };
  // A remote table takes the change set in one request, and the server does
  // not report which changes it made before a failure or an abort: there the
  // apply runs in a transaction of its own, so that it changes the table
  // wholly or not at all and a failed apply leaves every change in the copy.
  TDataDirectory& database = *cursor.Database();
  const bool all_or_nothing = !cursor.ReportsLoadedChanges() && !database.InTransaction;
  if (all_or_nothing) database.StartTransaction(nullptr);
  try {
    LoadFromStream(cursor, blobs, changes.data(), changes.size(), load);
    if (all_or_nothing) {
      if (aborted) database.RollbackTransaction();
      else database.CommitTransaction(false, true);
    }
  } catch (...) {
    if (all_or_nothing) {
      if (database.InTransaction) database.RollbackTransaction();
    } else {
      SettleApplied(*copy, applied);
    }
    throw;
  }
  if (aborted) SettleApplied(*copy, applied);
  else RefreshCachedUpdateCopy(cursor, blobs);
}

}  // namespace tarn
