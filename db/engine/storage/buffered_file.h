// TBufferedFile: an engine file with a write-back cache of fixed-size blocks,
// numbered from 1 after a header; the abstract base of the data, index and BLOB
// files, which supply the geometry, the header and the block class.
//
// Cache rules:
// - GetBuffer hands out a pinned buffer; ReleaseBuffer unpins it.  Dropping
//   every block (a change by others, a rollback) leaves a pinned buffer alive
//   outside the cache until it is released.  ReadBlock
//   copies a block out instead, and a hit then takes no pin at all.  Block
//   GetBlockCount() + 1 is appended (cleared, never read); block 0 or a lookup
//   that goes wrong raises the file's buffers-corrupt error.
// - Lookups check the most recent buffer, then a block index: a table of
//   pages of entries indexed directly by block number (pages made when a block
//   of their range is cached, freed when the last one leaves), so a hit costs
//   two loads.  An entry holds the buffer and its last use; a hit only stamps
//   the entry with the file's use clock (a copying hit reads nothing of the
//   buffer but its data);
//   the recency list is put right lazily, when eviction walks it: a buffer
//   used since it took its place moves to the place its last use gives it, so
//   the victim is still exactly the least recently used one.  A block that
//   came in with a run read for another block counts as used by that load:
//   its first copying read neither stamps nor moves it, so the blocks of a
//   run that are read once (a walk's records) leave in the order they came
//   instead of each being moved at eviction.  A dirty buffer
//   the walk meets is set aside until a write-back can have cleaned it, so a
//   transaction with thousands of dirty blocks does not walk them at every
//   allocation; set-aside buffers go back to the places of their last uses.
//   Every stamp is a fresh value of the file's use clock, so it also tells
//   whether a block may have changed (UseStamp): a pinned fetch (the only way
//   to change a block), a copying read (but the first of a block read
//   ahead, which its load stamped), a block read in again and a change's
//   undo each stamp it anew, and an eviction or a drop takes its entry away.
//   A copy of a cached block made at stamp s (UseStampOf) while only the
//   copier pinned it still holds the cached bytes while UseStamp answers s.
//   A miss first lets the cursor check for changes by
//   others (unless StrictChangeDetection) and answers no buffer when the table
//   changed; otherwise it reads a run of consecutive blocks (at most 256 KB)
//   in one transfer.
// - Read-through: a copying read (ReadBlock) that misses with a forward run
//   continuing the last forward run, while the cache is full (or from the
//   first run on, for a host whose records are read once in the order they
//   were written: ReadsOnceInOrder), does not evict
//   the cache for blocks a scan reads once: the run goes into a read-through
//   window (the blocks in their cached form, made in place from the disk
//   images), and copying reads of blocks the cache does not hold are answered
//   from it.  A cached block holds what the file holds unless it is dirty,
//   so the window answers before the cache while none of its blocks was
//   dirty when it was read or has been marked dirty since (a clean block the
//   window also holds is then copied from the window's one run instead of
//   from its buffer somewhere in the heap); otherwise the cache answers
//   first.  The window is dropped with the
//   cache (FreeAllBuffers, InitCache, truncation) and when a buffer of one of
//   its blocks leaves the cache (that block may have been written since).
//   Files whose blocks cannot be made in place (ReadsThroughInPlace) never
//   read through.  Cached blocks such a scan meets on its way are not
//   stamped as used: the scan leaves the eviction order as it found it.
// - Image read-ahead: a file whose blocks take their cached form from their
//   reader (ReadsAheadAsImages: an index page takes its index's key layout)
//   reads a run asked for with read-ahead into an image window
//   (image_window.h) instead of the cache: the block asked for is made from
//   it at once, the others only when they are asked for, each then in the
//   form its reader gives.  A block taken from the window is a miss of the
//   cache, and the table is checked for changes as for a read from the file
//   (unless StrictChangeDetection), but cheaply: while the file's header on
//   disk carries the change counter last seen, nobody has written the file
//   since the window was read; when it moved, the full check runs (and
//   drops the window with the cache).  A run that continues the last
//   one (the walk used it up) is twice as long, up to 256 KB; any other
//   starts short again.  The window is dropped with the cache and whenever
//   the file is written, so it never answers with bytes older than the file.
// - Dirty buffers are kept on a dirty list: a cached buffer joins it when it is
//   marked dirty and leaves it when it is written back, marked clean or
//   dropped, so a flush (and a commit's journal) visits only its dirty blocks,
//   whatever the size of the cache.  The list keeps their block numbers
//   beside them, so a commit's flush orders the blocks without reaching into
//   the buffers and reaches each buffer once, as its block is written.
// - Eviction takes the least recently used buffer that is neither dirty nor
//   pinned, passing over blocks that guide lookups to others
//   (TBuffer::EvictedLast: a tree's interior pages) while another can go, so
//   that a walk of many leaves through a small cache does not push out the
//   pages every descent reads.  They are passed over only while they fill at
//   most three quarters of the cache; beyond that, or with no other buffer to
//   take, the least recently used of them goes.  With none, dirty blocks are written back in runs of consecutive
//   block numbers (one positioned write each) and the search repeats; inside a
//   transaction, or while a change is open, nothing is written: the cache grows
//   by GetGrowStep instead.  So nothing of a transaction reaches the file before
//   commit, and a rollback (FreeAllBuffers) leaves the file bytes unchanged.
// - Spill: inside a transaction the cache grows only up to its budget
//   (TransactionBufferFactor times GetMaxBuffers, at least
//   TransactionBufferFloor bytes of blocks); beyond it the least
//   recently used changed blocks go to the transaction's spill file
//   (spill_file.h, which tells how the spill, the rollback journal and commit
//   fit together) and are read back from there.  After a commit that leaves
//   the transaction open (HoldsWrittenBlocks) the cache also keeps clean
//   blocks up to that budget before it evicts any.  Spilled blocks count as
//   dirty blocks (DirtyBlocks, HasDirtyBlocks), and a commit's flush writes
//   them with the cached ones.
// - A change (BeginChange .. EndChange) journals the blocks it touches: their
//   contents and dirty flags as they were, the blocks it appends and the header
//   image (SaveHeaderState).  UndoChange puts all of it back, so a record write
//   that fails part-way leaves the cache and the counters as they were.  A
//   block that was clean when first touched holds what the file holds, so it
//   is not copied: undo drops it from the cache (or reads it again in place
//   while something pins it).  Nor is a dirty block whose class records its
//   own changes (TBuffer::RecordsOwnChanges, index pages): it is journalled
//   step by step, each change saving first what it overwrites (SaveBytes,
//   SaveInsert, SaveDelete), and undo takes the steps back in reverse order,
//   so a write that changes a few bytes of a large page copies those bytes
//   only.  Buffers must be fetched inside the change and released before
//   UndoChange.
// The cache takes no lock of its own: it belongs to one open table, used by one
// thread; each positioned transfer runs inside the shared file's access lock.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/storage/buffer.h"
#include "db/engine/storage/engine_file.h"
#include "db/engine/storage/image_window.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/spill_file.h"

