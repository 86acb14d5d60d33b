/*
 * Stores, loads and frees BLOBs as linked blocks, reaching them through the BLOB file's buffer
 * cache. Write and Free first collect the old chain's block numbers with WalkChain and then work
 * from that list, because freeing a block changes its link. Read follows the links directly and
 * checks the revision as it goes, so a chain replaced meanwhile comes back as stale. Each block is
 * pinned while in use and has to be released, since a leftover pin makes a later walk report
 * corruption.
 */
#include "db/table/blob_chain.h"

#include <algorithm>
#include <unordered_set>

#include "db/engine/core/data_engine.h"
#include "db/engine/storage/storage_errors.h"
#include "db/table/blob_block.h"
#include "db/table/blob_file.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace {
bool Compressed(int level) { return level >= 1 && level <= 9; }
}  // namespace

uint32_t TBlobChainStore::BlockDataSize() const { return file_.GetBufferDataSize(); }

uint32_t TBlobChainStore::BlocksForBytes(std::size_t n) const {
  const uint32_t d = BlockDataSize();
  // Rounds up: with 494 data bytes a block, 988 bytes take two blocks and 989 take three.
  return d == 0 ? 0 : static_cast<uint32_t>((n + d - 1) / d);
}

void TBlobChainStore::RaiseCorrupt() { file_.RaiseBuffersCorrupt(); }

void TBlobChainStore::RaiseEndOfBlob() {
  RaiseTableError(TARN_ENDOFBLOB, file_.GetTableName(), file_.GetDatabaseName());
}

bool TBlobChainStore::InFile(int32_t n) const {
  // The sign is tested first, as a negative number cast to unsigned would become a huge one.
  return n >= 1 && static_cast<uint32_t>(n) <= file_.GetBlockCount();
}

TBlock* TBlobChainStore::Fetch(int32_t n) {
  if (!InFile(n)) RaiseCorrupt();
  TBuffer* buffer = nullptr;
  // Only a read can find the table changed; under the write lock it never is.
  if (!file_.GetBuffer(cursor_, 0, static_cast<uint32_t>(n), true, TReadDirection::Forward, buffer))
    RaiseCorrupt();
  return static_cast<TBlock*>(buffer);
}

void TBlobChainStore::Release(TBlock* block) { file_.ReleaseBuffer(block); }

std::vector<int32_t> TBlobChainStore::WalkChain(int32_t first_block) {
  std::vector<int32_t> blocks;
  std::unordered_set<int32_t> seen;
  int32_t n = first_block;
  int32_t prior = 0;
  while (n != 0) {
    // The set of visited blocks ends a looping chain, which would otherwise be walked forever.
    if (!InFile(n) || !seen.insert(n).second) RaiseCorrupt();
    TBlock* b = Fetch(n);
    // Fetch itself holds one pin, so a count above one means that someone else holds the block
    // too.
    const bool pinned_twice = b->UseCount > 1;
    const bool linked_back = b->GetPriorBlock() != prior;
    const int32_t next = b->GetNextBlock();
    // What is needed was copied out above, so the pin is gone before any error is raised.
    Release(b);
    if (pinned_twice || linked_back) RaiseCorrupt();
    blocks.push_back(n);
    prior = n;
    n = next;
  }
  return blocks;
}

