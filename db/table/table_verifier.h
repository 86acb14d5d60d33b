// TTableVerifier: verification or repair of a whole table
// (TDataCursor::RepairTable, table_verify.h) on a closed exclusive cursor, in
// its phases:
//
//   Validate   the cursor may verify (and, to repair, write) the table;
//   headers    the three headers, the record layout and the full-text
//              parameters;
//   records    every physical record in order: RecordID, checksum, deleted
//              state, BLOB references and chains, and its keys collected;
//   indexes    every collected key looked up, every index tree walked, and
//              the indexes rebuilt when a repair finds them unsound (or
//              always, when asked);
//   counters   the next RecordID, the next autoinc value and the record
//              count.
//
// The cursor is opened for repair while it runs and closed again whatever
// ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/table/table_verify.h"

namespace tarn {

class TBuffer;
class TCursorBlobs;
class TDataCursor;
class TRecord;
class TRecordRunReader;
struct TFieldDescriptor;

class TTableVerifier {
 public:
  TTableVerifier(TDataCursor& cursor, const TRepairOptions& options);
  ~TTableVerifier();
  // True when nothing was found wrong.
  bool Run();

 private:
  struct TBlobChainWalk;

  void Validate();
  // The phases after the cursor is open, with its BLOB and full-text helper.
  bool Check();
  void Log(const std::string& line);
  void Finding(const std::string& verify_text, const std::string& repair_text);
  std::string Of(int32_t n, int32_t id) const;
  void Progress(const std::string& verify_step, const std::string& repair_step, int percent);
  // False when the records cannot be read (their layout does not fit).
  bool CheckHeaders();
  // Every field of the cursor's layout lies within its record size (each
  // one outside is logged); records are read only then.
  bool RecordLayoutFits();
  void CheckTextIndexParams();
  void WalkRecords();
  // Record n, from the run reader or else through the cache (cached);
  // nullptr when the cache cannot give it.
  TRecord* ReadRecord(int32_t n, bool& cached);
  void CheckRecord(int32_t n, TRecord* record, bool& changed);
  // The record's RecordID, or the one it takes when its own is invalid.
  int32_t CheckRecordID(int32_t n, TRecord* record, bool& changed);
  void RecoverDeletedRecord(int32_t n, int32_t id, TRecord* record, bool& changed);
  void CheckLiveRecord(int32_t n, int32_t id, TRecord* record, bool& changed);
  void CheckRecordKeys(int32_t n, const uint8_t* image);
  void CheckBlobFields(int32_t n, int32_t id, uint8_t* image, bool deleted, bool& changed);
  bool VerifyBlobChain(int32_t& first, int32_t stamp, int32_t n, int32_t id);
  // Keeps record n's key of every index for CheckPendingKeys.
  void CollectKeys(int32_t n, const uint8_t* image);
  // Every collected key has its entry pointing to its record; the keys of
  // each index are looked up in key order, so consecutive look-ups read the
  // same index pages (a look-up per record in physical order would read a
  // random leaf each time once the index outgrows the cache).
  void CheckPendingKeys();
  void CheckIndexes();
  bool IndexTreesSound();
  bool SubtreeSound(int32_t page_no, int depth, int64_t& entries, std::vector<int32_t>& seen);
  void RebuildIndexes();
  // Record n's keys into every index (a repeated unique key raises the key
  // violation) and its words into the full-text index.
  void InsertRecordKeys(int32_t n, const uint8_t* image, std::vector<uint8_t>& key);
  // Takes record n, which a unique index refuses, out of the table.
  void DropRefusedRecord(TRecord* record);
  void FinalCounters();

  TDataCursor& c_;
  TCursorBlobs* blobs_ = nullptr;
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
  // A verification's records read straight from the data file in runs, into
  // one scratch record.
  std::unique_ptr<TRecordRunReader> reader_;
  std::unique_ptr<TBuffer> scratch_;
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