namespace tarn {

// What a verification pass over a file's blocks does with what it finds.
enum class TVerifyMode : uint8_t { Check, Repair };

// Which way a read-ahead run goes from the block asked for.
enum class TReadDirection : uint8_t { None, Forward, Backward };

// An entry of a file's block index: the cached buffer of one block and the
// file's use clock at its last use.
struct TCacheSlot {
  // Set in Entry when a hit must copy through the buffer's Data: its data
  // left its room, or the room holds less than the file's RoomBytes.
  static constexpr uintptr_t kThroughData = 1;
  // Set in Entry while a block that came in with a run read for another
  // block has not been used since: the load counted as its use, so its
  // first copying read leaves its place in the recency list as it is.
  static constexpr uintptr_t kReadAhead = 2;
  // The buffer's address (0: no buffer), with kThroughData and kReadAhead.
  uintptr_t Entry = 0;
  uint64_t LastUse = 0;
  TBuffer* Buffer() const { return reinterpret_cast<TBuffer*>(Entry & ~(kThroughData | kReadAhead)); }
  bool ThroughData() const { return (Entry & kThroughData) != 0; }
  bool ReadAhead() const { return (Entry & kReadAhead) != 0; }
};

// What the cache asks of the open table that owns it (TDataTable).
class TBlockCacheHost {
 public:
  virtual ~TBlockCacheHost() = default;
  virtual bool IsRemote() const = 0;
  // Enrolled in a transaction: no block may be written back.
  virtual bool InTransaction() const = 0;
  // How many times its cache size a file keeps of changed blocks in memory
  // during a transaction before it spills the rest (0: no bound, never spill).
  virtual uint32_t TransactionBufferFactor() const { return 0; }
  // The least bytes of blocks that bound keeps, when there is one.
  virtual int64_t TransactionBufferFloor() const { return 0; }
  virtual bool StrictChangeDetection() const = 0;
  virtual bool ForceBufferFlush() const = 0;
  // The table wrote a block or a header since its files were opened.
  virtual bool HasBeenWritten() const = 0;
  virtual void MarkWritten() = 0;
  // Blocks go out only through the table's own flushes, not on eviction (a
  // rollback journal kept across flushes must see every block it covers).
  virtual bool HoldsWriteBack() const { return false; }
  // The blocks are read once, in the order they were written (a statement's
  // own result): forward runs are read through from the first run on.
  virtual bool ReadsOnceInOrder() const { return false; }
  // Called before every write to one of the table's files.
  virtual void BeforeFileWrite() {}
  virtual std::string GetDisplayName() const = 0;
  virtual std::string GetDatabaseName() const = 0;
};

// What the cache asks of the cursor on whose behalf it reads (TDataCursor).
class TCacheCursor {
 public:
  virtual ~TCacheCursor() = default;
  // Takes the table read lock; true when the table changed (headers reloaded,
  // cached blocks dropped): the caller then starts its operation again.
  virtual bool ReadLockTable() = 0;
};

class TBufferedFile : public TEngineFile {
 public:
  explicit TBufferedFile(TBlockCacheHost* table);
  ~TBufferedFile() override;
  // Tells the table (BeforeFileWrite) before the bytes go out.
  void WriteBytes(const void* buffer, int32_t count) override;

  void Open() override;
  // Drops every cached block unwritten, then closes.
  void Close() override;
  void CreateFile() override;

