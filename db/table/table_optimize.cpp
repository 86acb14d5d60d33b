// TDataCursor::OptimizeTable: the table is rebuilt into a new table beside it,
// its records in the order of the chosen index and no deleted slot left, and
// the new files are exchanged for the old ones by the whole-file exchange
// (the old files stay under the backup names unless no backup is wanted).
// A failure before the exchange leaves the old table as it was; one inside
// the exchange puts the old files back.  The new table's files are deleted
// either way.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "db/engine/data_directory.h"
#include "db/engine/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/file_exchange.h"
#include "db/engine/file_name_routines.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_remote.h"
#include "db/table/data_cursor.h"
#include "db/table/record_run_reader.h"
#include "db/table/table_copy.h"
#include "db/table/write_back_pacer.h"

namespace tarn {

namespace {

// Raised when records read as they lie turn out not to follow the primary
// index; records is how many were read (and their progress reported).
struct TNotAsTheyLie {
  int32_t Records;
};

// How the records are read: walking the active index, or as they lie.
enum class TReadOrder { ByIndex, AsTheyLie };

// Rebuilds the open source table into the new table temp_name (created
// here, private to its cursor) in the order of the source's active index;
// returns the number of records copied.  reported: records whose progress a
// stopped earlier copy reported already.
int32_t CopyIntoNewTable(TDataCursor& source, TCursorBlobs& source_blobs, TDataDirectory* database,
                         const TTableShape& shape, const std::string& temp_name, TReadOrder order,
                         int32_t reported) {
  TDataTable& table = *source.Table();
  int32_t copied = 0;
  TDataCursor target(database);
  target.SetTableName(temp_name);
  target.SetDisplayName(source.GetTableDisplayName());
  target.Exclusive = true;
  // The secondary indexes are built after the copy from their keys in
  // key order; the primary index follows the appends (with BLOBs) or is
  // built the same way.
  TTableShape bare = shape;
  bare.SecondaryCount = 0;
  bare.Options.Atomic = false;  // the new files move in by the exchange that follows
  for (int i = 1; i < kTextIndexSlot; ++i) bare.Indexes[static_cast<std::size_t>(i)] = TIndexDescriptor{};
  bare.CreateTable(target);
  target.KeepRecordIDs = true;
  target.NoTriggers = true;
  // Nothing reads the new table after a failure (it is deleted) or a
  // crash (a stray temporary table): its flushes keep no rollback journal.
  // The exchange syncs its files before they move in.
  target.PrivateTable = true;
  target.OpenCursor();
  TCursorBlobs target_blobs(target);
  target.SetRecordWriteHooks(&target_blobs);
  target_blobs.SetTextIndexParams(shape.TextParams);
  target.SetActiveIndex(kPhysicalOrder);
  if (table.GetBlobFieldCount() == 0) {
    // Without BLOBs the records go over as they are, every index's keys
    // gathered on the way, and the primary index is built like the
    // secondary ones.
    std::vector<TDataCursor::TSortedKeys> keys(static_cast<std::size_t>(shape.SecondaryCount) + 1);
    // Room for every live record's key up front: growing the key arrays
    // batch by batch moved them again and again.
    const auto live = static_cast<std::size_t>(std::max(source.GetRecordCount(), 0));
    for (std::size_t i = 0; i < keys.size(); ++i) {
      keys[i].Keys.reserve(live * shape.Indexes[i].KeyLength());
      keys[i].Numbers.reserve(live);
    }
    TCopySource from;
    from.ReportedBefore = reported;
    // Read as they lie, each record's key under the active (unique) index
    // must follow the one before.  That index is the primary one: its keys,
    // gathered batch by batch like the others, are checked as each batch
    // comes in.
    const bool check_order = order == TReadOrder::AsTheyLie;
    if (check_order) {
      from.Physical = true;
    } else if (!source.IsPhysicalOrder() && TRecordRunReader::Usable(table)) {
      // An index that visits the records in ascending physical order lets
      // them be read straight from the file in runs.
      from.InOrder.reserve(live);
      source.CollectKeyRangeRecords({}, {}, from.InOrder);
      if (from.InOrder.size() != live || !std::is_sorted(from.InOrder.begin(), from.InOrder.end()))
        from.InOrder = {};
    }
    // The disk takes the new records as they are written (every few
    // megabytes, then the rest once all are written) while the copy goes on
    // and the indexes are built: the exchange's flush finds little left.
    TBaseFile* const data = target.Table()->DataFile->File;
    constexpr std::size_t kWriteBackStep = std::size_t{8} << 20;
    std::size_t unflushed = 0;
    copied = CopyRecordImages(
        source, target, target_blobs, source.GetRecordCount(),
        [&](const uint8_t* images, const int32_t* numbers, std::size_t count) {
          for (std::size_t i = 0; i < keys.size(); ++i)
            target.GatherKeys(shape.Indexes[i], images, numbers, count, keys[i]);
          if (check_order) {
            // Every record handed over has had its progress reported.
            const std::size_t length = shape.Indexes[0].KeyLength();
            const std::size_t total = keys[0].Numbers.size();
            const uint8_t* key = keys[0].Keys.data() + (total - count) * length;
            for (std::size_t k = total - count; k < total; ++k, key += length)
              if (k > 0 && source.CompareKeys(key - length, key, static_cast<uint16_t>(length)) >= 0)
                throw TNotAsTheyLie{static_cast<int32_t>(total)};
          }
          unflushed += count * source.GetRecordSize();
          if (unflushed >= kWriteBackStep) {
            if (data) data->StartWriteBack();
            unflushed = 0;
          }
        },
        from);
    target.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
    if (data) data->StartWriteBack();
    // Each index's pages go to the disk the same way while the next one is
    // built.  In a large rebuild they also go while the index is still being
    // written (tens of megabytes for an index of long keys), so the disk is
    // not left idle until the index ends and then handed all of it at once.
    TBaseFile* const index = target.Table()->IndexFile->File;
    std::optional<TWriteBackPacer> pacer;
    if (index && static_cast<std::size_t>(copied) * source.GetRecordSize() >= kWriteBackStep)
      pacer.emplace(*index, std::chrono::milliseconds(5));
    for (std::size_t i = 0; i < keys.size(); ++i) {
      target.BuildIndexFromKeys(shape.Indexes[i], i == 0, keys[i]);
      keys[i] = {};
      if (index) index->StartWriteBack();
    }
    pacer.reset();
  } else {
    copied = CopyRecords(source, source_blobs, target, target_blobs, source.GetRecordCount());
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

}  // namespace

int32_t TDataCursor::OptimizeTable(std::string_view index_name, bool no_backup) {
  if (remote_) return remote_->OptimizeTable(std::string(index_name), no_backup);
  CommitBeforeStructureChange();
  RequireClosed();
  RequireExclusive();
  RequireWritable();
  std::string temp_name;
  int32_t copied = 0;
  try {
    OpenCursor();
    RequireWritable();
    SetIndexName(index_name);
    TCursorBlobs source_blobs(*this);
    const TTableShape shape = TTableShape::Of(*this, source_blobs);
    // Records filled in by appends lie in the order of the primary index:
    // they are copied as they lie, each key checked to follow the one
    // before, with no walk over the index first.  A key out of order stops
    // that copy, and the table is copied again by walking the index.
    TReadOrder order = idx_.Number == 0 && table_->GetBlobFieldCount() == 0 && TRecordRunReader::Usable(*table_)
                           ? TReadOrder::AsTheyLie
                           : TReadOrder::ByIndex;
    int32_t reported = 0;
    for (;;) {
      temp_name = ExtractBareFileName(database_->MakeTempTableName(), GetEngine().Settings.TableDataExtension);
      try {
        copied = CopyIntoNewTable(*this, source_blobs, database_, shape, temp_name, order, reported);
        break;
      } catch (const TNotAsTheyLie& stop) {
        database_->DeleteTable(temp_name);
        temp_name.clear();
        order = TReadOrder::ByIndex;
        reported = stop.Records;
      }
    }
    source_blobs.Close();
    CloseCursor();
    ExchangeTableFiles(*database_, temp_name, table_name_, TTableBackupNames::Backup, !no_backup);
  } catch (...) {
    try {
      CloseCursor();
    } catch (...) {
    }
    if (!temp_name.empty()) {
      try {
        database_->DeleteTable(temp_name);
      } catch (...) {
      }
    }
    throw;
  }
  return copied;
}

}  // namespace tarn
