// TBlockRun: new blocks appended to the end of a table file and written
// straight to it in runs of consecutive blocks, past the block cache.
//
// For a table private to its cursor (a rebuild's new table, which nothing
// else reads and which is deleted after a failure, or a table whose writes
// past its ends a run journal covers: TDataTable::BeginWritesPastEnd) outside
// a transaction, and a file with no free block to reuse (Usable): a rebuild then costs no cache
// buffer, eviction or dirty-list entry per record or index page.  Append
// numbers the next block of the file (the header counts it at once); Put
// turns a block with that number into its disk image (enciphered in an
// encrypted table) in the pending run; PutImage takes a disk image made by
// the caller.  The pending bytes go out up to a
// multiple of 256 KB in the file once they pass one (so that every write but
// a run's first and last starts and ends on those boundaries, and the
// system's file cache holds the file in large pages, which a scan reads
// back faster), when a block does not follow the run, and at Flush.  The
// file must not cache any block past its end.
//
// A long run into a disk file of a table that nothing else reads and no
// journal covers (a rebuild's new table) hands its parts, once it has
// written a few megabytes, to a writer thread of its own (TRunWriter): the
// copies into the system's file cache then go on beside the making of the
// next blocks.  The same bytes go to the same places; Flush returns once all
// are written, and a failed write raises there or at the next part.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

class TBuffer;
class TBufferedFile;
class TDataTable;
class TRunWriter;

class TBlockRun {
 public:
  TBlockRun(TDataTable& table, TBufferedFile& file);
  ~TBlockRun();
  TBlockRun(const TBlockRun&) = delete;
  TBlockRun& operator=(const TBlockRun&) = delete;

  // Blocks may be written this way to the file (free_head: the file's free
  // list head, 0 when empty).
  static bool Usable(TDataTable& table, TBufferedFile& file, int32_t free_head);

  uint32_t Append();
  void Put(TBuffer& block);
  void PutImage(uint32_t number, const uint8_t* image);
  void Flush();

 private:
  // Where the image of block `number` goes in the pending bytes (those
  // before it go out first unless it follows them); Placed counts it in.
  uint8_t* Slot(uint32_t number);
  void Placed(uint32_t number);
  TDataTable& table_;
  TBufferedFile& file_;
  // Writes the first `bytes` pending bytes; the rest move to the front.
  void WritePending(std::size_t bytes);
  // Hands the first `bytes` pending bytes to the writer thread; the rest
  // move to the front of a fresh buffer.
  void HandOver(std::size_t bytes);
  [[noreturn]] void RaiseWriteError() const;

  uint32_t block_size_;
  std::vector<uint8_t> run_;
  // The pending bytes: used_ of them, from file offset start_; the block
  // that would follow them.
  int64_t start_ = 0;
  std::size_t used_ = 0;
  uint32_t next_ = 0;
  // Bytes written or handed over so far, and the writer thread once the run
  // has one (only runs that may have one: thread_allowed_).
  int64_t written_ = 0;
  bool thread_allowed_ = false;
  std::unique_ptr<TRunWriter> writer_;
};

}  // namespace tarn
