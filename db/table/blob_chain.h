// TBlobChainStore: moves one BLOB's bytes between memory and its chain of
// blocks in a table's BLOB file.
//
// A stored BLOB of L > 0 bytes is a chain of ceil(L / D) blocks (D = B - 18):
// the first has previous block 0 and total size L, each later one names the
// block before it and has total size 0, all carry the revision of the record
// that owns the chain, every block but the last is full and the last names no
// next block.  A field with a compression level 1..9 stores the compressed
// form; compression works in a scratch buffer, so callers always hand in and
// get back plain bytes.
//
// Everything read from the file is checked before it is trusted: a reference
// or link outside 1..block count, a link back to the block itself or a block
// whose previous-block field does not name its predecessor, a block pinned
// twice, and a stored size above block count x D raise 8963 before any
// allocation; a chain shorter than its stored size raises 8711.  Write and
// Free walk and check the whole old chain before they change anything, so a
// damaged chain is never half rewritten and no block reaches the free list
// twice.  Write rewrites the old chain's blocks in place, allocates only what
// it needs more and frees the rest (pushed in chain order, so the free list
// then starts with the old chain's last block).
//
// Read reports a stale chain (a block revision other than the one expected, or
// the cursor found the table changed before a disk read) instead of raising;
// the caller re-reads the record.  Write and Free run under the table's write
// lock, where the table never changes under them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

class TBlobFile;
class TBlock;
class TCacheCursor;

enum class TBlobLoad { Loaded, Stale };

class TBlobChainStore {
 public:
  TBlobChainStore(TBlobFile& file, TCacheCursor* cursor) : file_(file), cursor_(cursor) {}

  // The bytes of the chain starting at first_block (0: none) into bytes,
  // decompressed when level is 1..9.
  TBlobLoad Read(int32_t first_block, int32_t revision, int level, std::vector<uint8_t>& bytes);
  // Stores length > 0 bytes (compressed first when level is 1..9) over the
  // chain starting at first_block (0: a new chain); every block written or
  // freed gets the revision.  Returns the chain's first block.
  int32_t Write(int32_t first_block, int32_t revision, int level, const uint8_t* data,
                std::size_t length);
  // Frees the whole chain starting at first_block (nothing for 0), stamping
  // the revision into every block.
  void Free(int32_t first_block, int32_t revision);

  // Data bytes a block holds, and the blocks n bytes take.
  uint32_t BlockDataSize() const;
  uint32_t BlocksForBytes(std::size_t n) const;

 private:
  TBlock* Fetch(int32_t n);
  void Release(TBlock* block);
  bool InFile(int32_t n) const;
  // The block numbers of a chain, checked link by link.
  std::vector<int32_t> WalkChain(int32_t first_block);
  void FreeBlocks(const std::vector<int32_t>& blocks, std::size_t from, int32_t revision);
  [[noreturn]] void RaiseCorrupt();
  [[noreturn]] void RaiseEndOfBlob();

  TBlobFile& file_;
  TCacheCursor* cursor_;
};

}  // namespace tarn
