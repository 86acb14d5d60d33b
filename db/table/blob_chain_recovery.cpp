// TBlobFile::RecoverChain: a freed chain lies on the free list last block
// first, each block linked to the one before it in the chain, every block
// stamped with the revision of the delete and the first block still holding
// the BLOB's total size.  The list is walked read-only to the first block of
// that stamp, the run is followed to a block with a total size, and only a
// run whose used bytes add up to that size is changed: its links are turned
// round, it leaves the list (the block before it, or the list head, takes the
// first block's old link) and the free set is walked again when next needed.
#include <algorithm>
#include <vector>

#include "db/table/blob_block.h"
#include "db/table/blob_file.h"

namespace tarn {

namespace {

struct TFreeBlockFacts {
  int32_t Next = 0, Revision = 0, Total = 0;
  uint16_t Used = 0;
};

}  // namespace

bool TBlobFile::RecoverChain(TCacheCursor* cursor, int32_t stamp, int32_t& first) {
  first = 0;
  const auto count = static_cast<int32_t>(GetBlockCount());
  auto facts = [&](int32_t n, TFreeBlockFacts& out) {
    TBuffer* buffer = nullptr;
    if (n < 1 || n > count ||
        !GetBuffer(cursor, 0, static_cast<uint32_t>(n), false, TReadDirection::None, buffer) || !buffer)
      return false;
    const auto* block = static_cast<const TBlock*>(buffer);
    out = {block->GetNextBlock(), block->GetRevision(), block->GetBlobSize(), block->GetUsedBytes()};
    ReleaseBuffer(buffer);
    return true;
  };
  // The free block before the run (0: the run starts the list) and the run
  // from the chain's last block to its first.
  int32_t before = 0;
  std::vector<int32_t> visited;
  TFreeBlockFacts f;
  int32_t n = header_.FreeHead();
  for (;;) {
    if (n == 0 || std::find(visited.begin(), visited.end(), n) != visited.end() || !facts(n, f)) return false;
    visited.push_back(n);
    if (f.Revision == stamp) break;
    before = n;
    n = f.Next;
  }
  std::vector<int32_t> run;
  int64_t used = 0;
  for (;;) {
    run.push_back(n);
    used += f.Used;
    if (f.Total > 0) break;
    n = f.Next;
    if (n == 0 || std::find(run.begin(), run.end(), n) != run.end() || !facts(n, f) || f.Revision != stamp)
      return false;
  }
  if (used != f.Total) return false;
  const int32_t after = f.Next;

  auto set_next = [&](int32_t block_no, int32_t next) {
    TBuffer* buffer = nullptr;
    if (!GetBuffer(cursor, 0, static_cast<uint32_t>(block_no), false, TReadDirection::None, buffer) || !buffer)
      RaiseBuffersCorrupt();
    static_cast<TBlock*>(buffer)->SetNextBlock(next);
    ReleaseBuffer(buffer);
  };
  if (before == 0) SetFreeBlock(after);
  else set_next(before, after);
  for (std::size_t i = 0; i < run.size(); ++i) set_next(run[i], i == 0 ? 0 : run[i - 1]);
  HeaderReset();
  first = run.back();
  return true;
}

}  // namespace tarn
