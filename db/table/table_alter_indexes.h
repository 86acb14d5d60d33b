// TAlteredIndexRebuild: the index rebuild of a restructuring whose records
// keep their form (TTableAlter), on its open exclusive cursor.
//
// Check: the keys of every index to build anew are gathered from the live
// records first, under the new definitions, and the records a new unique
// index refuses are found in physical order: a record whose key an earlier,
// kept record already has is a key violation, asked about with the index's
// name.  Nothing has changed yet, so a stop (or, without a handler, the
// key-violation error) leaves the table as it was.
// Replace: the index file is copied to its backup, surplus indexes are
// deleted from the last down, changed ones are emptied and given their new
// definitions, added ones are defined, and each gets the keys of the kept
// records in key order; a rebuilt full-text index gets the words of each kept
// record under the new parameters.  Last, the refused records leave the table
// (keys of the indexes that held them, words, BLOBs, slot).  Any failure puts
// the backup back in the index file's place and reads the headers again; a
// completed rebuild keeps the new file and deletes the backup when no backup
// is wanted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/table/rounded_progress.h"

namespace tarn {

class TCursorBlobs;
class TDataCursor;
class TDataDirectory;
struct TIndexDescriptor;
struct TIndexRebuildPlan;

class TAlteredIndexRebuild {
 public:
  using TAskKeyViolation = std::function<bool(const std::string& index_name)>;
  // Without ask_key_violation a refused record raises the key violation.
  TAlteredIndexRebuild(TDataCursor& cursor, const TIndexRebuildPlan& plan, TCursorBlobs& blobs,
                       const TAskKeyViolation& ask_key_violation);
  // False, with nothing changed, when an answer to a key violation stops it.
  bool Run();

 private:
  // The keys of one index being rebuilt, one per live record in physical
  // order, and their order by key.
  struct TRebuiltKeys {
    int Slot = 0;
    uint16_t Length = 0;
    std::vector<uint8_t> Keys;
    std::vector<uint32_t> Order;
    const uint8_t* Key(uint32_t i) const { return Keys.data() + std::size_t{i} * Length; }
  };

  const TIndexDescriptor& Wanted(int slot) const;
  // False when an answer stopped the rebuild.
  bool Check();
  void GatherKeys();
  bool FindRefused();
  // Sorts k's keys and, for a unique index, numbers the groups of equal keys
  // (by position in numbers_) and sizes kept for them.
  void SortKeys(TRebuiltKeys& k, std::vector<uint32_t>& group, std::vector<bool>& kept);
  void Replace();
  void RedefineIndexes(int old_count);
  void InsertKeys();
  void RebuildTextIndex();
  void DropRefused();
  void ReadImage(int32_t n);

  TDataCursor& c_;
  const TIndexRebuildPlan& plan_;
  TCursorBlobs& blobs_;
  const TAskKeyViolation& ask_;
  const TDataDirectory& backup_database_;
  std::vector<TRebuiltKeys> rebuilt_;
  bool text_ = false;
  TRoundedProgress progress_;
  std::vector<int32_t> numbers_;  // the live records, in physical order
  std::vector<bool> refused_;     // by position in numbers_
  std::vector<uint8_t> image_;
};

}  // namespace tarn
