// TTableAlter: a restructuring of a table (TDataCursor::AlterTable, see
// table_alter.cpp) in its phases, on a closed exclusive writable cursor.
//
//   Validate   the new definitions, checked as a create checks them;
//   Plan       the cursor opens, the table's shape is read and compared with
//              the wanted one to find how much work the change needs
//              (table_alter_work.h);
//   index rebuild (TAlteredIndexRebuild) when only indexes change;
//   in place   names, descriptions, versions and counters written over;
//   rebuild    the records copied into a new table (TAlterRecordCopy);
//   exchange   the new files take the old ones' place.
//
// Whatever ends the alter, the cursor is closed again.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/table/data_cursor.h"
#include "db/table/table_alter.h"
#include "db/table/table_alter_work.h"
#include "db/table/work_database.h"

namespace tarn {

class TCursorBlobs;
class TDataDirectory;

class TTableAlter {
 public:
  TTableAlter(TDataCursor& cursor, const TAlterTableRequest& request);
  void Run();

 private:
  struct TCloseAtEnd;
  void Validate();
  void Plan();
  void ReadCurrentShape();
  // False when an answer to a key violation stopped it (nothing changed).
  bool RebuildIndexes();
  void WriteInPlace();
  void Rebuild();
  // False when an answer stopped the copy.
  bool CopyIntoNewTable(TDataDirectory& work_db, const std::string& temp_name);
  // incoming: the new table's name in the table's folder, once it is there.
  void Exchange(TDataDirectory& work_db, const std::string& temp_name, std::string& incoming);
  void DiscardNewTable(TDataDirectory& work_db, const std::string& temp_name, const std::string& incoming);

  TDataCursor& c_;
  const TAlterTableRequest& request_;
  // The wanted settings; the wanted definitions are in wanted_.
  TTableCreateOptions options_;
  TAlterShape current_;
  TAlterShape wanted_;
  TAlterWork work_ = TAlterWork::InPlace;
  std::unique_ptr<TCursorBlobs> source_blobs_;
  // Where the temporary table or the index backup is made.
  std::optional<TWorkDatabase> work_database_;
};

}  // namespace tarn
