// TPutOffKeys: the keys a statement's appends give its target's non-unique
// indexes, kept instead of inserted one by one and inserted in key order
// when the table is next read or committed.
//
// A statement that appends many records in a transaction (INSERT ...
// SELECT, in its own or in the caller's) inserted each record's key into
// every index at once: the keys of a secondary index arrive in the source's order, so
// each insert descended to a leaf far from the last one.  Kept and sorted,
// the keys of one commit interval reach each leaf once after another, with
// the pages of the descent still at hand.  Only non-unique indexes are put
// off: their keys end in the RecordID, so no insert of them can be refused,
// and an append raises every error it raised before.  The owner (the
// cursor, TDataCursor::PutOffKeys) hands the kept keys to its insert before
// anything reads the table's index pages, before a commit, and drops them
// when the transaction is rolled back; an append that fails after keeping
// its keys takes them back (DropRecord).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarn {

// One kept key handed to the insert: its bytes (the index's key length) and
// its record number.
struct TKeptKey {
  const uint8_t* Key;
  int32_t RecordNo;
};

class TPutOffKeys {
 public:
  // Keeps the key (`length` bytes) of record `record_no` for index `index`.
  void Add(uint8_t index, const uint8_t* key, uint16_t length, int32_t record_no);
  // Forgets the keys of record `record_no` if they are the last kept of
  // their index: those an append kept before it failed.
  void DropRecord(int32_t record_no);
  bool Empty() const { return count_ == 0; }
  std::size_t Count() const { return count_; }
  // Hands the kept keys to insert, index by index, each index's keys at once
  // in ascending order of their bytes; nothing is kept afterwards, whatever
  // insert raises.
  void Drain(const std::function<void(uint8_t index, const TKeptKey* keys, std::size_t count)>& insert);
  void Clear();

 private:
  struct TIndexKeys {
    uint16_t Length = 0;
    // Per key: its bytes, then the record number (4 bytes, native order).
    std::vector<uint8_t> Entries;
  };
  std::vector<TIndexKeys> indexes_;
  std::size_t count_ = 0;
};

}  // namespace tarn