  // ---- Slots the table file classes supply ----------------------------------
  virtual std::unique_ptr<TBuffer> CreateBuffer() = 0;
  // A new buffer as Clear (kind) leaves one, for a block the cache takes in:
  // a made buffer cleared.  A class whose made buffers are cleared already
  // (zero-filled, and Clear does no more) answers CreateBuffer's.
  virtual std::unique_ptr<TBuffer> CreateClearedBuffer(int kind);
  [[noreturn]] virtual void RaiseBuffersCorrupt() = 0;
  virtual void CheckCanGrow() = 0;
  virtual void BlockAdded() = 0;
  virtual uint32_t GetMaxBuffers() = 0;
  virtual uint32_t GetMaxReadAhead() = 0;
  virtual uint32_t GetDiskBlockSize() = 0;
  virtual uint32_t GetBufferDataSize() = 0;
  virtual int64_t GetHeaderSize() = 0;
  virtual uint32_t GetBlockCount() = 0;
  virtual uint32_t GetChangeCount() = 0;
  // How many recent buffers a lookup would probe before a search; the block
  // index answers at once, so only the most recent buffer is checked first.
  virtual uint32_t GetRecentProbeDepth() = 0;
  virtual uint32_t GetGrowStep() = 0;
  // Blocks worth reading in one run (backward runs ending at n: at most n).
  virtual uint32_t ReadAhead(TCacheCursor* cursor, TReadDirection direction);
  // The longest run read in one transfer into the cache: MaxReadAhead blocks,
  // at most 256 KB.
  uint32_t MaxRunBlocks();
  // The longest run a scan reads through its window (see the cache rules):
  // 256 KB, whatever the cache's size, for the window is not the cache.
  uint32_t MaxWindowBlocks();
  void InitCache();
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool force) = 0;
  virtual void MarkHeaderChanged() = 0;
  virtual void TruncateToHeader();
  virtual void ValidateHeader() = 0;
  virtual bool VerifyContents(TCacheCursor* cursor, TVerifyMode mode) = 0;
  virtual bool HeaderChanged() = 0;
  // True when the header on disk carries the change counter of the header
  // in memory; read into a copy, nothing changes.  False when the counter
  // moved or the class cannot tell.
  virtual bool HeaderOnDiskCurrent() { return false; }
  // True when a block's cached form is made from its disk image in place
  // (LoadImagesInPlace), so that a scan can read through (see the cache rules).
  virtual bool ReadsThroughInPlace() { return false; }
  // Turns `blocks` consecutive disk images into the blocks' cached form, as
  // the block class's LoadFromDisk would.
  virtual void LoadImagesInPlace(uint8_t* images, uint32_t blocks);
  // True when a run read ahead is kept as disk images until its blocks are
  // asked for (see the cache rules), because a block's cached form depends
  // on its reader.
  virtual bool ReadsAheadAsImages() { return false; }
  // True when a block's disk image is made from its cached data in place: the
  // data as TBuffer::SaveImage writes them, completed by SaveImagesInPlace.  A
  // flush then saves each run of blocks with one call instead of a virtual
  // save of every block.
  virtual bool SavesInPlace() { return false; }
  // Completes `blocks` consecutive disk images written by SaveImage, as the
  // block class's SaveToDisk would.
  virtual void SaveImagesInPlace(uint8_t* images, uint32_t blocks);
  // The in-memory header image (with its counters), for a change's journal.
  virtual void SaveHeaderState(std::vector<uint8_t>& image) = 0;
  virtual void RestoreHeaderState(const std::vector<uint8_t>& image) = 0;

