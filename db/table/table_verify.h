// Verification and repair of a whole table through a closed exclusive
// cursor: the three headers, every physical record (RecordID, checksum,
// deleted records and their BLOB references), every BLOB chain and every
// index, with one log line per finding through the cursor's log handler and
// the stages through its stepped-progress handler.  Verification changes
// nothing on disk; repair fixes what it finds and rebuilds the indexes when
// they do not match the records (or always, when asked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class TDataCursor;
class TCursorBlobs;
class TRecord;
struct TFieldDescriptor;

struct TRepairOptions {
  bool VerifyOnly = true;
  // A BLOB block whose stamp differs from its field's takes the field's.
  bool RestampBlobRevisions = false;
  bool ForceIndexRebuild = false;
  // Every deleted record becomes live again (implies a rebuild); its BLOB
  // fields become null.
  bool RecoverDeleted = false;
};

class TTableVerifier {
 public:
  TTableVerifier(TDataCursor& cursor, TCursorBlobs& blobs, const TRepairOptions& options);
  // True when nothing was found wrong.
  bool Run();

 private:
  void Log(const std::string& line);
  void Finding(const std::string& verify_text, const std::string& repair_text);
  std::string Of(int32_t n, int32_t id) const;
  void Progress(const std::string& verify_step, const std::string& repair_step, int percent);
  // Every field of the cursor's layout lies within its record size (each
  // one outside is logged); records are read only then.
  bool RecordLayoutFits();
  void WalkRecords();
  void CheckRecord(int32_t n, TRecord* record, bool& changed);
  void CheckBlobFields(int32_t n, int32_t id, uint8_t* image, bool deleted, bool& changed);
  bool VerifyBlobChain(int32_t& first, int32_t stamp, int32_t n, int32_t id);
  // Keeps record n's key of every index for CheckPendingKeys.
  void CollectKeys(int32_t n, const uint8_t* image);
  // Every collected key has its entry pointing to its record; the keys of
  // each index are looked up in key order, so consecutive look-ups read the
  // same index pages (a look-up per record in physical order would read a
  // random leaf each time once the index outgrows the cache).
  void CheckPendingKeys();
  bool IndexTreesSound();
  bool SubtreeSound(int32_t page_no, int depth, int64_t& entries, std::vector<int32_t>& seen);
  void RebuildIndexes();
  void FinalCounters();

  TDataCursor& c_;
  TCursorBlobs& blobs_;
  TRepairOptions o_;
  bool repair_;
  bool sound_ = true;
  bool indexes_sound_ = true;
  int32_t tracker_ = 0;
  int32_t highest_id_ = 0;
  int32_t highest_autoinc_ = 0;
  int32_t live_ = 0;
  int last_percent_ = 0;
  std::vector<int32_t> ids_;
  // Per index: the collected keys (each the index's key length) and their
  // records.
  struct TPendingKeys {
    std::vector<uint8_t> Keys;
    std::vector<int32_t> Records;
  };
  std::vector<TPendingKeys> pending_;
  std::size_t pending_bytes_ = 0;
};

}  // namespace tarn
