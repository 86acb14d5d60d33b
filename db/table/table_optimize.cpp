// TDataCursor::OptimizeTable: the table is rebuilt into a new table beside it,
// its records in the order of the chosen index and no deleted slot left, and
// the new files are exchanged for the old ones by the whole-file exchange
// (the old files stay under the backup names unless no backup is wanted).
// A failure before the exchange leaves the old table as it was; one inside
// the exchange puts the old files back.  The new table's files are deleted
// either way.
#include <algorithm>
#include <memory>
#include <vector>
#include <string>

#include "db/engine/data_directory.h"
#include "db/engine/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/file_exchange.h"
#include "db/engine/file_name_routines.h"
#include "db/engine/physical_file.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_remote.h"
#include "db/table/data_cursor.h"
#include "db/table/record_run_reader.h"
#include "db/table/table_copy.h"

namespace tarn {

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
    temp_name = ExtractBareFileName(database_->MakeTempTableName(), GetEngine().TableDataExtension);
    {
      TDataCursor target(database_);
      target.SetTableName(temp_name);
      target.SetDisplayName(GetTableDisplayName());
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
      if (table_->GetBlobFieldCount() == 0) {
        // Without BLOBs the records go over as they are, every index's keys
        // gathered on the way, and the primary index is built like the
        // secondary ones.
        std::vector<TSortedKeys> keys(static_cast<std::size_t>(shape.SecondaryCount) + 1);
        // Room for every live record's key up front: growing the key arrays
        // batch by batch moved them again and again.
        const auto live = static_cast<std::size_t>(std::max(GetRecordCount(), 0));
        for (std::size_t i = 0; i < keys.size(); ++i) {
          keys[i].Keys.reserve(live * shape.Indexes[i].KeyLength());
          keys[i].Numbers.reserve(live);
        }
        // An index that visits the records in ascending physical order (a
        // primary index filled by appends) lets them be read straight from
        // the file in runs.
        std::vector<int32_t> in_order;
        if (!IsPhysicalOrder() && TRecordRunReader::Usable(*table_)) {
          in_order.reserve(live);
          CollectKeyRangeRecords({}, {}, in_order);
          if (in_order.size() != live || !std::is_sorted(in_order.begin(), in_order.end())) in_order = {};
        }
        copied = CopyRecordImages(
            *this, target, target_blobs, GetRecordCount(),
            [&](const uint8_t* images, const int32_t* numbers, std::size_t count) {
              for (std::size_t i = 0; i < keys.size(); ++i)
                target.GatherKeys(shape.Indexes[i], images, numbers, count, keys[i]);
            },
            in_order);
        target.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
        // The records are all written: the disk takes them while the indexes
        // are built, and the exchange's flush finds little left to wait for.
        StartFileWriteBack(target.Table()->DataFile->File);
        for (std::size_t i = 0; i < keys.size(); ++i) {
          target.BuildIndexFromKeys(shape.Indexes[i], i == 0, keys[i]);
          keys[i] = {};
        }
      } else {
        copied = CopyRecords(*this, source_blobs, target, target_blobs, GetRecordCount());
        target.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
        for (int i = 1; i <= shape.SecondaryCount; ++i)
          target.BuildSecondaryIndex(shape.Indexes[static_cast<std::size_t>(i)], nullptr);
      }
      target.Table()->SetLastAutoInc(table_->GetLastAutoInc());
      target.Table()->SetLastRecordID(table_->GetLastRecordID());
      target_blobs.Close();
      target.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
      target.CloseCursor();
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