  // ---- Cache -------------------------------------------------------------------
  // direction: a single block, or a forward run that starts at n or a backward
  // run that ends at n.
  // False (buffer nullptr) when the cursor found the table changed.
  bool GetBuffer(TCacheCursor* cursor, int kind, uint32_t n, bool read_ahead,
                 TReadDirection direction,
                 TBuffer*& buffer) {
    if (TBuffer* b = PinHit(n)) {
      buffer = b;
      return true;
    }
    return GetBufferSlow(cursor, kind, n, read_ahead, direction, buffer);
  }
  // Block n, inside the file, pinned for a caller that overwrites all of it
  // (a free block taken again): its cached or spilled image when it has one,
  // as GetBuffer gives it; otherwise a cleared buffer, the disk image left
  // unread (`unread` tells which).  The caller marks it dirty before
  // anything reads it (a clean cached block holds what the file holds).
  // False when the cursor found the table changed.
  bool GetBufferToOverwrite(TCacheCursor* cursor, int kind, uint32_t n, TBuffer*& buffer, bool& unread);
  // Block n pinned for a caller that takes block after block in direction (a
  // list of free blocks running through the file) inside a transaction: a
  // miss reads a run of disk images into the image window instead of the
  // cache, and each block asked for next is made from its image alone.  The
  // run is read once, however full of changed blocks the cache is (a run
  // read into it would evict its own blocks before they are asked for).
  // The file is not written before the commit, which drops the window; a
  // block cached or spilled is taken from there.  Otherwise, and outside a
  // transaction, as GetBuffer with read-ahead in direction.
  bool GetBufferInRun(TCacheCursor* cursor, int kind, uint32_t n, TReadDirection direction, TBuffer*& buffer);
  // GetBuffer's hit, pinned and counted as GetBuffer counts it: block n's
  // cached buffer when no change is open or the open one has journalled it
  // already; nullptr (nothing counted) when GetBuffer would take its slow
  // way.  A caller that knows the file's final class passes its block count
  // (GetBlockCount()), read without a virtual call.
  TBuffer* PinHit(uint32_t n) { return PinHit(n, GetBlockCount()); }
  TBuffer* PinHit(uint32_t n, uint32_t blocks) {
    // The most recent buffer, else the block index.
    TBuffer* b = LastUsed;
    if (!b || b->BlockNumber != n) b = Lookup(n);
    if (!b || (journal_.active && !b->Journalled) || n > blocks) return nullptr;
    Touch(b);
    ++Requests;
    b->Pin();
    return b;
  }
  void ReleaseBuffer(TBuffer* buffer) {
    if (buffer) buffer->Unpin();
  }
  // Copies the first `count` bytes (at most the buffer's Size) of block n's
  // cached data to destination, reading the block in on a miss as GetBuffer
  // does.  A hit needs no pin: nothing runs between the lookup and the copy
  // that could evict the block.  False when the cursor found the table
  // changed (nothing copied).
  bool ReadBlock(TCacheCursor* cursor, int kind, uint32_t n, TReadDirection direction,
                 void* destination, uint32_t count) {
    return ReadBlock(cursor, kind, n, direction, destination, count, GetBlockCount());
  }
  // As above, for a caller that has just asked the file's block count
  // (GetBlockCount(), passed as blocks).
  bool ReadBlock(TCacheCursor* cursor, int kind, uint32_t n, TReadDirection direction,
                 void* destination, uint32_t count, uint32_t blocks) {
    // A scan's window holds what the file holds; a cached block the window
    // also holds is clean unless it was dirty when the window was read or
    // marked dirty since, so the window answers the scan for it too (which
    // would not have stamped it as used) and the scan copies from one run
    // instead of from buffers spread over the heap.
    if (direction == TReadDirection::Forward && window_.OverCache && window_.Fresh(n) && !journal_.active &&
        n <= blocks) {
      ++Requests;
      CopyFromWindow(n, destination, count);
      return true;
    }
    TCacheSlot* s = LookupSlot(n);
    if (s && s->Entry && !journal_.active && n <= blocks) {
      CountCachedRead(*s, n, direction);
      // The data of a buffer whose room holds them are found from its
      // address alone, so the copy reads only the entry and the data; a
      // caller's fixed count stays a fixed-size copy.
      if (s->ThroughData() || count > RoomBytes) [[unlikely]] {
        CopyOut(s->Buffer(), destination, count);
        return true;
      }
      std::memcpy(destination, s->Buffer()->InlineData(), count);
      return true;
    }
    // Not cached: a block of the read-through window is copied from it.
    if (window_.Fresh(n) && !journal_.active && n <= blocks) {
      ++Requests;
      CopyFromWindow(n, destination, count);
      return true;
    }
    return ReadBlockSlow(cursor, kind, n, direction, destination, count);
  }
  // Block n's cached buffer, pinned (ReleaseBuffer gives it back), when
  // ReadBlock would copy it out of that buffer; nullptr (nothing counted)
  // otherwise, and ReadBlock answers.  A caller that only looks at most
  // blocks (a filter's scan) reads them in place and copies what it keeps;
  // the read counts as ReadBlock's would.
  TBuffer* PinCachedBlock(uint32_t n, TReadDirection direction) {
    if (journal_.active || n > GetBlockCount()) return nullptr;
    if (direction == TReadDirection::Forward && window_.OverCache && window_.Fresh(n)) return nullptr;
    TCacheSlot* s = LookupSlot(n);
    if (!s || !s->Entry) return nullptr;
    CountCachedRead(*s, n, direction, TAheadUse::Pinned);
    TBuffer* b = s->Buffer();
    b->Pin();
    return b;
  }
  // The use stamp of block n while it is cached and no change is open; 0
  // otherwise (see the cache rules).
  uint64_t UseStamp(uint32_t n) const {
    const TCacheSlot* s = LookupSlot(n);
    return s && s->Entry && !journal_.active ? s->LastUse : 0;
  }
  // The use stamp of a cached buffer (0: not cached).
  static uint64_t UseStampOf(const TBuffer& buffer) { return buffer.Slot ? buffer.Slot->LastUse : 0; }
  // Writes dirty blocks back in block order, in runs; true when anything was
  // written.
  bool FlushBuffers(bool for_eviction);
  void FreeAllBuffers();
  // FreeAllBuffers for a file just emptied that will be filled again (a
  // statement's result table at each run): the unpinned buffers of the
  // current block size are kept aside, up to the cache's size, and the next
  // blocks cached take them (cleared) instead of new allocations.
  void FreeAllBuffersKeepingSpares();
  // For a file just cut back to its header that will be filled again block
  // by block from its first (a statement's result table at each run): the
  // cached buffers stay in the cache, clean, under their old block numbers,
  // and the block appended next under such a number takes its buffer
  // cleared (GetBufferSlow), instead of every buffer leaving the block index
  // and the recency list and joining them again.  No block past the file's
  // end is read, so nothing of the old bytes is seen again.  With a buffer
  // pinned or set aside dirty, blocks spilled or a change open, it does what
  // FreeAllBuffersKeepingSpares does.
  void EmptyKeepingBuffers();
  // Frees the cached buffers of blocks past the file's end (kept by
  // EmptyKeepingBuffers), for a writer that appends blocks to the file
  // without the cache (TBlockRun).
  void DropBlocksPastEnd();
  // Counts the changes begun or undone and the drops of the whole cache; a
  // copy of a block's bytes taken when it stood is still what the cache holds
  // while it stands, unless the file is written outside a change (a record
  // write's flush also moves the header's change count).  It never goes back.
  uint64_t WriteCount() const { return write_count_; }
  // The numbers of the dirty cached blocks and of the spilled ones, ascending
  // (what a flush will write); with last, only those up to it (a journal
  // needs none past the file's old end).
  std::vector<uint32_t> DirtyBlocks(uint32_t last = UINT32_MAX) const;
  bool HasDirtyBlocks() const { return !DirtyList.empty() || Spilled(); }
  // Dirty cached blocks (spilled ones aside).
  std::size_t DirtyCount() const { return DirtyList.size(); }
  // Blocks in the transaction's spill file.
  std::size_t SpilledCount() const { return spill_ ? spill_->Count() : 0; }
  // A cached buffer's dirty mark was set or cleared (TBuffer::MarkDirty,
  // MarkClean): it joins or leaves the dirty list.
  void JoinDirtyList(TBuffer& buffer);
  void LeaveDirtyList(TBuffer& buffer);
  void TrimCache();
  int64_t CalcFileSize();
  void SetReadBufferSize(uint32_t n);
  void SetWriteBufferSize(uint32_t n);
  std::string GetTableName() const;
  std::string GetDatabaseName() const;
  TBlockCacheHost* GetTable() const { return Table; }

