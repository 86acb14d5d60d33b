// TBulkAppend: records appended to an empty table that an exclusive cursor
// holds (a delimited text import), with the results and errors of one
// AppendRecord per record but without a key insert or a cache buffer each.
//
// Append gives a record its auto-increment values, RecordID and RecordHash
// (unless the options leave the hash out) and checks its field constraints
// (raising as AppendRecord does) and keeps it.  Finish writes the kept records straight to the data file in runs of
// consecutive blocks (TBlockRun) and builds every index bottom-up from the
// sorted keys.  A key that repeats an earlier record's in a unique index
// ends the records where AppendRecord would have refused it: the records
// before it are written and the key violation of the first index it repeats
// in is raised.  Kept records that pass 64 MB are checked for repeats and
// written on the way; their keys stay until Finish.  Finish runs once (a
// repeat found on the way runs it); call it after an Append error too, so
// the records before it are written.
//
// In a table others may open, the writes past the files' ends go under a run
// rollback journal begun before the first of them and finished by the flush
// that writes the new headers (TDataTable::BeginWritesPastEnd): a death in
// between leaves the table as the append found it.
//
// A cursor that keeps RecordIDs (a table's rebuild) keeps each record's own;
// otherwise each record takes the next one.
//
// With RepeatsRaiseAtAppend (an exclusive cursor's deferred appends) a key
// that repeats an earlier record's in a unique index raises its violation at
// the Append that brings it, as AppendRecord would, and the run goes on
// without that record.  While a unique index's keys come in ascending order
// (an auto-increment key) each is compared with the one before only;
// otherwise an ordered set of the keys so far answers.
//
// The memory of a run is bounded by its unwritten records (64 MB) and the
// keys of the indexes it builds at Finish: with PrimaryInOrder and no other
// index, by the unwritten records alone.
//
// Usable: a local cursor, exclusive and writable, outside a transaction,
// with no record triggers or record error handlers, a table with no slot
// (live or deleted), no BLOB field, no full-text index and every index
// empty.  Otherwise AppendRecord is the way.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "db/table/data_cursor.h"
#include "db/table/unfilled_allocator.h"

namespace tarn {

struct TBulkAppendOptions {
  // False for a table no other cursor reads (a statement's private result):
  // the hash only tells a reader that a record changed since it read it.
  bool ComputeHash = true;
  bool RepeatsRaiseAtAppend = false;
  // The caller knows no key can repeat (every unique index ends with
  // RecordID, which each record takes anew): the unique indexes' keys are
  // sorted for their build only, not searched for repeats.
  bool NoUniqueCheck = false;
  // The data and index headers are kept as the run finds them, for Abandon;
  // the table's cached blocks must all be written out before.
  bool Abandonable = false;
  // The caller appends the records in the primary index's key order (each
  // key, with the RecordID the record takes, above the one before): the
  // primary index is loaded as the records are written (TIndexStreamLoad)
  // instead of from keys kept to the end, so that its memory does not grow
  // with the records.  Taken with NoUniqueCheck only; a key out of order
  // raises the index's corrupt error.
  bool PrimaryInOrder = false;
  // The records kept in memory before they are written out, in bytes.  A
  // caller whose records need no check for repeated unique keys may keep
  // fewer: the run's buffer then stays small and is written into again,
  // instead of growing with the records (fresh memory the system must
  // clear page by page).
  std::size_t MostUnwrittenBytes = std::size_t{64} << 20;
};

class TIndexStreamLoad;

class TBulkAppend {
 public:
  explicit TBulkAppend(TDataCursor& cursor, TBulkAppendOptions options = {});
  ~TBulkAppend();
  TBulkAppend(const TBulkAppend&) = delete;
  TBulkAppend& operator=(const TBulkAppend&) = delete;

  static bool Usable(TDataCursor& cursor);

