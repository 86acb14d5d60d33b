// TDataCursor::OptimizeTable: the rebuild of a table in the order of one of
// its indexes, run by TTableOptimize (table_optimize.h).
#include "db/table/table_optimize.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/file_exchange.h"
#include "db/engine/text/file_name_routines.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/record_run_reader.h"
#include "db/table/table_copy.h"
#include "db/table/write_back_pacer.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

// Raised when records read as they lie turn out not to follow the primary
// index; records is how many were read (and their progress reported).
struct TNotAsTheyLie {
  int32_t Records;
};

// The disk takes a new table's writes every this many bytes.
constexpr std::size_t kWriteBackStep = std::size_t{8} << 20;

// Read as they lie, each record's key under the primary index must follow
// the one before: checks the last count keys gathered.
void CheckKeysFollow(const TDataCursor& source, const TDataCursor::TSortedKeys& primary, std::size_t length,
                     std::size_t count) {
  // Every record handed over has had its progress reported.
  const std::size_t total = primary.Numbers.size();
  const uint8_t* key = primary.Keys.data() + (total - count) * length;
  for (std::size_t k = total - count; k < total; ++k, key += length)
    if (k > 0 && source.CompareKeys(key - length, key, static_cast<uint16_t>(length)) >= 0)
      throw TNotAsTheyLie{static_cast<int32_t>(total)};
}

}  // namespace

int32_t TDataCursor::OptimizeTable(std::string_view index_name, bool no_backup) {
  return TTableOptimize(*this, index_name, no_backup).Run();
}

TTableOptimize::TTableOptimize(TDataCursor& cursor, std::string_view index_name, bool no_backup)
    : c_(cursor), index_name_(index_name), no_backup_(no_backup) {}

int32_t TTableOptimize::Run() {
  Validate();
  rtl::TScopeFail discard([this] { Discard(); });
  c_.OpenCursor();
  c_.RequireWritable();
  c_.SetIndexName(index_name_);
  TCursorBlobs source_blobs(c_);
  const TTableShape shape = TTableShape::Of(c_, source_blobs);
  Rebuild(source_blobs, shape);
  source_blobs.Close();
  c_.CloseCursor();
  Exchange();
  return copied_;
}

void TTableOptimize::Validate() {
  c_.CommitBeforeStructureChange();
  c_.RequireClosed();
  c_.RequireExclusive();
  c_.RequireWritable();
}

// Records filled in by appends lie in the order of the primary index: they
// are copied as they lie, each key checked to follow the one before, with no
// walk over the index first.
TTableOptimize::TReadOrder TTableOptimize::Plan() const {
  TDataTable& table = *c_.Table();
  return c_.GetActiveIndex() == 0 && table.GetBlobFieldCount() == 0 && TRecordRunReader::Usable(table)
             ? TReadOrder::AsTheyLie
             : TReadOrder::ByIndex;
}

// A key out of order stops a copy as the records lie, and the table is
// copied again by walking the index.
void TTableOptimize::Rebuild(TCursorBlobs& source_blobs, const TTableShape& shape) {
  TReadOrder order = Plan();
  int32_t reported = 0;
  for (;;) {
    temp_name_ = ExtractBareFileName(c_.Database()->MakeTempTableName(), GetEngine().Settings.TableDataExtension);
    try {
      copied_ = CopyIntoNewTable(source_blobs, shape, order, reported);
      return;
    } catch (const TNotAsTheyLie& stop) {
      c_.Database()->DeleteTable(temp_name_);
      temp_name_.clear();
      order = TReadOrder::ByIndex;
      reported = stop.Records;
    }
  }
}

int32_t TTableOptimize::CopyIntoNewTable(TCursorBlobs& source_blobs, const TTableShape& shape, TReadOrder order,
                                         int32_t reported) {
  TDataTable& table = *c_.Table();
  int32_t copied = 0;
  TDataCursor target(c_.Database());
  CreateNewTable(target, shape);
  target.OpenCursor();
  TCursorBlobs target_blobs(target);
  target.SetRecordWriteHooks(&target_blobs);
  target_blobs.SetTextIndexParams(shape.TextParams);
  target.SetActiveIndex(kPhysicalOrder);
  if (table.GetBlobFieldCount() == 0) {
    copied = CopyImages(target, target_blobs, shape, order, reported);
  } else {
    copied = CopyRecords(c_, source_blobs, target, target_blobs, c_.GetRecordCount());
    target.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
    for (int i = 1; i <= shape.SecondaryCount; ++i)
      target.BuildSecondaryIndex(shape.Indexes[static_cast<std::size_t>(i)], nullptr);
  }
  target.Table()->SetLastAutoInc(table.GetLastAutoInc());
  target.Table()->SetLastRecordID(table.GetLastRecordID());
  target_blobs.Close();
  target.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
  target.CloseCursor();
  return copied;
}