  // ---- Journal of one change ------------------------------------------------------
  void BeginChange();
  void EndChange();
  void UndoChange();
  bool ChangeOpen() const { return journal_.active; }
  // Steps of a buffer journalled step by step (its Stepwise mark), each
  // called before the change it describes; offsets are into its data.
  // `length` bytes at offset are overwritten:
  void SaveBytes(TBuffer& buffer, uint32_t offset, uint32_t length);
  // `tail` bytes at offset move `stride` bytes up to open a gap there:
  void SaveInsert(TBuffer& buffer, uint32_t offset, uint32_t stride, uint32_t tail);
  // the `stride` bytes at offset go, the `tail` bytes after them move down:
  void SaveDelete(TBuffer& buffer, uint32_t offset, uint32_t stride, uint32_t tail);

  // A cached buffer's data changed size or place (TBuffer::SetSize).
  void BufferResized(TBuffer& buffer);

  // ---- Inspection ---------------------------------------------------------------------
  std::size_t BufferCount() const { return Buffers.size(); }
  std::size_t CacheCapacity() const { return capacity_; }
  bool IsCached(uint32_t n) const;
  // Block n is held by the read-through window (and not by the cache).
  bool InReadThroughWindow(uint32_t n) const { return window_.Holds(n) && !Lookup(n); }
  // Block n's disk image is held by the image window (and not by the cache).
  bool InImageWindow(uint32_t n) const { return images_.Holds(n) && !Lookup(n); }
  TBuffer* MostRecentBuffer() const { return LastUsed; }

  uint32_t Requests = 0;
  uint32_t RunsStarted = 0;
  uint32_t RunsRead = 0;
  uint64_t BytesRead = 0;
  uint32_t WriteRuns = 0;
  uint32_t MaxReadAhead = 1;
  // The most bytes one write of consecutive dirty blocks carries (a longer run
  // is written in parts; at least one block per write).  Tests lower it.
  int64_t MaxWriteRunBytes = INT32_MAX;
  // A commit that leaves its transaction open (a statement's interval commit)
  // wrote this file's changed blocks: until the transaction ends (TrimCache)
  // or is dropped (FreeAllBuffers), the cache takes in blocks up to the
  // transaction's budget before it evicts one, so that the blocks the
  // statement keeps changing stay cached, clean, across its commits.
  bool HoldsWrittenBlocks = false;

 protected:
  TBlockCacheHost* Table;

 private:
  // What every drop of the cached blocks' contents begins with: no block
  // written or dirty any more, the read windows and the scan position gone,
  // and copies taken before told apart (the write count).
  void ForgetContents();
  struct TJournalEntry {
    uint32_t Block = 0;
    bool Appended = false;
    bool Dirty = false;
    // Clean when first touched: undone by reading the block again.
    bool FromFile = false;
    // Journalled step by step (the buffer's Stepwise mark): no image.
    bool Stepwise = false;
    std::vector<uint8_t> Data;
  };
  // One saved step of a stepwise buffer (see SaveBytes): Bytes puts Length
  // saved bytes back at Offset; Inserted moves Tail bytes at Offset + Length
  // back down to Offset; Deleted moves Tail bytes at Offset up by Length and
  // puts the Length saved bytes back at Offset.  Saved bytes up to
  // kInlineStepBytes (a count, a value, a header field) lie in the step
  // itself; longer ones in the journal's step bytes from At.
  enum class TStepKind : uint8_t { Bytes, Inserted, Deleted };
  static constexpr uint32_t kInlineStepBytes = 8;
  struct TStep {
    uint32_t Block;
    TStepKind Kind;
    uint32_t Offset;
    uint32_t Length;
    uint32_t Tail;
    union {
      std::size_t At;
      uint8_t Inline[kInlineStepBytes];
    };
  };
  struct TJournal {
    bool active = false;
    std::vector<TJournalEntry> entries;
    // The slots of entries in use: a change ends by clearing only these, and
    // the table with its image buffers serves the next change.
    std::vector<std::size_t> used;
    std::vector<uint8_t> header;
    std::vector<TStep> steps;
    std::vector<uint8_t> step_bytes;
  };
  // Adds a step; false (nothing saved) when the buffer is not journalled
  // step by step in an open change.
  bool AddStep(TBuffer& buffer, TStepKind kind, uint32_t offset, uint32_t length, uint32_t tail,
               const uint8_t* saved);
  // Takes every step back, last first.
  void UndoSteps();
  // Empties the journal's table; a large one is given back.
  void ClearJournal();

