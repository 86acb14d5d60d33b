// TTableOptimize: the rebuild of a table into new files holding its records
// in the order of one of its indexes (TDataCursor::OptimizeTable), on a
// closed exclusive writable cursor, in its phases:
//
//   Validate   the cursor may restructure the table;
//   Plan       the cursor opens on the chosen index and the table's shape is
//              taken; records filled in by appends lie in the order of the
//              primary index and are read as they lie, others by walking the
//              index;
//   rebuild    the records are copied into a new table beside the table, no
//              deleted slot left, and its indexes built (a record read as it
//              lies but out of key order stops that copy, and the table is
//              copied again by walking the index);
//   exchange   the new files take the old ones' place by the whole-file
//              exchange, the old ones kept under the backup names unless no
//              backup is wanted.
//
// A failure before the exchange leaves the old table as it was; one inside
// the exchange puts the old files back.  The new table's files are deleted
// either way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/table/data_cursor.h"

namespace tarn {

class TCursorBlobs;
struct TTableShape;

class TTableOptimize {
 public:
  TTableOptimize(TDataCursor& cursor, std::string_view index_name, bool no_backup);
  // The number of records copied.
  int32_t Run();

 private:
  // How the records are read: walking the active index, or as they lie.
  enum class TReadOrder { ByIndex, AsTheyLie };

  void Validate();
  TReadOrder Plan() const;
  void Rebuild(TCursorBlobs& source_blobs, const TTableShape& shape);
  // Rebuilds the open table into the new table temp_name_ (created here,
  // private to its cursor) in the order of the active index; returns the
  // number of records copied.  reported: records whose progress a stopped
  // earlier copy reported already.
  int32_t CopyIntoNewTable(TCursorBlobs& source_blobs, const TTableShape& shape, TReadOrder order,
                           int32_t reported);
  void CreateNewTable(TDataCursor& target, const TTableShape& shape) const;
  // The copy of a table without BLOB fields: the records go over as they
  // are, every index's keys gathered on the way, and every index is built
  // from its keys.
  int32_t CopyImages(TDataCursor& target, TCursorBlobs& target_blobs, const TTableShape& shape, TReadOrder order,
                     int32_t reported);
  void BuildIndexes(TDataCursor& target, const TTableShape& shape, std::vector<TDataCursor::TSortedKeys>& keys,
                    int32_t copied) const;
  void Exchange();
  void Discard();

  TDataCursor& c_;
  std::string index_name_;
  bool no_backup_;
  std::string temp_name_;
  int32_t copied_ = 0;
};

}  // namespace tarn
