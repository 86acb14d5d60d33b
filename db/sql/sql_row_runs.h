// TRowRuns: the rows of a result too many to sort in memory at once, written
// out in sorted runs and merged back in key order.
//
// Each row is a record image of the result table followed by its key under
// the result cursor's active index, the order the rows take.  Write adds one
// run: a batch of rows in the order given (the batch sorted by the caller).
// The runs go to a scratch file without a name in the result table's folder
// (the system's temporary folder when that one takes none): no other process
// can open it, and it is gone when the object goes or its process dies.
// Merge hands every row back once, ascending by key (CompareKeys), rows with
// equal keys in the order they were written, so that a sort by runs gives
// the order of one stable sort of all rows.
//
// Memory: the merge reads each run through a buffer of its own, together a
// quarter of the budget given; it merges at most a fixed number of runs at
// once (fewer when the budget is small), merging groups of consecutive runs
// into longer runs at the end of the file first, so the memory stays within
// the budget however many rows come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/os/os_file.h"

namespace tarn {

class TDataCursor;

class TRowRuns {
 public:
  // Rows of record_size bytes; the cursor's active index orders them.
  // budget: the bytes the caller's batch of rows takes, the bound of the
  // merge's buffers.
  TRowRuns(TDataCursor& cursor, std::size_t record_size, std::size_t budget);
  ~TRowRuns();
  TRowRuns(const TRowRuns&) = delete;
  TRowRuns& operator=(const TRowRuns&) = delete;

  // Writes count rows as one run, the k-th being the record at records +
  // order[k] * record size with its key at keys + order[k] * key length.
  void Write(const uint8_t* records, const uint8_t* keys, const uint32_t* order, std::size_t count);
  std::size_t RunCount() const { return runs_.size(); }
  std::size_t RowCount() const { return rows_; }
  // Calls take with each record written (a copy the call may change), in
  // key order; the runs are gone afterwards.
  void Merge(const std::function<void(uint8_t* record)>& take);

 private:
  struct TRun {
    int64_t Offset;
    std::size_t Count;
  };
  class TReader;
  // Merges runs [first, last) into a new run at the end of the file.
  TRun MergeGroup(std::size_t first, std::size_t last);
  // Merges runs [first, last), each row to emit (row: record and key).
  void MergeRuns(std::size_t first, std::size_t last, const std::function<void(uint8_t* row)>& emit);
  // Appends rows to the file through the write buffer; Flush writes it.
  void Put(const uint8_t* record, const uint8_t* key);
  void FlushWrites();
  void Open();

  TDataCursor& c_;
  std::size_t record_size_;
  uint16_t key_length_;
  std::size_t entry_;     // record and key
  std::size_t fan_in_;    // runs merged at once
  std::size_t reads_;     // bytes of read buffers together
  os::TOSFileHandle file_;
  std::vector<TRun> runs_;
  std::size_t rows_ = 0;
  int64_t end_ = 0;       // the file's written length
  std::vector<uint8_t> out_;
  std::size_t out_used_ = 0;
};

}  // namespace tarn