  static constexpr uint32_t kIndexPageBits = 10;
  static constexpr uint32_t kIndexPageSize = 1u << kIndexPageBits;
  struct TIndexPage {
    TCacheSlot Slots[kIndexPageSize] = {};
    uint32_t Used = 0;
  };

  bool GetBufferSlow(TCacheCursor* cursor, int kind, uint32_t n, bool read_ahead,
                     TReadDirection direction,
                     TBuffer*& buffer);
  // Copies at most Size bytes of the buffer's data.
  static void CopyOut(const TBuffer* buffer, void* destination, uint32_t count);
  bool ReadBlockSlow(TCacheCursor* cursor, int kind, uint32_t n, TReadDirection direction,
                     void* destination, uint32_t count);
  // A forward miss of block n that the read-through window takes instead of
  // the cache.
  bool ReadsThrough(uint32_t n, TReadDirection direction);
  // Reads the run from n into the window and copies block n out of it; false
  // when the cursor found the table changed.
  bool ReadThrough(TCacheCursor* cursor, uint32_t n, void* destination, uint32_t count);
  void DropWindow() { window_.Count = 0; }
  // No block from first on (count of them) is on the dirty list.
  bool NoDirtyBlockIn(uint32_t first, uint32_t count) const;
  void CopyFromWindow(uint32_t n, void* destination, uint32_t count) const {
    std::memcpy(destination, window_.Bytes.get() + static_cast<std::size_t>(n - window_.First) * window_.Stride,
                std::min(count, window_.BlockBytes));
  }
  // A copying read's hit of block n: stamped as a use (the most recent
  // buffer probe is left to GetBuffer), unless a scan reading through the
  // cache meets it, which leaves the eviction order as it was.
  // How the blocks a scan reaches are used: copied out of their rooms, or
  // pinned and read in place through the buffer object.
  enum class TAheadUse { Copied, Pinned };
  // The first read of a block read ahead is counted by its load: it keeps
  // its stamp and its place.
  void CountCachedRead(TCacheSlot& s, uint32_t n, TReadDirection direction,
                       TAheadUse use = TAheadUse::Copied) {
    const bool scan = direction == TReadDirection::Forward && (window_.Holds(n) || ContinuesScan(n));
    if (scan && n > ScanEnd) ScanEnd = n;
    if (s.ReadAhead())
      s.Entry &= ~TCacheSlot::kReadAhead;
    else if (!scan || window_.Count == 0)
      s.LastUse = ++UseClock;
    ++Requests;
    if (direction != TReadDirection::None) PrefetchAhead(n, direction, use);
  }
  // Block n lies just after the forward scan's last block (within a run).
  bool ContinuesScan(uint32_t n) const { return ScanEnd != 0 && n > ScanEnd && n - ScanEnd <= ScanReach; }
  // A scan's hits copy blocks out of buffers spread over the heap, each a
  // miss in the processor's cache: the data of the cached block a few steps
  // ahead start loading now, so the copy that reaches them finds them there.
  // A pinned block is also reached through its buffer object (its Data and
  // UseCount, before the room), which starts loading too.
  void PrefetchAhead(uint32_t n, TReadDirection direction, TAheadUse use) const {
    constexpr uint32_t kAhead = 8;
    if (direction == TReadDirection::Backward && n <= kAhead) return;
    const TCacheSlot* s = LookupSlot(direction == TReadDirection::Forward ? n + kAhead : n - kAhead);
    if (!s || !s->Entry || s->ThroughData()) return;
    // Not marked: the buffer's room holds RoomBytes of its data.
    const TBuffer* b = s->Buffer();
    const uint8_t* data = b->InlineData();
    if (use == TAheadUse::Pinned) {
      const auto* object = reinterpret_cast<const uint8_t*>(b);
      PrefetchLine(object);
      PrefetchLine(object + TBuffer::kRoomOffset - 1);
    }
    PrefetchLine(data);
    PrefetchLine(data + RoomBytes - 1);
  }
  // Starts loading the cache line at p (a byte of the buffer: a prefetch
  // reads nothing and cannot fault).  GCC drops __builtin_prefetch here, so
  // x86 states the instruction; elsewhere nothing is done.
  static void PrefetchLine(const uint8_t* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    (void)p;
#endif
  }
  TCacheSlot* LookupSlot(uint32_t n) const {
    const uint32_t page = n >> kIndexPageBits;
    if (page >= PageCount) return nullptr;
    TIndexPage* p = PageTable[page].get();
    return p ? &p->Slots[n & (kIndexPageSize - 1)] : nullptr;
  }
  TBuffer* Lookup(uint32_t n) const {
    const TCacheSlot* s = LookupSlot(n);
    return s ? s->Buffer() : nullptr;
  }
  // The index entry of a cached buffer: its address and whether a hit copies
  // through Data.
  uintptr_t EntryFor(const TBuffer* buffer) const {
    return reinterpret_cast<uintptr_t>(buffer) |
           (buffer->InlineBytes() < RoomBytes ? TCacheSlot::kThroughData : 0);
  }
  static uint64_t& LastUseOf(TBuffer* buffer) { return buffer->Slot->LastUse; }
  // The index page of block n, made when missing.
  TIndexPage& IndexPageFor(uint32_t n);
  // Enters the buffer under block n in n's index page.
  void IndexBuffer(TBuffer* buffer, uint32_t n, TIndexPage& page);
  // Removes the entry of the buffer's BlockNumber.
  void UnindexBuffer(TBuffer* buffer);
  // Links the buffer at the recent end as used now.
  void LinkRecent(TBuffer* buffer) {
    LastUseOf(buffer) = buffer->LinkedAt = ++UseClock;
    LastUsed = buffer;
    buffer->Prior = nullptr;
    buffer->Next = MostRecent;
    if (MostRecent) MostRecent->Prior = buffer;
    MostRecent = buffer;
    if (!LeastRecent) LeastRecent = buffer;
  }
  void Unlink(TBuffer* buffer) {
    if (buffer->Prior)
      buffer->Prior->Next = buffer->Next;
    else
      MostRecent = buffer->Next;
    if (buffer->Next)
      buffer->Next->Prior = buffer->Prior;
    else
      LeastRecent = buffer->Prior;
    buffer->Next = nullptr;
    buffer->Prior = nullptr;
  }
  // A use: stamped only (see the cache rules).
  void Touch(TBuffer* buffer) {
    TCacheSlot& s = *buffer->Slot;
    s.LastUse = ++UseClock;
    s.Entry &= ~TCacheSlot::kReadAhead;
    LastUsed = buffer;
  }
  // Moves a buffer used since it took its place to the place of its last use.
  void Reposition(TBuffer* buffer);
  // Links an unlinked buffer between after (more recent; nullptr: the recent
  // end) and at (less recent; nullptr: the least recent end).
  void LinkBetween(TBuffer* buffer, TBuffer* after, TBuffer* at);
  // Links a buffer out of the list at the place of its last use.
  void InsertByLastUse(TBuffer* buffer, TBuffer* from);
  // Sets a dirty buffer aside; puts back those that are clean now.
  void Park(TBuffer* buffer);
  void UnparkClean();
  // Whether a buffer AllocBuffer hands out is cleared with the kind, or left
  // as it is for a caller that loads all of its data next (LoadImage).
  enum class TBufferFill : uint8_t { Cleared, Loaded };
  TBuffer* AllocBuffer(int kind, uint32_t n, TBufferFill fill = TBufferFill::Cleared);
  // Removes a buffer from the cache; linked: it is on the recency list (else
  // parked, or taken off the list of parked buffers by the caller).
  void DiscardBuffer(TBuffer* buffer, bool linked);
  // ---- Spill (see the cache rules) ----
  // The most buffers a transaction's cache holds (0: no bound, or not in a
  // transaction).
  std::size_t TransactionBudget();
  // The cache is at its transaction budget: changed blocks must go to the spill.
  bool MustSpill();
  // Writes the least recently used half of the changed blocks that no open
  // change journals and nothing pins to the spill file and frees their buffers.
  void SpillDirty();
  // SpillDirty's writes, per_piece blocks at a time through area: the
  // buffers of each piece written are freed, but the parked ones, which are
  // handed back in parked_gone.
  void SpillPieces(const std::vector<TBuffer*>& chosen, std::size_t per_piece, uint8_t* area,
                   std::vector<TBuffer*>& parked_gone);
  // Block n from the spill file into the cache, marked dirty.
  TBuffer* LoadSpilled(int kind, uint32_t n);
  // A commit's flush: the spilled blocks the cache does not hold go to the file.
  void WriteSpilled();
  bool Spilled() const { return spill_ && !spill_->Empty(); }
  [[noreturn]] void RaiseSpillError(TEngineErrorCode fallback);
  // The least recently used buffer that is neither dirty nor pinned (blocks
  // that guide lookups last, see the cache rules).
  TBuffer* FindVictim();
  // The guides (TBuffer::EvictedLast) the cache holds, counted again when the
  // count is older than capacity_ victim searches (FindVictim lowers it by
  // each guide it gives up).
  std::size_t GuidesHeld();
  void FreeBuffer(TBuffer* buffer);
  bool FreeOneBuffer();
  TBuffer* ReadRun(TCacheCursor* cursor, int kind, uint32_t n, uint32_t count,
                   TReadDirection direction);
  // ---- Image read-ahead (see the cache rules) ----
  // Block n made from the image window into the cache; nullptr when the
  // window does not hold it.
  TBuffer* TakeFromImages(int kind, uint32_t n);
  // Reads the run of images around n in direction into the window, then
  // block n from it into the cache.
  TBuffer* ReadImagesAhead(int kind, uint32_t n, TReadDirection direction);
  void DropImages() {
    images_.Drop();
    image_run_ = 0;
  }
  void Journal(TBuffer* buffer, bool appended);
  // Puts a journalled clean block back as the file holds it.
  void RestoreFromFile(TBuffer* buffer);
  bool MayWriteBack() const;