  // Room for count more records, for a caller that knows how many come.
  void Reserve(std::size_t count);
  using TUnfilledBytes = std::vector<uint8_t, TUnfilledAllocator<uint8_t>>;
  // Returns the record's slot number.
  int32_t Append(const uint8_t* record);
  // Appends the count records lying one after another in images, as Append
  // of each in turn would.  As the run's first records (within its bound of
  // unwritten records) they are kept where they lie, without a copy: images
  // is swapped with the run's own empty buffer.
  void AppendImages(TUnfilledBytes& images, std::size_t count);
  // Takes the primary index keys of the count records appended so far, when
  // they are the run's only records and none is written yet, instead of
  // building them again: the k-th record's key lies at keys + order[k] *
  // key_length,
  // as the cursor's BuildKey made it from the record given to Append (with
  // the RecordID the record held there), and the records came in the index's
  // order, so that (their new RecordIDs ascending) it is built without
  // sorting the keys again.  Otherwise nothing is taken.
  void TakePrimaryKeys(const uint8_t* keys, const uint32_t* order, std::size_t count, std::size_t key_length);
  void Finish();
  // An Append that failed to write kept records out leaves the run unusable.
  bool Failed() const { return failed_; }
  // Leaves the table as the run found it, empty: every cached block of the
  // data and index files is dropped, their headers are put back and the data
  // file is cut back to its header.  Abandonable runs only.
  void Abandon();
  // The auto-increment value the last kept record was given (0: none yet).
  int32_t LastAssignedAutoInc() const { return now_.Assigned; }

 private:
  // Per kept record: the highest auto-increment value, RecordID and the last
  // auto-increment value assigned (0: none yet) once it is appended.
  struct TCounters {
    int32_t AutoInc;
    int32_t RecordID;
    int32_t Assigned;
  };
  // Gathers the keys of the unwritten records; returns the number of
  // records before the first repeated unique key (all when none) and the
  // index it repeats in.
  std::size_t RecordsBeforeRepeat(int& index);
  // Makes the record copied to images_ at offset at (the next after the
  // kept ones) a kept record, as Append describes; returns its slot number.
  // A failure drops the images from at on.
  int32_t KeepAt(std::size_t at);
  // Writes the kept records out once they pass the bound of unwritten ones.
  void WriteIfFull();
  // Raises the key violation of the first unique index in which the record
  // repeats a kept record's key; otherwise keeps its unique keys.
  void CheckUniqueKeys(const uint8_t* record, int32_t n);
  void WriteRecords(std::size_t count);
  // Hands the primary keys of the first count unwritten records to the
  // primary index's load (PrimaryInOrder).
  void LoadPrimaryKeys(std::size_t count);
  void BuildIndexes();

  TDataCursor& c_;
  TDataTable& table_;
  uint32_t size_;
  int index_count_;
  TUnfilledBytes images_;  // the unwritten records, each copied in whole
  std::vector<int32_t> numbers_;        // their slot numbers
  std::size_t written_ = 0;             // records already in the file
  std::vector<TDataCursor::TSortedKeys> keys_;
  std::vector<TCounters> counters_;  // of the unwritten records
  TCounters written_counters_{};     // of the last record written
  TCounters now_{};
  // Keys ordered as the active index orders them.
  struct TKeyLess {
    const TDataCursor* Cursor;
    bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
      return Cursor->CompareKeys(a.data(), b.data(), static_cast<uint16_t>(a.size())) < 0;
    }
  };
  // A unique index's keys so far while repeats raise at Append.
  struct TUniqueKeys {
    int Index = 0;
    bool Ascending = true;  // each key above the one before: Seen is empty
    std::set<std::vector<uint8_t>, TKeyLess> Seen;
  };
  std::vector<TUniqueKeys> unique_;
  std::vector<uint8_t> key_;
  TBulkAppendOptions options_;
  // Whether a field of the table is an auto-increment field (else a kept
  // record has no value of one to set or to count).
  bool auto_inc_ = false;
  bool finished_ = false;
  bool failed_ = false;
  std::vector<uint8_t> data_header_, index_header_;
  // The primary keys all came from TakePrimaryKeys, in order.
  bool primary_in_order_ = false;
  // PrimaryInOrder taken: the primary index's load, made at the first write.
  bool streamed_ = false;
  std::unique_ptr<TIndexStreamLoad> primary_;
  std::vector<uint8_t> last_key_;
};

}  // namespace tarn
