// TSpillFile: the changed blocks of one table file that a transaction has moved
// out of memory, in a file of the transaction's own.
//
// How the spill, the rollback journal and commit fit together:
// - Inside a transaction nothing reaches a table file before commit, so other
//   sessions and processes never see uncommitted data and a rollback only
//   drops what the transaction changed.  Without a spill every changed block
//   stays in the cache until commit, and a large transaction grows the cache
//   without bound.
// - A table file's cache (TBufferedFile) may keep at most a budget of blocks
//   during a transaction: the engine's MaxTransactionBufferFactor times the
//   file's cache size, but at least MinTransactionBufferSize bytes of blocks
//   (so a small cache does not send a load's working set back and forth to
//   the spill; the peak memory stays bounded by that floor).  When the cache is at its budget and every block is
//   changed or pinned, the least recently used half of the changed blocks that
//   no open record write has journalled goes here: their disk images (as the
//   table file would hold them, encrypted where the table is) are written in
//   runs, and their buffers are freed.
// - The spill file has no name (os::CreateAnonymousOSFile in the table's
//   folder): no other process can open it, and it is gone when the
//   transaction ends or its process dies.  The table files are untouched by
//   it, so a killed process leaves every table as before the transaction.
// - A block the spill holds is read from here, never from the table file, and
//   comes back into the cache marked changed (it differs from the table
//   file), so "a clean cached block holds what the table file holds" stays
//   true; the scan's read-through window and the direct record readers (which
//   read the table file) stay off while the spill holds anything, as they do
//   while changed blocks are cached.
// - Commit: the spilled blocks count as changed blocks of the file
//   (TBufferedFile::DirtyBlocks, HasDirtyBlocks), so the rollback journal
//   saves their old images like those of the cached ones before a table byte
//   is written (rollback_journal.h); the flush then copies the spilled blocks
//   the cache does not hold into the table file, writes the cached changed
//   blocks, and only when all of it went out drops the spill.  A commit that
//   fails or dies part-way is rolled back from the journal exactly as without
//   a spill.
// - Rollback (and any drop of the whole cache) drops the spill with the
//   cached changes.
//
// Layout: fixed-size slots of the table file's disk block size; a block keeps
// its slot until the spill is dropped (spilled again, it is written over its
// old image), so the file grows only with the distinct blocks spilled.  The
// slot of each block is found through pages of 1,024 block numbers.  A page
// whose blocks went out as one run of consecutive blocks in consecutive slots
// (as a load that appends spills them) is kept as that run alone, a few bytes
// for the page whatever the number of its blocks; any other page becomes a
// table of 4 bytes per block number, so the memory per row of a long load
// stays constant-bounded and small.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/os_file.h"

namespace tarn {

class TSpillFile {
 public:
  // A spill of blocks of block_size bytes, its file made in folder at the
  // first write.
  TSpillFile(std::string folder, uint32_t block_size);
  TSpillFile(const TSpillFile&) = delete;
  TSpillFile& operator=(const TSpillFile&) = delete;

  uint32_t BlockSize() const { return block_size_; }
  bool Empty() const { return held_ == 0; }
  std::size_t Count() const { return held_; }
  bool Holds(uint32_t block) const { return SlotOf(block) != 0; }
  // Writes the images of count blocks (ascending numbers; images one after
  // another, BlockSize bytes each); consecutive slots go out in one write.
  // False on a failed write (last OS error set): the blocks whose write
  // failed are not held.
  bool Put(const uint32_t* blocks, const uint8_t* images, std::size_t count);
  // Reads the image of a block the spill holds; false on a failed read.
  bool Get(uint32_t block, uint8_t* image);
  // Reads the images of count blocks the spill holds into images, one after
  // another; blocks whose slots follow one another are read in one call.
  // False on a failed read or a block not held.
  bool Get(const uint32_t* blocks, std::size_t count, uint8_t* images);
  // Forgets a block (its image no longer counts).
  void Forget(uint32_t block);
  // The blocks held, ascending.
  std::vector<uint32_t> Blocks() const;
  // Calls visit(block) for each block held, ascending, without making a list.
  template <typename TVisit>
  void ForEachBlock(TVisit&& visit) const {
    for (std::size_t page = 0; page < pages_.size(); ++page) {
      const TPage& p = pages_[page];
      const uint32_t base = static_cast<uint32_t>(page << kPageBits);
      if (!p.Slots) {
        for (uint32_t k = 0; k < p.RunCount; ++k) visit(base + p.RunFirst + k);
        continue;
      }
      for (uint32_t k = 0; k < kPageSize; ++k)
        if (p.Slots[k] != 0) visit(base + k);
    }
  }

 private:
  static constexpr uint32_t kPageBits = 10;
  static constexpr uint32_t kPageSize = 1u << kPageBits;
  // The blocks of one page: while Slots is not made, the run of RunCount
  // blocks from RunFirst (an offset in the page) held at the slots from
  // RunSlot on; else the slot of each block plus one (0: not held).
  struct TPage {
    uint32_t RunFirst = 0;
    uint32_t RunCount = 0;
    uint32_t RunSlot = 0;
    std::unique_ptr<uint32_t[]> Slots;
  };
  // The slot of a block plus one (0: not held).
  uint32_t SlotOf(uint32_t block) const {
    const uint32_t page = block >> kPageBits;
    if (page >= pages_.size()) return 0;
    const TPage& p = pages_[page];
    const uint32_t k = block & (kPageSize - 1);
    if (p.Slots) return p.Slots[k];
    return k - p.RunFirst < p.RunCount ? p.RunSlot + (k - p.RunFirst) + 1 : 0;
  }
  // Records the slot of a block not held.
  void SetSlot(uint32_t block, uint32_t slot);
  // Turns a page kept as a run into its table.
  static void MakeTable(TPage& p);
  bool Open();

  std::string folder_;
  uint32_t block_size_;
  os::TOSFileHandle file_;
  std::vector<TPage> pages_;
  std::size_t held_ = 0;
  uint32_t next_slot_ = 0;
};

}  // namespace tarn