  std::vector<uint8_t> ReadBuffer;
  std::vector<uint8_t> WriteBuffer;
  uint32_t RunSize = 0;
  int64_t RunOffset = 0;
  // The recency list, ordered by LinkedAt (most recent first).
  TBuffer* MostRecent = nullptr;
  TBuffer* LeastRecent = nullptr;
  // The buffer of the last use, checked first by a lookup.
  TBuffer* LastUsed = nullptr;
  uint64_t UseClock = 0;
  // FindVictim's calls; the guides the cache held at the call GuidesCountedAt
  // (0: never counted), less those given up since.
  uint64_t VictimSearches = 0;
  uint64_t GuidesCountedAt = 0;
  std::size_t GuidesCount = 0;
  // The bytes a hit copies straight from a buffer's room (the buffer data
  // size when the cache was set up); buffers with fewer there are marked in
  // their index entries.
  uint32_t RoomBytes = 0;
  // Dirty buffers set aside by eviction, and the write-back count at which
  // they were last looked at (they can only have been cleaned by a write-back
  // or an undone change since).
  std::vector<TBuffer*> Parked;
  uint64_t CleanEpoch = 0;
  uint64_t ParkedCheckedAt = 0;
  // Every cached buffer, in no particular order (a buffer's CacheSlot is its
  // place here, so freeing one moves only the last); IndexPages finds them by
  // block number.
  std::vector<std::unique_ptr<TBuffer>> Buffers;
  std::vector<std::unique_ptr<TIndexPage>> IndexPages;
  // IndexPages' storage and size, for the two loads of a lookup.
  const std::unique_ptr<TIndexPage>* PageTable = nullptr;
  std::size_t PageCount = 0;
  void PagesChanged() {
    PageTable = IndexPages.data();
    PageCount = IndexPages.size();
  }
  std::size_t capacity_ = 0;
  // Buffers kept by FreeAllBuffersKeepingSpares for the next blocks cached
  // (out of the cache: unlinked, unindexed, clean and unpinned), and
  // block-index pages whose slots all went empty, kept (all zeros) for the
  // next pages made: at least one, up to a sixteenth of the pages in use.
  // A cache of blocks spread thin over a large file (random look-ups: a
  // page or two of the index per buffer) makes and empties a page at about
  // every tenth miss; with a single spare most of them took a fresh 16 KB,
  // zeroed, and gave one back.
  std::vector<std::unique_ptr<TBuffer>> Spares;
  std::vector<std::unique_ptr<TIndexPage>> SparePages;
  std::size_t PagesInUse = 0;
  // A kept buffer made ready for block n (nullptr: none kept).
  std::unique_ptr<TBuffer> TakeSpare(int kind, TBufferFill fill = TBufferFill::Cleared);
  // Buffers still pinned when every cached block was dropped (a cursor that
  // holds a page of its descent when a miss finds the table changed): out of
  // the cache, alive until their holders have released them, freed at the
  // next drop or allocation.
  std::vector<std::unique_ptr<TBuffer>> Detached;
  void FreeReleasedDetached();
  // The cached buffers marked dirty, in the order they were marked (a
  // buffer's DirtyAt is its place here plus one).
  std::vector<TBuffer*> DirtyList;
  // The block numbers of DirtyList's buffers, place by place, noted as they
  // joined it (a dirty buffer keeps its block): a flush and a journal order
  // the dirty blocks without reaching into the buffers.
  std::vector<uint32_t> DirtyNumbers;
  std::vector<TBuffer*> FlushList;
  // The read-through window: Count blocks from First in their cached form,
  // Stride bytes apart (Count 0: none); its storage is kept for the next run.
  struct TReadThroughWindow {
    std::unique_ptr<uint8_t[]> Bytes;
    std::size_t Capacity = 0;
    uint32_t First = 0;
    uint32_t Count = 0;
    // The disk block size, and the bytes of a block's cached form.
    uint32_t Stride = 0;
    uint32_t BlockBytes = 0;
    // The window answers before the cache: none of its blocks was dirty
    // when it was read, and none has been marked dirty since.
    bool OverCache = false;
    // The blocks from First the window answers for before the table is
    // checked for changes again: as many as a run read into the cache
    // holds, so that a window longer than such a run shows another
    // session's changes as soon as the cache's own runs would.
    uint32_t Checked = 0;
    bool Holds(uint32_t n) const { return n - First < Count; }
    bool Fresh(uint32_t n) const { return Holds(n) && n - First < Checked; }
  };
  TReadThroughWindow window_;
  // The image window, and the blocks of the run that filled it (0: none).
  TImageWindow images_;
  uint32_t image_run_ = 0;
  // The window holds its blocks in their cached form, made so in place
  // (ReadsThroughInPlace): each is copied into its buffer as it stands.
  bool images_in_place_ = false;
  // The last block of the forward scan: of the last forward run read (cached
  // or read through), or of a forward copying hit just after it; 0: none
  // since the cache was set up or dropped.
  uint32_t ScanEnd = 0;
  // How far after ScanEnd a read still continues the scan (MaxRunBlocks).
  uint32_t ScanReach = 1;
  TJournal journal_;
  uint64_t write_count_ = 0;
  // The transaction's changed blocks beyond the cache's budget (made at the
  // first spill; dropped with the cache and after a commit's flush).
  std::unique_ptr<TSpillFile> spill_;
};

// Pins a buffer for a scope.
class TBufferPin {
 public:
  TBufferPin(TBufferedFile* file, TBuffer* buffer) : file_(file), buffer_(buffer) {}
  ~TBufferPin() {
    if (file_) file_->ReleaseBuffer(buffer_);
  }
  TBufferPin(const TBufferPin&) = delete;
  TBufferPin& operator=(const TBufferPin&) = delete;
  TBuffer* get() const { return buffer_; }

 private:
  TBufferedFile* file_;
  TBuffer* buffer_;
};

}  // namespace tarn