// The new table, on the closed target cursor, with the primary and full-text
// indexes only: the secondary indexes are built after the copy from their
// keys in key order; the primary index follows the appends (with BLOBs) or
// is built the same way.
void TTableOptimize::CreateNewTable(TDataCursor& target, const TTableShape& shape) const {
  target.SetTableName(temp_name_);
  target.SetDisplayName(c_.GetTableDisplayName());
  target.Exclusive = true;
  TTableShape bare = shape;
  bare.SecondaryCount = 0;
  bare.Options.Atomic = false;  // the new files move in by the exchange that follows
  for (int i = 1; i < kTextIndexSlot; ++i) bare.Indexes[static_cast<std::size_t>(i)] = TIndexDescriptor{};
  bare.CreateTable(target);
  target.KeepRecordIDs = true;
  target.NoTriggers = true;
  // Nothing reads the new table after a failure (it is deleted) or a crash
  // (a stray temporary table): its flushes keep no rollback journal.  The
  // exchange syncs its files before they move in.
  target.PrivateTable = true;
}

int32_t TTableOptimize::CopyImages(TDataCursor& target, TCursorBlobs& target_blobs, const TTableShape& shape,
                                   TReadOrder order, int32_t reported) {
  std::vector<TDataCursor::TSortedKeys> keys(static_cast<std::size_t>(shape.SecondaryCount) + 1);
  // Room for every live record's key up front: growing the key arrays batch
  // by batch moved them again and again.
  const auto live = static_cast<std::size_t>(std::max(c_.GetRecordCount(), 0));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i].Keys.reserve(live * shape.Indexes[i].KeyLength());
    keys[i].Numbers.reserve(live);
  }
  TCopySource from;
  from.ReportedBefore = reported;
  // Read as they lie, the primary index's keys, gathered batch by batch like
  // the others, are checked as each batch comes in.
  const bool check_order = order == TReadOrder::AsTheyLie;
  if (check_order) {
    from.Physical = true;
  } else if (!c_.IsPhysicalOrder() && TRecordRunReader::Usable(*c_.Table())) {
    // An index that visits the records in ascending physical order lets them
    // be read straight from the file in runs.
    from.InOrder.reserve(live);
    c_.CollectKeyRangeRecords({}, {}, from.InOrder);
    if (from.InOrder.size() != live || !std::is_sorted(from.InOrder.begin(), from.InOrder.end())) from.InOrder = {};
  }
  // The disk takes the new records as they are written (every few
  // megabytes, then the rest once all are written) while the copy goes on
  // and the indexes are built: the exchange's flush finds little left.
  TBaseFile* const data = target.Table()->DataFile->File;
  std::size_t unflushed = 0;
  const int32_t copied = CopyRecordImages(
      c_, target, target_blobs, c_.GetRecordCount(),
      [&](const uint8_t* images, const int32_t* numbers, std::size_t count) {
        for (std::size_t i = 0; i < keys.size(); ++i) target.GatherKeys(shape.Indexes[i], images, numbers, count, keys[i]);
        if (check_order) CheckKeysFollow(c_, keys[0], shape.Indexes[0].KeyLength(), count);
        unflushed += count * c_.GetRecordSize();
        if (unflushed >= kWriteBackStep) {
          if (data) data->StartWriteBack();
          unflushed = 0;
        }
      },
      from);
  target.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
  if (data) data->StartWriteBack();
  BuildIndexes(target, shape, keys, copied);
  return copied;
}

// Each index's pages go to the disk while the next one is built.  In a large
// rebuild they also go while the index is still being written (tens of
// megabytes for an index of long keys), so the disk is not left idle until
// the index ends and then handed all of it at once.
void TTableOptimize::BuildIndexes(TDataCursor& target, const TTableShape& shape,
                                  std::vector<TDataCursor::TSortedKeys>& keys, int32_t copied) const {
  TBaseFile* const index = target.Table()->IndexFile->File;
  std::optional<TWriteBackPacer> pacer;
  if (index && static_cast<std::size_t>(copied) * c_.GetRecordSize() >= kWriteBackStep)
    pacer.emplace(*index, std::chrono::milliseconds(5));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    target.BuildIndexFromKeys(shape.Indexes[i], i == 0, keys[i]);
    keys[i] = {};
    if (index) index->StartWriteBack();
  }
}

void TTableOptimize::Exchange() {
  ExchangeTableFiles(*c_.Database(), temp_name_, c_.GetTableName(), TTableBackupNames::Backup, !no_backup_);
}

void TTableOptimize::Discard() {
  try {
    c_.CloseCursor();
  } catch (...) {
    // Cleanup after a failed optimize: the optimize's own error is what the caller sees.
  }
  if (!temp_name_.empty()) {
    try {
      c_.Database()->DeleteTable(temp_name_);
    } catch (...) {
      // Cleanup after a failed optimize: a leftover temporary table is harmless.
    }
  }
}

}  // namespace tarn