TBlobLoad TBlobChainStore::Read(int32_t first_block, int32_t revision, int level,
                                std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (first_block == 0) return TBlobLoad::Loaded;
  if (!InFile(first_block)) RaiseCorrupt();
  const uint32_t d = BlockDataSize();
  TBuffer* buffer = nullptr;
  if (!file_.GetBuffer(cursor_, 0, static_cast<uint32_t>(first_block), false, TReadDirection::None,
                       buffer))
    return TBlobLoad::Stale;
  TBlock* block = static_cast<TBlock*>(buffer);
  // A revision that is not the record's: the chain was rewritten or freed.
  // When the cursor then finds the table changed, the cache has dropped the
  // block already and it is not released.
  auto stale = [&] {
    if (!(cursor_ && cursor_->ReadLockTable())) Release(block);
    return TBlobLoad::Stale;
  };
  if (block->GetRevision() != revision) return stale();
  const int64_t size = block->GetBlobSize();
  // The stored size is trusted only as far as the file's blocks could hold it.
  if (size < 0 || size > static_cast<int64_t>(file_.GetBlockCount()) * d) {
    Release(block);
    RaiseCorrupt();
  }
  bytes.assign(static_cast<std::size_t>(size), 0);
  std::size_t done = 0;
  int32_t current = first_block;
  while (done < bytes.size()) {
    // Checked again for each block, since a later one may have been rewritten or freed after the
    // first was read.
    if (block->GetRevision() != revision) return stale();
    if (block->UseCount > 1) {
      Release(block);
      RaiseCorrupt();
    }
    const std::size_t n = std::min<std::size_t>(d, bytes.size() - done);
    const uint16_t got = block->ReadData(0, static_cast<uint32_t>(n), bytes.data() + done);
    // The block holds fewer bytes than its place in the chain requires; the length check after the
    // loop raises the error once the block is released.
    if (got < n) break;
    done += n;
    const int32_t next = block->GetNextBlock();
    // Once all bytes are in, the last block's link is not looked at, so Read does not notice a bad
    // link there; WalkChain does.
    if (done == bytes.size() || next == 0) break;
    if (!InFile(next) || next == current) {
      Release(block);
      RaiseCorrupt();
    }
    TBuffer* following = nullptr;
    if (!file_.GetBuffer(cursor_, 0, static_cast<uint32_t>(next), true, TReadDirection::Forward,
                         following))
      return TBlobLoad::Stale;
    Release(block);
    block = static_cast<TBlock*>(following);
    // A wrong back link counts as damage only under the expected revision. With another revision
    // the chain was changed, and the next pass of the loop reports it as stale.
    if (block->GetPriorBlock() != current && block->GetRevision() == revision) {
      Release(block);
      RaiseCorrupt();
    }
    current = next;
  }
  Release(block);
  if (done != bytes.size()) RaiseEndOfBlob();
  if (Compressed(level) && !bytes.empty()) {
    std::vector<uint8_t> plain = GetEngine().Decompress(bytes.data(), bytes.size());
    bytes.swap(plain);
  }
  return TBlobLoad::Loaded;
}

int32_t TBlobChainStore::Write(int32_t first_block, int32_t revision, int level,
                               const uint8_t* data, std::size_t length) {
  std::vector<uint8_t> scratch;
  if (Compressed(level) && length > 0) {
    // From here on, length is the compressed size, which is also what the first block records as
    // total size. The scratch buffer has to outlive the loop that reads from it.
    scratch = GetEngine().Compress(data, length, level);
    data = scratch.data();
    length = scratch.size();
  }
  const uint32_t d = BlockDataSize();
  // The total size is a signed 32-bit header field, which sets the upper limit. An empty BLOB has
  // no chain, so it cannot be stored here.
  if (length == 0 || d == 0 || length > static_cast<std::size_t>(INT32_MAX)) RaiseEndOfBlob();
  const std::vector<int32_t> old = WalkChain(first_block);
  const std::size_t count = BlocksForBytes(length);
  TBlock* previous = nullptr;
  // The last block stays pinned until the function ends, as its link is still to be set after the
  // loop; this releases it on return or on an error.
  rtl::TScopeEnd release([this, &previous] { Release(previous); });
  int32_t first = 0;
  std::size_t done = 0;
  for (std::size_t i = 0; i < count; ++i) {
    TBlock* block = nullptr;
    if (i < old.size()) {
      block = Fetch(old[i]);
    } else if (!file_.AllocateBlock(cursor_, block)) {
      RaiseCorrupt();
    }
    const int32_t number = static_cast<int32_t>(block->BlockNumber);
    block->SetPriorBlock(previous ? static_cast<int32_t>(previous->BlockNumber) : 0);
    block->SetRevision(revision);
    block->SetBlobSize(previous ? 0 : static_cast<int32_t>(length));
    if (previous) {
      // The forward link can be set only now, because the number of a newly allocated block is not
      // known earlier.
      previous->SetNextBlock(number);
      Release(previous);
    } else {
      first = number;
    }
    previous = block;
    const std::size_t n = std::min<std::size_t>(d, length - done);
    if (block->WriteData(0, static_cast<uint32_t>(n), data + done) < n) break;
    done += n;
  }
  if (done != length) RaiseEndOfBlob();
  // The old chain was longer: its tail goes to the free list.
  FreeBlocks(old, count, revision);
  // A reused last block still holds its old link. When three blocks shrink to one, the first would
  // otherwise go on naming a block that is now free.
  previous->SetNextBlock(0);
  return first;
}

void TBlobChainStore::FreeBlocks(const std::vector<int32_t>& blocks, std::size_t from,
                                 int32_t revision) {
  for (std::size_t i = from; i < blocks.size(); ++i) {
    TBlock* block = Fetch(blocks[i]);
    // With the new revision, a reader still expecting the old one finds the freed block stale
    // instead of taking its bytes.
    block->SetRevision(revision);
    file_.FreeBlock(block);
    Release(block);
  }
}

void TBlobChainStore::Free(int32_t first_block, int32_t revision) {
  if (first_block == 0) return;
  // The walk finishes before the first block is freed, so a damaged chain raises with the free
  // list untouched.
  FreeBlocks(WalkChain(first_block), 0, revision);
}

}  // namespace tarn
