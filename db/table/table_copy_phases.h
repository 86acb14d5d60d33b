// TTableCopy: the copy of what an open cursor shows into a new table
// (TDataCursor::CopyTable, table_copy.h), in its phases:
//
//   open       a closed cursor is opened for the copy (and closed again
//              after it); the target database is opened by name unless it
//              is the cursor's own (and closed again after the copy);
//   shape      the new table's definitions: the fields the cursor shows
//              (hidden fields left out, computed ones stored, a shown
//              RecordID or RecordHash left to the copy's own) and, when
//              asked, the indexes whose key fields the copy has;
//   copy       the new table is made and every record the cursor shows is
//              appended with its RecordID and hash, BLOBs copied whole.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

class TCursorBlobs;
class TDataCursor;
class TDataDirectory;
class TDataSession;
struct TTableShape;

class TTableCopy {
 public:
  TTableCopy(TDataCursor& cursor, std::string_view target_database, std::string_view new_name, bool copy_indexes);
  void Run();

 private:
  struct TOpenForCopy;
  struct TTargetRelease;
  // The database named (empty: the cursor's own).
  TDataDirectory* OpenTarget(TDataSession* session) const;
  TTableShape CopyShape(TCursorBlobs& source_blobs) const;
  void CopyInto(TDataDirectory* target, TCursorBlobs& source_blobs, const TTableShape& shape);

  TDataCursor& c_;
  std::string target_database_;
  std::string new_name_;
  bool copy_indexes_;
};

}  // namespace tarn
