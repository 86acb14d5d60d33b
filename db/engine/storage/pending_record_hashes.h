// TPendingRecordHashes: records of a table whose bytes a writer (a cursor)
// has changed in their cached blocks while it put their RecordHash off, so
// that it can digest them several at a time.
//
// The writer names itself to the table (TDataTable::SetPendingHashes) with
// the range of record numbers it holds hashes of.  The table has it store
// them (StorePendingHashes) before anything reads one of those records
// through the table, flushes or commits it; and drops them
// (DropPendingHashes) before its cached blocks are dropped, so no hash is
// ever written into a block read again after a rollback.  Either call first
// takes the writer's name off the table.
#pragma once

namespace tarn {

class TPendingRecordHashes {
 public:
  virtual void StorePendingHashes() = 0;
  virtual void DropPendingHashes() = 0;

 protected:
  ~TPendingRecordHashes() = default;
};

}  // namespace tarn
