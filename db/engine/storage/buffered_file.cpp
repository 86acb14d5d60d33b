#include "db/engine/storage/buffered_file.h"

#include <bit>

#include <algorithm>
#include <cstring>

#include "db/engine/storage/storage_errors.h"
#include "platform/os/os_error.h"

namespace tarn {

namespace {

// Resets the run markers when a read run ends.
struct TRunScope {
  uint32_t& size;
  int64_t& offset;
  ~TRunScope() {
    size = 0;
    offset = 0;
  }
};

}  // namespace

TBufferedFile::TBufferedFile(TBlockCacheHost* table) : Table(table) {}

TBufferedFile::~TBufferedFile() {
  FreeAllBuffers();
  try {
    TEngineFile::Close();
  } catch (...) {
    // A destructor must not throw; the buffers are already freed.
  }
}

void TBufferedFile::Open() {
  if (!IsOpen) TEngineFile::Open();
}

void TBufferedFile::Close() {
  FreeAllBuffers();
  Spares.clear();
  window_ = {};
  images_.Release();
  TEngineFile::Close();
}

void TBufferedFile::CreateFile() { TEngineFile::CreateFile(); }

uint32_t TBufferedFile::ReadAhead(TCacheCursor*, TReadDirection) { return 1; }

std::unique_ptr<TBuffer> TBufferedFile::CreateClearedBuffer(int kind) {
  std::unique_ptr<TBuffer> b = CreateBuffer();
  b->Clear(kind);
  return b;
}

void TBufferedFile::LoadImagesInPlace(uint8_t*, uint32_t) {}

void TBufferedFile::SaveImagesInPlace(uint8_t*, uint32_t) {}

namespace {
// A run is merged into the cache (or copied out of the window) and mostly
// read soon after: one that fits the processor's cache is read back from
// there, where a run of half the record cache (megabytes) was read back from
// memory.
constexpr uint32_t kMaxRunBytes = 256 * 1024;
}  // namespace

uint32_t TBufferedFile::MaxRunBlocks() { return std::min(MaxReadAhead, MaxWindowBlocks()); }

uint32_t TBufferedFile::MaxWindowBlocks() {
  return std::max<uint32_t>(1, kMaxRunBytes / std::max<uint32_t>(1, GetDiskBlockSize()));
}

void TBufferedFile::InitCache() {
  Requests = 0;
  RunsStarted = 0;
  RunsRead = 0;
  BytesRead = 0;
  WriteRuns = 0;
  capacity_ = std::max<std::size_t>(1, GetMaxBuffers());
  MaxReadAhead = std::max<uint32_t>(1, GetMaxReadAhead());
  RoomBytes = GetBufferDataSize();
  DropWindow();
  DropImages();
  ScanEnd = 0;
  ScanReach = MaxRunBlocks();
  for (const auto& b : Buffers)
    if (b->Slot) b->Slot->Entry = EntryFor(b.get());
}

void TBufferedFile::BufferResized(TBuffer& buffer) {
  if (buffer.Slot) buffer.Slot->Entry = EntryFor(&buffer) | (buffer.Slot->Entry & TCacheSlot::kReadAhead);
}

bool TBufferedFile::MayWriteBack() const {
  return !journal_.active && !(Table && (Table->InTransaction() || Table->HoldsWriteBack()));
}

void TBufferedFile::WriteBytes(const void* buffer, int32_t count) {
  // The images read ahead may be older than what goes out now.
  DropImages();
  if (Table) Table->BeforeFileWrite();
  TEngineFile::WriteBytes(buffer, count);
}

TBufferedFile::TIndexPage& TBufferedFile::IndexPageFor(uint32_t n) {
  const uint32_t page = n >> kIndexPageBits;
  if (page >= IndexPages.size()) {
    IndexPages.resize(static_cast<std::size_t>(page) + 1);
    PagesChanged();
  }
  std::unique_ptr<TIndexPage>& p = IndexPages[page];
  if (!p) {
    // Room for the spares the pages in use may leave, made now: emptying a
    // page (an eviction under way) must not fail for want of memory.
    const std::size_t most_spares = std::max<std::size_t>(1, (PagesInUse + 1) / 16);
    if (SparePages.capacity() < most_spares) SparePages.reserve(std::max(most_spares, 2 * SparePages.capacity()));
    if (SparePages.empty()) {
      p = std::make_unique<TIndexPage>();
    } else {
      p = std::move(SparePages.back());
      SparePages.pop_back();
    }
    ++PagesInUse;
  }
  return *p;
}

void TBufferedFile::IndexBuffer(TBuffer* buffer, uint32_t n, TIndexPage& page) {
  TCacheSlot& slot = page.Slots[n & (kIndexPageSize - 1)];
  if (slot.Entry) RaiseBuffersCorrupt();  // two buffers for one block
  slot.Entry = EntryFor(buffer);
  slot.LastUse = 0;
  buffer->Slot = &slot;
  ++page.Used;
}

void TBufferedFile::UnindexBuffer(TBuffer* buffer) {
  const uint32_t page = buffer->BlockNumber >> kIndexPageBits;
  TIndexPage* p = page < IndexPages.size() ? IndexPages[page].get() : nullptr;
  TCacheSlot* slot = p ? &p->Slots[buffer->BlockNumber & (kIndexPageSize - 1)] : nullptr;
  if (!slot || slot->Buffer() != buffer) RaiseBuffersCorrupt();
  *slot = TCacheSlot{};
  // A buffer indexed under its next block already keeps that entry.
  if (buffer->Slot == slot) buffer->Slot = nullptr;
  if (--p->Used == 0) {
    // Every slot of the page is empty again: kept for the next page made
    // (16 KB a page, cleared anew otherwise).
    --PagesInUse;
    if (SparePages.size() < std::min(SparePages.capacity(), std::max<std::size_t>(1, PagesInUse / 16)))
      SparePages.push_back(std::move(IndexPages[page]));
    IndexPages[page].reset();
    while (!IndexPages.empty() && !IndexPages.back()) IndexPages.pop_back();
    PagesChanged();
  }
}

bool TBufferedFile::IsCached(uint32_t n) const { return Lookup(n) != nullptr; }

void TBufferedFile::Reposition(TBuffer* buffer) {
  // The place of its last use lies between its old place and the recent end.
  // It is looked for from both sides at once, so a buffer used soon after it
  // took its place (a scan reading a block's records one after the other)
  // or lately moves a few places instead of walking the list.  One whose
  // place lies deeper (blocks read in random order, the index pages every
  // append descends through) counts as used now: each step is a miss in the
  // processor's cache on a list far larger than it, so a deeper search cost
  // more than the order it kept (a million finds by key ran three times
  // slower with 64 steps than with 8).
  constexpr int kMaxSteps = 8;
  TBuffer* up = buffer->Prior;
  Unlink(buffer);
  const uint64_t use = LastUseOf(buffer);
  TBuffer* down = MostRecent;
  TBuffer* down_after = nullptr;
  for (int step = 0;; ++step) {
    if (step == kMaxSteps) {
      LastUseOf(buffer) = buffer->LinkedAt = ++UseClock;
      LinkBetween(buffer, nullptr, MostRecent);
      return;
    }
    if (up == nullptr || up->LinkedAt > use) {
      buffer->LinkedAt = use;
      LinkBetween(buffer, up, up ? up->Next : MostRecent);
      return;
    }
    up = up->Prior;
    if (down == nullptr || down->LinkedAt <= use) {
      buffer->LinkedAt = use;
      LinkBetween(buffer, down_after, down);
      return;
    }
    down_after = down;
    down = down->Next;
  }
}

void TBufferedFile::LinkBetween(TBuffer* buffer, TBuffer* after, TBuffer* at) {
  buffer->Prior = after;
  buffer->Next = at;
  if (after)
    after->Next = buffer;
  else
    MostRecent = buffer;
  if (at)
    at->Prior = buffer;
  else
    LeastRecent = buffer;
}

void TBufferedFile::InsertByLastUse(TBuffer* buffer, TBuffer* from) {
  buffer->LinkedAt = LastUseOf(buffer);
  // The list is ordered by LinkedAt: the place is after every buffer linked
  // later than this use (recent uses are found near the recent end).
  TBuffer* at = from;
  TBuffer* after = at ? at->Prior : LeastRecent;
  while (at && at->LinkedAt > buffer->LinkedAt) {
    after = at;
    at = at->Next;
  }
  LinkBetween(buffer, after, at);
}

void TBufferedFile::Park(TBuffer* buffer) {
  Unlink(buffer);
  buffer->Parked = true;
  Parked.push_back(buffer);
}

void TBufferedFile::UnparkClean() {
  if (ParkedCheckedAt == CleanEpoch || Parked.empty()) return;
  ParkedCheckedAt = CleanEpoch;
  // The clean ones, most recently used first, merged into the list in one
  // pass from the recent end.
  std::vector<TBuffer*> clean;
  std::erase_if(Parked, [&](TBuffer* b) {
    if (b->IsDirty()) return false;
    clean.push_back(b);
    return true;
  });
  std::sort(clean.begin(), clean.end(),
            [](TBuffer* a, TBuffer* b) { return LastUseOf(a) > LastUseOf(b); });
  TBuffer* at = MostRecent;
  for (TBuffer* b : clean) {
    b->Parked = false;
    while (at && at->LinkedAt > LastUseOf(b)) at = at->Next;
    InsertByLastUse(b, at);
  }
}

std::size_t TBufferedFile::GuidesHeld() {
  if (GuidesCountedAt == 0 || VictimSearches - GuidesCountedAt >= capacity_) {
    GuidesCount = 0;
    for (const std::unique_ptr<TBuffer>& b : Buffers)
      if (b->EvictedLast()) ++GuidesCount;
    GuidesCountedAt = VictimSearches;
  }
  return GuidesCount;
}

TBuffer* TBufferedFile::FindVictim() {
  UnparkClean();
  ++VictimSearches;
  // Walks from the least recent end in LinkedAt order; a dirty buffer is set
  // aside; a buffer used since it took its place moves to its right place
  // first and is met again there if it comes before the rest of the walk.
  // A buffer that guides lookups is passed over (the least recent of them
  // kept as the fallback) while the guides fill at most three quarters of
  // the cache, and until as many of them as that were met in this walk.
  // Beyond that share the least recent guide goes: guides that no descent
  // uses any more (another index's, a tree's pages of long ago) otherwise
  // stay for good, and every eviction walks past them to the few leaves
  // left.  One passed over takes its place again at the recent end, so that
  // the evictions to come do not walk past it again (a tree's interior
  // pages otherwise lay at the least recent end, each met by every eviction
  // of a random search); met again in the same walk, every buffer after it
  // was placed there by this walk.
  TBuffer* b = LeastRecent;
  TBuffer* guide = nullptr;
  std::size_t guides = 0;
  const std::size_t most_guides = capacity_ - capacity_ / 4;
  const uint64_t walk_start = UseClock;
  const auto give_up_guide = [&] {
    if (guide && GuidesCount > 0) --GuidesCount;
    return guide;
  };
  while (b) {
    TBuffer* prior = b->Prior;
    if (b->IsDirty()) {
      Park(b);
      b = prior;
      continue;
    }
    if (LastUseOf(b) > b->LinkedAt) {
      Reposition(b);
      b = prior && prior->LinkedAt < b->LinkedAt ? prior : b;
      continue;
    }
    if (b->UseCount == 0) {
      if (!b->EvictedLast()) return b;
      if (!guide) {
        guide = b;
        if (GuidesHeld() > most_guides) return give_up_guide();
      }
      if (++guides >= most_guides || b->LinkedAt > walk_start) return give_up_guide();
      Unlink(b);
      b->LinkedAt = ++UseClock;
      LinkBetween(b, nullptr, MostRecent);
    }
    b = prior;
  }
  return give_up_guide();
}

TBuffer* TBufferedFile::AllocBuffer(int kind, uint32_t n, TBufferFill fill) {
  if (!Detached.empty()) FreeReleasedDetached();
  // Everything that can fail for want of memory happens before the cache
  // changes: the index page of n and room for one more buffer.  The page
  // stays: only the last buffer leaving a page frees it, and n's gets its
  // buffer before any other leaves.
  TIndexPage* page = &IndexPageFor(n);
  if (Buffers.size() >= capacity_ && HoldsWrittenBlocks) {
    // The blocks an interval commit wrote stay, within the budget.
    const std::size_t budget = TransactionBudget();
    if (budget > Buffers.size())
      capacity_ = std::min(budget, Buffers.size() + std::max<uint32_t>(1, GetGrowStep()));
  }
  if (Buffers.size() >= capacity_) {
    TBuffer* victim = FindVictim();
    if (!victim && MayWriteBack()) {
      FlushBuffers(true);
      victim = FindVictim();
    }
    if (victim) {
      if (window_.Holds(victim->BlockNumber)) DropWindow();
      // Indexed under n before its old entry goes, so n's page stays.
      IndexBuffer(victim, n, *page);
      UnindexBuffer(victim);
      Unlink(victim);
      LinkRecent(victim);
      victim->Stepwise = false;
      victim->Journalled = false;
      // A victim is clean; one about to be loaded whole needs no zeros first.
      if (fill == TBufferFill::Cleared) victim->Clear(kind);
      victim->SetBlockNumber(n);
      // The next eviction most likely takes the buffer least recent now,
      // left long ago and out of the processor's cache: its room and its
      // index entry start loading, and the object of the one after it, so
      // that a walk writing record after record (one eviction each) does not
      // wait for them at every write.  (This one's object was loaded so by
      // the eviction before.)
      if (const TBuffer* next = LeastRecent) {
        PrefetchLine(next->InlineData());
        if (next->Slot) PrefetchLine(reinterpret_cast<const uint8_t*>(next->Slot));
        if (const TBuffer* after = next->Prior) {
          const auto* object = reinterpret_cast<const uint8_t*>(after);
          PrefetchLine(object);
          PrefetchLine(object + TBuffer::kRoomOffset - 1);
        }
      }
      return victim;
    }
    // Nothing may be written (transaction, open change) or all is pinned: a
    // transaction at its budget spills changed blocks (freeing their
    // buffers); otherwise the cache grows.
    if (MustSpill()) {
      SpillDirty();
      // The buffers spilled may have been the last of n's page.
      page = &IndexPageFor(n);
    }
    if (Buffers.size() >= capacity_) {
      capacity_ += std::max<uint32_t>(1, GetGrowStep());
      // A transaction's cache grows up to its budget, then spills.
      if (const std::size_t budget = TransactionBudget())
        capacity_ = std::min(capacity_, std::max(budget, Buffers.size() + 1));
    }
  }
  // Room for the new buffer before it is made (push_back cannot fail then);
  // the list grows geometrically so filling a large cache stays linear.
  if (Buffers.size() == Buffers.capacity()) Buffers.reserve(std::max<std::size_t>(16, Buffers.size() * 2));
  std::unique_ptr<TBuffer> fresh = TakeSpare(kind, fill);
  if (!fresh) fresh = CreateClearedBuffer(kind);
  TBuffer* b = fresh.get();
  b->SetBlockNumber(n);
  IndexBuffer(b, n, *page);
  b->CacheSlot = static_cast<uint32_t>(Buffers.size());
  Buffers.push_back(std::move(fresh));
  LinkRecent(b);
  return b;
}

// The journal's entries form an open-addressing hash table keyed by block
// number (block 0 never occurs: an empty slot), so that a change touching
// many blocks (an index built inside one) journals each once in constant
// time.  Undo restores each block to its first image independently of the
// others, so the order of the entries does not matter.
namespace {

constexpr std::size_t kFirstJournalSlots = 16;
// A key that finds no free or matching slot within this many probes makes
// the table grow.
constexpr int kMaxJournalProbes = 16;

std::size_t JournalSlot(uint32_t block, std::size_t slots) {
  const int bits = std::countr_zero(slots);
  return static_cast<std::size_t>((uint64_t{block} * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// A table kept between changes at most this large (with its block images).
constexpr std::size_t kKeptJournalSlots = 64;
// Saved step bytes kept between changes at most.
constexpr std::size_t kKeptStepBytes = 64 * 1024;

// Doubles the table (16 slots to start with) and puts every entry back,
// noting the slots in use.
template <typename TEntries>
void GrowJournalTable(TEntries& entries, std::vector<std::size_t>& used) {
  TEntries old;
  old.swap(entries);
  entries.resize(std::max(kFirstJournalSlots, old.size() * 2));
  used.clear();
  const std::size_t mask = entries.size() - 1;
  for (auto& e : old) {
    if (e.Block == 0) continue;
    std::size_t at = JournalSlot(e.Block, entries.size());
    while (entries[at].Block != 0) at = (at + 1) & mask;
    entries[at] = std::move(e);
    used.push_back(at);
  }
}

}  // namespace

void TBufferedFile::Journal(TBuffer* buffer, bool appended) {
  if (!journal_.active) return;
  const uint32_t block = buffer->BlockNumber;
  if (journal_.entries.empty()) GrowJournalTable(journal_.entries, journal_.used);
  for (;;) {
    const std::size_t mask = journal_.entries.size() - 1;
    std::size_t at = JournalSlot(block, journal_.entries.size());
    for (int probe = 0; probe < kMaxJournalProbes; ++probe, at = (at + 1) & mask) {
      auto& e = journal_.entries[at];
      if (e.Block == block) {  // journalled already: its first image counts
        buffer->Journalled = true;
        return;
      }
      if (e.Block != 0) continue;
      e.Block = block;
      e.Appended = appended;
      e.Dirty = buffer->IsDirty();
      e.FromFile = !appended && !buffer->IsDirty() && !(Table && Table->IsRemote());
      // A dirty block whose class records its own changes is journalled
      // step by step: its changes save what they overwrite.
      e.Stepwise = !appended && !e.FromFile && buffer->RecordsOwnChanges();
      buffer->Stepwise = e.Stepwise;
      buffer->Journalled = true;
      if (!appended && !e.FromFile && !e.Stepwise)
        e.Data.assign(buffer->DataPtr(), buffer->DataPtr() + buffer->StateSize());
      journal_.used.push_back(at);
      return;
    }
    GrowJournalTable(journal_.entries, journal_.used);
  }
}

bool TBufferedFile::GetBufferToOverwrite(TCacheCursor* cursor, int kind, uint32_t n, TBuffer*& buffer,
                                         bool& unread) {
  buffer = nullptr;
  unread = false;
  if (n == 0 || n > GetBlockCount() || Lookup(n) || (Spilled() && spill_->Holds(n)))
    return GetBuffer(cursor, kind, n, false, TReadDirection::None, buffer);
  // The change check a read would make: a table changed by others may no
  // longer have the block free.
  if (!(Table && Table->StrictChangeDetection()) && cursor && cursor->ReadLockTable()) return false;
  // Clean until the caller's change: a change undone drops it, and the file
  // still holds the block as it was.
  TBuffer* b = AllocBuffer(kind, n);
  ++Requests;
  Journal(b, false);
  b->Pin();
  buffer = b;
  unread = true;
  return true;
}

bool TBufferedFile::GetBufferInRun(TCacheCursor* cursor, int kind, uint32_t n, TReadDirection direction,
                                   TBuffer*& buffer) {
  if (TBuffer* b = PinHit(n)) {
    buffer = b;
    return true;
  }
  buffer = nullptr;
  const bool from_images = direction != TReadDirection::None && Table && !Table->IsRemote() &&
                           Table->InTransaction() && n >= 1 && n <= GetBlockCount() && !Lookup(n) &&
                           !(Spilled() && spill_->Holds(n));
  if (!from_images) return GetBufferSlow(cursor, kind, n, direction != TReadDirection::None, direction, buffer);
  // The change check a read from the file makes.
  if (!Table->StrictChangeDetection() && cursor && cursor->ReadLockTable()) return false;
  TBuffer* b = images_.Holds(n) ? TakeFromImages(kind, n) : ReadImagesAhead(kind, n, direction);
  ++Requests;
  Journal(b, false);
  b->Pin();
  buffer = b;
  return true;
}

bool TBufferedFile::GetBufferSlow(TCacheCursor* cursor, int kind, uint32_t n, bool read_ahead,
                                  TReadDirection direction, TBuffer*& buffer) {
  buffer = nullptr;
  if (n == 0) RaiseBuffersCorrupt();
  uint32_t count = GetBlockCount();
  if (n == count + 1) {
    CheckCanGrow();
    // A block appended anew: an image spilled while the file was longer is
    // stale.
    if (Spilled()) spill_->Forget(n);
    TBuffer* b = Lookup(n);
    if (b) {
      b->Clear(kind);
      ++CleanEpoch;
      Touch(b);
    } else {
      b = AllocBuffer(kind, n);
    }
    Journal(b, true);
    b->Pin();
    ++Requests;
    BlockAdded();
    buffer = b;
    return true;
  }
  TBuffer* b = Lookup(n);
  if (b) {
    Touch(b);
    ++Requests;
    Journal(b, false);
    b->Pin();
    buffer = b;
    return true;
  }
  // A block of the image window: the table is checked by one read of the
  // header while its change counter has not moved (see the cache rules).
  const bool in_images = images_.Holds(n) && n <= count && !Spilled();
  if (!(Table && Table->StrictChangeDetection()) && cursor && !(in_images && HeaderOnDiskCurrent()) &&
      cursor->ReadLockTable())
    return false;
  if (images_.Holds(n) && n <= count && !Spilled()) {
    b = TakeFromImages(kind, n);
    ++Requests;
    Journal(b, false);
    b->Pin();
    buffer = b;
    return true;
  }
  if (Spilled() && spill_->Holds(n)) {
    b = LoadSpilled(kind, n);
    Journal(b, false);
    b->Pin();
    buffer = b;
    return true;
  }
  // A block a scan read through and its cursor now changes (an UPDATE's
  // walk) is taken from the window instead of being read again: the window
  // holds what the file holds for a block the cache does not, in its cached
  // form (so the plain copy of the base class loads it, without the file's
  // conversion of a disk image).  The victim AllocBuffer evicts may drop
  // the window, not its bytes.
  if (window_.Fresh(n) && n <= count && !Spilled()) {
    const uint8_t* source = window_.Bytes.get() + static_cast<std::size_t>(n - window_.First) * window_.Stride;
    b = AllocBuffer(kind, n);
    b->TBuffer::LoadFromDisk(source);
    ++Requests;
    Journal(b, false);
    b->Pin();
    buffer = b;
    return true;
  }
  if (read_ahead && direction != TReadDirection::None && ReadsAheadAsImages() && !(Table && Table->IsRemote())) {
    b = ReadImagesAhead(kind, n, direction);
    Journal(b, false);
    b->Pin();
    buffer = b;
    return true;
  }
  uint32_t run = 1;
  if (read_ahead && direction != TReadDirection::None) {
    uint32_t ahead = std::max<uint32_t>(1, ReadAhead(cursor, direction));
    ahead = std::min(ahead, MaxRunBlocks());
    if (direction == TReadDirection::Forward)
      run = std::min(ahead, count >= n ? count - n + 1 : 1u);
    else
      run = std::min(ahead, n);
  }
  b = ReadRun(cursor, kind, n, run, direction);
  if (!b || b->BlockNumber != n) RaiseBuffersCorrupt();
  Journal(b, false);
  b->Pin();
  buffer = b;
  return true;
}

bool TBufferedFile::ReadBlockSlow(TCacheCursor* cursor, int kind, uint32_t n,
                                  TReadDirection direction, void* destination, uint32_t count) {
  // (The window was looked at by ReadBlock: a block it holds is cached, read
  // inside a change, or lies past what the window answers for unchecked.)
  if (window_.Holds(n) && !window_.Fresh(n) && !journal_.active && n <= GetBlockCount() &&
      ((direction == TReadDirection::Forward && window_.OverCache) || !Lookup(n))) {
    // The table is checked for changes as a run read from the file would
    // check it; a change found drops the window with the cache.  While the
    // header on disk carries the change counter last seen, nobody has
    // written the table since the window was read under its check, and the
    // window still holds what the file holds: one read of the header stands
    // for the lock, the journal look and the header read of a full check.
    if (!(Table && Table->StrictChangeDetection()) && cursor && !HeaderOnDiskCurrent() &&
        cursor->ReadLockTable())
      return false;
    if (window_.Holds(n)) {
      window_.Checked = std::min(window_.Count, n - window_.First + MaxRunBlocks());
      ++Requests;
      CopyFromWindow(n, destination, count);
      return true;
    }
  }
  if (!journal_.active && !Lookup(n)) {
    if (ReadsThrough(n, direction)) return ReadThrough(cursor, n, destination, count);
    // A private table's records (a statement's own result, read once in the
    // order it was written) are read through from the first run on, full
    // cache or not: caching them only made buffers that the next run's
    // emptying freed again.  A lone block (records read out of their
    // physical order) is cached, so that reading it again finds it.
    if (direction == TReadDirection::Forward && n <= GetBlockCount() && Table && Table->ReadsOnceInOrder() &&
        ReadsThroughInPlace() && !Spilled() && ReadAhead(cursor, direction) > 1)
      return ReadThrough(cursor, n, destination, count);
  }
  TBuffer* b = nullptr;
  if (!GetBufferSlow(cursor, kind, n, direction != TReadDirection::None, direction, b)) return false;
  TBufferPin pin(this, b);
  CopyOut(b, destination, count);
  return true;
}

bool TBufferedFile::ReadsThrough(uint32_t n, TReadDirection direction) {
  // A scan goes on where its last run ended (a filter's gaps may lie between
  // them); its first run is cached like any other.
  return direction == TReadDirection::Forward && Buffers.size() >= capacity_ &&
         ContinuesScan(n) && n <= GetBlockCount() &&
         !(Table && Table->IsRemote()) && ReadsThroughInPlace() && !Spilled();
}

bool TBufferedFile::ReadThrough(TCacheCursor* cursor, uint32_t n, void* destination,
                                uint32_t count) {
  if (!(Table && Table->StrictChangeDetection()) && cursor && cursor->ReadLockTable())
    return false;
  const uint32_t blocks = GetBlockCount();
  if (n == 0 || n > blocks) RaiseBuffersCorrupt();
  // The run is bounded by the window alone: a small cache (the default
  // record cache holds some hundred records) read a scan a few kilobytes
  // at a time, two system calls for each.
  uint32_t run = std::min(std::max<uint32_t>(1, ReadAhead(cursor, TReadDirection::Forward)),
                          MaxWindowBlocks());
  run = std::min(run, blocks - n + 1);
  const int64_t block_size = GetDiskBlockSize();
  const int64_t offset = GetHeaderSize() + static_cast<int64_t>(n - 1) * block_size;
  const int64_t run_size = static_cast<int64_t>(run) * block_size;
  if (run_size <= 0 || run_size > INT32_MAX) RaiseBuffersCorrupt();
  DropWindow();
  if (window_.Capacity < static_cast<std::size_t>(run_size)) {
    window_.Bytes.reset();
    // Not zero-filled: only the blocks read are ever copied out.
    window_.Bytes.reset(new uint8_t[static_cast<std::size_t>(run_size)]);
    window_.Capacity = static_cast<std::size_t>(run_size);
  }
  ++RunsStarted;
  int32_t got;
  {
    const bool allow_short = (Exclusive || (Table && Table->InTransaction())) &&
                             (Table && Table->HasBeenWritten());
    got = ReadBytesAt(window_.Bytes.get(), static_cast<int32_t>(run_size), offset, allow_short);
  }
  ++RunsRead;
  BytesRead += static_cast<uint64_t>(got);
  const uint32_t blocks_read = static_cast<uint32_t>(got / block_size);
  if (blocks_read == 0) RaiseBuffersCorrupt();
  LoadImagesInPlace(window_.Bytes.get(), blocks_read);
  window_.First = n;
  window_.Count = blocks_read;
  window_.Checked = std::min(blocks_read, MaxRunBlocks());
  window_.OverCache = NoDirtyBlockIn(n, blocks_read);
  window_.Stride = static_cast<uint32_t>(block_size);
  window_.BlockBytes = GetBufferDataSize();
  ScanEnd = n + blocks_read - 1;
  ++Requests;
  std::memcpy(destination, window_.Bytes.get(), std::min(count, window_.BlockBytes));
  return true;
}

TBuffer* TBufferedFile::TakeFromImages(int kind, uint32_t n) {
  // Taken before AllocBuffer: the victim's write-back drops the window, not
  // its bytes (and never writes block n, which the cache does not hold).
  const uint8_t* image = images_.Image(n);
  if (images_in_place_) {
    TBuffer* b = AllocBuffer(kind, n, TBufferFill::Loaded);
    b->LoadImage(image, GetBufferDataSize());
    return b;
  }
  TBuffer* b = AllocBuffer(kind, n);
  b->LoadFromDisk(image);
  return b;
}

namespace {
// The first run of an image read-ahead: a walk that steps from one block to
// the next one of the file reads a few more; one that goes on reading them
// gets runs twice as long each time, up to the window's most.
constexpr uint32_t kFirstImageRun = 4;
// How far past the last run the walk's next block may lie to continue it.
constexpr uint32_t kImageReach = 8;
}  // namespace

TBuffer* TBufferedFile::ReadImagesAhead(int kind, uint32_t n, TReadDirection direction) {
  const uint32_t blocks = GetBlockCount();
  if (n == 0 || n > blocks) RaiseBuffersCorrupt();
  const bool forward = direction == TReadDirection::Forward;
  // The walk used up the last run when it asks for a block just past it
  // (its blocks may lie among others').
  const uint32_t end = images_.First() + images_.Count();
  const bool continues = image_run_ != 0 && images_.Count() != 0 &&
                         (forward ? n >= end && n - end < kImageReach
                                  : n < images_.First() && images_.First() - n <= kImageReach);
  uint32_t run = continues ? std::max(kFirstImageRun, image_run_ * 2) : kFirstImageRun;
  run = std::min(run, MaxWindowBlocks());
  run = forward ? std::min(run, blocks - n + 1) : std::min(run, n);
  const uint32_t first = forward ? n : n - run + 1;
  const int64_t block_size = GetDiskBlockSize();
  const int64_t run_size = static_cast<int64_t>(run) * block_size;
  if (run_size <= 0 || run_size > INT32_MAX) RaiseBuffersCorrupt();
  DropImages();
  uint8_t* room = images_.Prepare(static_cast<std::size_t>(run_size), static_cast<uint32_t>(block_size));
  ++RunsStarted;
  const bool allow_short = (Exclusive || (Table && Table->InTransaction())) && (Table && Table->HasBeenWritten());
  const int32_t got = ReadBytesAt(room, static_cast<int32_t>(run_size),
                                  GetHeaderSize() + static_cast<int64_t>(first - 1) * block_size, allow_short);
  ++RunsRead;
  BytesRead += static_cast<uint64_t>(got);
  const uint32_t blocks_read = static_cast<uint32_t>(got / block_size);
  if (n - first >= blocks_read) RaiseBuffersCorrupt();
  // Blocks whose cached form is made from their disk images in place are
  // made so for the whole run at once, as a run read into the cache is
  // (ReadRun): no clearing first and no call of their class per block.
  images_in_place_ = ReadsThroughInPlace();
  if (images_in_place_) LoadImagesInPlace(room, blocks_read);
  images_.Filled(first, blocks_read);
  image_run_ = run;
  return TakeFromImages(kind, n);
}

void TBufferedFile::CopyOut(const TBuffer* buffer, void* destination, uint32_t count) {
  std::memcpy(destination, buffer->DataPtr(), std::min(count, buffer->Size));
}

TBuffer* TBufferedFile::ReadRun(TCacheCursor*, int kind, uint32_t n, uint32_t count,
                                TReadDirection direction) {
  const int64_t block_size = GetDiskBlockSize();
  const uint32_t first = direction == TReadDirection::Backward ? n - count + 1 : n;
  const int64_t offset = GetHeaderSize() + static_cast<int64_t>(first - 1) * block_size;
  const int64_t run_size = static_cast<int64_t>(count) * block_size;
  if (run_size <= 0 || run_size > INT32_MAX) RaiseBuffersCorrupt();
  TRunScope scope{RunSize, RunOffset};
  RunSize = static_cast<uint32_t>(run_size);
  RunOffset = offset;
  // Not zero-filled: only the whole blocks the read brings are loaded, and the
  // area goes when the run ends.
  const std::unique_ptr<uint8_t[]> area(new uint8_t[static_cast<std::size_t>(run_size)]);
  ++RunsStarted;
  int32_t got;
  {
    const bool allow_short = (Exclusive || (Table && Table->InTransaction())) &&
                             (Table && Table->HasBeenWritten());
    got = ReadBytesAt(area.get(), static_cast<int32_t>(run_size), offset, allow_short);
  }
  ++RunsRead;
  BytesRead += static_cast<uint64_t>(got);
  const uint32_t blocks_read = static_cast<uint32_t>(got / block_size);
  if (direction == TReadDirection::Forward && blocks_read > 0)
    ScanEnd = first + blocks_read - 1;
  // Blocks whose cached form is made from their disk images in place are
  // made so for the whole run at once, and each is then copied into its
  // buffer as it stands (no clearing first, no call of its class per block).
  const bool in_place = ReadsThroughInPlace();
  const uint32_t data_size = GetBufferDataSize();
  if (in_place && blocks_read > 0) LoadImagesInPlace(area.get(), blocks_read);
  const TBufferFill fill = in_place ? TBufferFill::Loaded : TBufferFill::Cleared;
  auto load = [&](TBuffer* b, const uint8_t* source) {
    if (in_place)
      b->LoadImage(source, data_size);
    else
      b->LoadFromDisk(source);
  };
  TBuffer* result = nullptr;
  auto merge = [&](uint32_t block) {
    if (block - first >= blocks_read) return;
    // The table file's image of a spilled block is stale (n itself is never
    // spilled here: GetBufferSlow reads it from the spill).
    if (Spilled() && spill_->Holds(block)) return;
    const uint8_t* source = area.get() + static_cast<std::size_t>(block - first) * block_size;
    TBuffer* b = Lookup(block);
    if (b) {
      // A block read in again is stamped as a use (see the cache rules).
      const bool reloaded = !b->IsDirty() && b->UseCount == 0;
      if (reloaded) load(b, source);
      if (reloaded || block == n || direction != TReadDirection::Backward) Touch(b);
    } else {
      b = AllocBuffer(kind, block, fill);
      load(b, source);
      // Read for another block: its load counts as its use (see the cache
      // rules).
      if (block != n) b->Slot->Entry |= TCacheSlot::kReadAhead;
    }
    if (block == n) {
      result = b;
      result->Pin();  // never the victim of the rest of the run
    }
  };
  if (direction == TReadDirection::Backward) {
    for (uint32_t block = first; block <= n; ++block) merge(block);
  } else {
    // Merged from the last block down to n, so n is the most recent and the
    // blocks read ahead take their places as they are linked (a block read
    // in and then stamped again would be out of place, and eviction would
    // have to move every one of them).
    for (uint32_t block = first + count - 1;; --block) {
      merge(block);
      if (block == n) break;
    }
  }
  if (result) result->Unpin();
  return result;
}

bool TBufferedFile::FlushBuffers(bool for_eviction) {
  if (!MayWriteBack() || (Table && Table->IsRemote()) || !IsOpen) return false;
  // A commit's flush: the spilled blocks first, the cached ones after them
  // (a cached block is newer than its spilled image); the spill goes once
  // all of them are written.
  const bool spilled = !for_eviction && Spilled();
  if (spilled) WriteSpilled();
  const int64_t block_size = GetDiskBlockSize();
  const int64_t header_size = GetHeaderSize();
  // A commit flushes thousands of buffers that lie apart on the heap, each
  // a miss in the processor's cache: the blocks are chosen, ordered and
  // grouped into runs by the numbers the dirty list keeps, and each buffer
  // is reached once, when its block is written.  Only an eviction's flush
  // looks at the buffers first, to leave the pinned ones out of its runs (a
  // pinned buffer at a commit is corrupt, and is found as its run is saved).
  constexpr std::size_t kAhead = 8;
  FlushList.clear();
  std::vector<uint32_t> numbers;
  numbers.reserve(DirtyList.size());
  for (std::size_t d = 0; d < DirtyList.size(); ++d) {
    const uint32_t number = DirtyNumbers[d];
    int64_t offset = header_size + static_cast<int64_t>(number - 1) * block_size;
    if (RunSize && offset >= RunOffset && offset < RunOffset + RunSize) continue;
    TBuffer* b = DirtyList[d];
    if (for_eviction) {
      if (d + kAhead < DirtyList.size()) PrefetchLine(reinterpret_cast<const uint8_t*>(DirtyList[d + kAhead]));
      if (b->UseCount) continue;
    }
    FlushList.push_back(b);
    numbers.push_back(number);
  }
  if (FlushList.empty()) {
    if (spilled) spill_.reset();
    return spilled;
  }
  // Blocks changed in order are usually listed in order already, and slots
  // taken from a free list (the last one freed first) in reverse order.
  // Otherwise the numbers are sorted with their places in the list, so the
  // sort does not reach into the buffers again.
  if (!std::is_sorted(numbers.begin(), numbers.end())) {
    if (std::is_sorted(numbers.rbegin(), numbers.rend())) {
      std::reverse(FlushList.begin(), FlushList.end());
      std::reverse(numbers.begin(), numbers.end());
    } else {
      std::vector<uint64_t> order(numbers.size());
      for (std::size_t k = 0; k < numbers.size(); ++k) order[k] = uint64_t{numbers[k]} << 32 | k;
      std::sort(order.begin(), order.end());
      std::vector<TBuffer*> listed(FlushList);
      for (std::size_t k = 0; k < order.size(); ++k) {
        FlushList[k] = listed[static_cast<uint32_t>(order[k])];
        numbers[k] = static_cast<uint32_t>(order[k] >> 32);
      }
    }
  }
  struct TWriteScope {
    std::vector<TBuffer*>& list;
    ~TWriteScope() { list.clear(); }
  } scope{FlushList};
  const std::size_t count = FlushList.size();
  // Every dirty block goes out (a commit's flush): the dirty list is emptied
  // here at once, rather than each block leaving it as SaveToDisk cleans it
  // (a leave moves the list's last buffer into the block's place); each
  // buffer's place is cleared as it is saved.  Should a write fail, the
  // blocks not written join it again.
  const bool emptied = count == DirtyList.size();
  if (emptied) {
    DirtyList.clear();
    DirtyNumbers.clear();
  }
  // A file whose disk images are made in place saves a run with one call.
  const bool in_place = SavesInPlace();
  const uint32_t data_size = in_place ? GetBufferDataSize() : 0;
  std::size_t i = 0;
  while (i < count) {
    // A run of consecutive blocks ends at a gap or at the most one write carries.
    const std::size_t max_blocks = static_cast<std::size_t>(
        std::max<int64_t>(1, std::min<int64_t>(MaxWriteRunBytes, INT32_MAX) / block_size));
    std::size_t j = i + 1;
    while (j < count && j - i < max_blocks && numbers[j] == numbers[j - 1] + 1) ++j;
    const std::size_t blocks = j - i;
    const int64_t bytes = static_cast<int64_t>(blocks) * block_size;
    // Not zero-filled: every block's save writes its whole disk block.
    const std::unique_ptr<uint8_t[]> area(new uint8_t[static_cast<std::size_t>(bytes)]);
    try {
      for (std::size_t k = i; k < j; ++k) {
        if (k + kAhead < count) {
          // The object, and the data in its room.
          const TBuffer* ahead = FlushList[k + kAhead];
          PrefetchLine(reinterpret_cast<const uint8_t*>(ahead));
          if (RoomBytes > 0) {
            PrefetchLine(ahead->InlineData());
            PrefetchLine(ahead->InlineData() + RoomBytes - 1);
          }
        }
        TBuffer* b = FlushList[k];
        if (b->UseCount || b->BlockNumber != numbers[k]) RaiseBuffersCorrupt();
        if (emptied) b->DirtyAt = 0;
        uint8_t* image = area.get() + static_cast<std::size_t>(k - i) * block_size;
        if (in_place)
          b->SaveImage(image, data_size, static_cast<uint32_t>(block_size));
        else
          b->SaveToDisk(image);
      }
      if (in_place) SaveImagesInPlace(area.get(), static_cast<uint32_t>(blocks));
      ++CleanEpoch;
      TFileAccessGuard guard(File);
      Seek(0, header_size + static_cast<int64_t>(numbers[i] - 1) * block_size);
      WriteBytes(area.get(), static_cast<int32_t>(bytes));
    } catch (...) {
      // The run did not reach the file: its blocks stay dirty (those saved
      // are marked again), and so do the blocks of the runs after it, all
      // on the dirty list.
      for (std::size_t k = i; k < count; ++k) {
        TBuffer* b = FlushList[k];
        if (emptied) b->DirtyAt = 0;
        if (b->IsDirty())
          JoinDirtyList(*b);
        else
          b->MarkDirty();
      }
      throw;
    }
    if (Table) Table->MarkWritten();
    ++WriteRuns;
    i = j;
  }
  if (spilled) spill_.reset();
  return true;
}

bool TBufferedFile::NoDirtyBlockIn(uint32_t first, uint32_t count) const {
  // A dirty list longer than the run is not searched (a transaction's
  // thousands of blocks): the cache then answers first, as it always may.
  if (DirtyList.size() > count) return false;
  for (const uint32_t n : DirtyNumbers)
    if (n - first < count) return false;
  return true;
}

void TBufferedFile::JoinDirtyList(TBuffer& buffer) {
  // A block the window holds may differ from it from now on.
  window_.OverCache = false;
  if (buffer.DirtyAt) return;
  DirtyList.push_back(&buffer);
  DirtyNumbers.push_back(buffer.BlockNumber);
  buffer.DirtyAt = static_cast<uint32_t>(DirtyList.size());
}

void TBufferedFile::LeaveDirtyList(TBuffer& buffer) {
  const uint32_t at = buffer.DirtyAt;
  if (at == 0 || at > DirtyList.size() || DirtyList[at - 1] != &buffer) RaiseBuffersCorrupt();
  TBuffer* last = DirtyList.back();
  DirtyList[at - 1] = last;
  DirtyNumbers[at - 1] = DirtyNumbers.back();
  last->DirtyAt = at;
  DirtyList.pop_back();
  DirtyNumbers.pop_back();
  buffer.DirtyAt = 0;
}

void TBufferedFile::FreeBuffer(TBuffer* buffer) {
  if (buffer->Parked) {
    std::erase(Parked, buffer);
    buffer->Parked = false;
    DiscardBuffer(buffer, false);
  } else {
    DiscardBuffer(buffer, true);
  }
}

void TBufferedFile::DiscardBuffer(TBuffer* buffer, bool linked) {
  const uint32_t slot = buffer->CacheSlot;
  if (slot >= Buffers.size() || Buffers[slot].get() != buffer) RaiseBuffersCorrupt();
  if (buffer->DirtyAt) LeaveDirtyList(*buffer);
  if (window_.Holds(buffer->BlockNumber)) DropWindow();
  UnindexBuffer(buffer);
  if (linked) Unlink(buffer);
  if (LastUsed == buffer) LastUsed = nullptr;
  if (slot + 1 != Buffers.size()) {
    Buffers[slot] = std::move(Buffers.back());
    Buffers[slot]->CacheSlot = slot;
  }
  Buffers.pop_back();
}

std::unique_ptr<TBuffer> TBufferedFile::TakeSpare(int kind, TBufferFill fill) {
  while (!Spares.empty()) {
    std::unique_ptr<TBuffer> b = std::move(Spares.back());
    Spares.pop_back();
    // A spare without room for the file's block is of no use (the file was
    // made again with other sizes since).
    if (b->Allocated < GetBufferDataSize()) continue;
    b->LinkedAt = 0;
    b->Parked = false;
    b->Stepwise = false;
    b->Journalled = false;
    if (fill == TBufferFill::Cleared) b->Clear(kind);
    return b;
  }
  return nullptr;
}

void TBufferedFile::FreeAllBuffersKeepingSpares() {
  const uint32_t size = GetBufferDataSize();
  std::vector<std::unique_ptr<TBuffer>> kept;
  kept.reserve(Buffers.size());
  for (std::unique_ptr<TBuffer>& b : Buffers) {
    // A pinned buffer stays alive for its holder (FreeAllBuffers detaches
    // it); the dirty list lets go of the others there.
    if (b->UseCount != 0 || b->Allocated < size) continue;
    // Taken out of the block index one by one, so that an index page left
    // empty is kept too.
    UnindexBuffer(b.get());
    b->Slot = nullptr;
    b->Next = nullptr;
    b->Prior = nullptr;
    kept.push_back(std::move(b));
  }
  std::erase_if(Buffers, [](const std::unique_ptr<TBuffer>& b) { return !b; });
  for (std::size_t k = 0; k < Buffers.size(); ++k) Buffers[k]->CacheSlot = static_cast<uint32_t>(k);
  FreeAllBuffers();
  for (std::unique_ptr<TBuffer>& b : kept) {
    if (Spares.size() >= std::max<std::size_t>(capacity_, GetMaxBuffers())) break;
    Spares.push_back(std::move(b));
  }
}

void TBufferedFile::EmptyKeepingBuffers() {
  const bool pinned =
      std::any_of(Buffers.begin(), Buffers.end(), [](const std::unique_ptr<TBuffer>& b) { return b->UseCount != 0; });
  if (pinned || !Parked.empty() || !Detached.empty() || Spilled() || journal_.active)
    return FreeAllBuffersKeepingSpares();
  ForgetContents();
  for (std::unique_ptr<TBuffer>& b : Buffers) {
    b->MarkClean();
    b->Stepwise = false;
    b->Journalled = false;
  }
  spill_.reset();
}

void TBufferedFile::DropBlocksPastEnd() {
  const uint32_t count = GetBlockCount();
  // Freeing moves the last buffer into the freed one's place: walked from
  // the end, every buffer is seen once.
  for (std::size_t k = Buffers.size(); k-- > 0;) {
    if (k >= Buffers.size()) continue;
    TBuffer* b = Buffers[k].get();
    if (b->BlockNumber > count && b->UseCount == 0) FreeBuffer(b);
  }
}

void TBufferedFile::FreeReleasedDetached() {
  std::erase_if(Detached, [](const std::unique_ptr<TBuffer>& b) { return b->UseCount == 0; });
}

void TBufferedFile::ForgetContents() {
  HoldsWrittenBlocks = false;
  ++write_count_;
  DropWindow();
  DropImages();
  ScanEnd = 0;
  // Off the dirty list first, so that the marks clear without looking it up.
  for (TBuffer* b : DirtyList) b->DirtyAt = 0;
  DirtyList.clear();
  DirtyNumbers.clear();
}

void TBufferedFile::FreeAllBuffers() {
  ForgetContents();
  FreeReleasedDetached();
  for (std::unique_ptr<TBuffer>& b : Buffers) {
    if (b->UseCount == 0) continue;
    b->Slot = nullptr;
    b->Next = nullptr;
    b->Prior = nullptr;
    Detached.push_back(std::move(b));
  }
  MostRecent = nullptr;
  LeastRecent = nullptr;
  LastUsed = nullptr;
  Parked.clear();
  IndexPages.clear();
  PagesInUse = 0;
  GuidesCountedAt = 0;
  if (SparePages.size() > 1) SparePages.resize(1);
  PagesChanged();
  while (!Buffers.empty()) Buffers.pop_back();
  spill_.reset();
}

std::vector<uint32_t> TBufferedFile::DirtyBlocks(uint32_t last) const {
  std::vector<uint32_t> blocks;
  if (last == UINT32_MAX) {
    blocks = DirtyNumbers;
  } else {
    blocks.reserve(DirtyNumbers.size());
    for (const uint32_t n : DirtyNumbers)
      if (n <= last) blocks.push_back(n);
  }
  if (Spilled()) {
    spill_->ForEachBlock([&](uint32_t n) {
      if (n <= last) blocks.push_back(n);
    });
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    return blocks;
  }
  if (!std::is_sorted(blocks.begin(), blocks.end())) std::sort(blocks.begin(), blocks.end());
  return blocks;
}

// ---- Spill --------------------------------------------------------------------------------

namespace {

// The folder of a file name, with its trailing "/" ("" for a bare name).
std::string FolderOfFile(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The most bytes a spill or a commit's copy of spilled blocks moves at once.
constexpr std::size_t kSpillPieceBytes = 1 << 20;

}  // namespace

std::size_t TBufferedFile::TransactionBudget() {
  if (!Table || !IsOpen || !Table->InTransaction() || Table->IsRemote()) return 0;
  const uint32_t factor = Table->TransactionBufferFactor();
  if (factor == 0) return 0;
  const std::size_t by_cache = static_cast<std::size_t>(factor) * std::max<uint32_t>(1, GetMaxBuffers());
  const int64_t floor_bytes = Table->TransactionBufferFloor();
  const std::size_t by_floor =
      floor_bytes > 0 ? static_cast<std::size_t>(floor_bytes / std::max<uint32_t>(1, GetDiskBlockSize())) : 0;
  return std::max(by_cache, by_floor);
}

bool TBufferedFile::MustSpill() {
  const std::size_t budget = TransactionBudget();
  return budget != 0 && Buffers.size() >= budget;
}

void TBufferedFile::RaiseSpillError(TEngineErrorCode fallback) {
  RaiseLastOSError(fallback, GetTableName(), GetDatabaseName());
}

void TBufferedFile::SpillDirty() {
  std::vector<TBuffer*> chosen;
  chosen.reserve(DirtyList.size());
  for (TBuffer* b : DirtyList)
    if (b->UseCount == 0 && !b->Journalled) chosen.push_back(b);
  if (chosen.empty()) return;
  // The least recently used half, at least one; written in block order.
  const std::size_t take = std::max<std::size_t>(1, chosen.size() / 2);
  if (take < chosen.size()) {
    std::nth_element(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(take), chosen.end(),
                     [](TBuffer* a, TBuffer* b) { return LastUseOf(a) < LastUseOf(b); });
    chosen.resize(take);
  }
  std::sort(chosen.begin(), chosen.end(),
            [](const TBuffer* a, const TBuffer* b) { return a->BlockNumber < b->BlockNumber; });
  const uint32_t block_size = GetDiskBlockSize();
  if (!spill_) spill_ = std::make_unique<TSpillFile>(FolderOfFile(FileName), block_size);
  DropWindow();
  const std::size_t per_piece = std::max<std::size_t>(1, kSpillPieceBytes / block_size);
  const std::unique_ptr<uint8_t[]> area(new uint8_t[std::min(per_piece, chosen.size()) * block_size]);
  // The spilled buffers that are parked leave the parked list in one pass,
  // when the pieces are written or one fails (a pass per piece walked the
  // whole list each time), and then the cache; a spilled block must not
  // stay cached past that, or a later change of it would lose to the spill.
  std::vector<TBuffer*> parked_gone;
  const auto drop_parked = [&] {
    if (parked_gone.empty()) return;
    std::sort(parked_gone.begin(), parked_gone.end());
    std::erase_if(Parked, [&](TBuffer* b) { return std::binary_search(parked_gone.begin(), parked_gone.end(), b); });
    for (TBuffer* b : parked_gone) {
      b->Parked = false;
      DiscardBuffer(b, false);
    }
    parked_gone.clear();
  };
  try {
    SpillPieces(chosen, per_piece, area.get(), parked_gone);
  } catch (...) {
    drop_parked();
    throw;
  }
  drop_parked();
}

void TBufferedFile::SpillPieces(const std::vector<TBuffer*>& chosen, std::size_t per_piece, uint8_t* area,
                                std::vector<TBuffer*>& parked_gone) {
  const uint32_t block_size = GetDiskBlockSize();
  const bool in_place = SavesInPlace();
  const uint32_t data_size = in_place ? GetBufferDataSize() : 0;
  std::vector<uint32_t> numbers;
  for (std::size_t i = 0; i < chosen.size(); i += per_piece) {
    const std::size_t count = std::min(per_piece, chosen.size() - i);
    numbers.clear();
    for (std::size_t k = 0; k < count; ++k) {
      TBuffer* b = chosen[i + k];
      uint8_t* image = area + k * block_size;
      numbers.push_back(b->BlockNumber);
      if (in_place)
        b->SaveImage(image, data_size, block_size);
      else
        b->SaveToDisk(image);
    }
    if (in_place) SaveImagesInPlace(area, static_cast<uint32_t>(count));
    if (!spill_->Put(numbers.data(), area, count)) {
      // This piece stays in the cache, changed, as it was.
      const int error = os::GetLastOSError();
      for (std::size_t k = 0; k < count; ++k) chosen[i + k]->MarkDirty();
      os::SetLastOSError(error);
      RaiseSpillError(TARN_WRITEERR);
    }
    // The piece's buffers go, the parked ones with the others' (SpillDirty).
    for (std::size_t k = 0; k < count; ++k) {
      TBuffer* b = chosen[i + k];
      if (b->Parked) parked_gone.push_back(b);
      else DiscardBuffer(b, true);
    }
  }
}

TBuffer* TBufferedFile::LoadSpilled(int kind, uint32_t n) {
  const std::unique_ptr<uint8_t[]> image(new uint8_t[GetDiskBlockSize()]);
  if (!spill_->Get(n, image.get())) RaiseSpillError(TARN_READERR);
  TBuffer* b = AllocBuffer(kind, n);
  b->LoadFromDisk(image.get());
  // It differs from what the table file holds.
  b->MarkDirty();
  return b;
}

void TBufferedFile::WriteSpilled() {
  const uint32_t count = GetBlockCount();
  const int64_t block_size = GetDiskBlockSize();
  const int64_t header_size = GetHeaderSize();
  const std::size_t max_blocks = static_cast<std::size_t>(std::max<int64_t>(
      1, std::min<int64_t>(MaxWriteRunBytes, kSpillPieceBytes) / block_size));
  const std::unique_ptr<uint8_t[]> area(
      new uint8_t[static_cast<std::size_t>(block_size) * std::min(max_blocks, std::max<std::size_t>(1, spill_->Count()))]);
  // Runs of consecutive blocks, each read into the area (in one read while
  // their slots follow one another, as a spill of ascending blocks leaves
  // them) and written in one.
  uint32_t first = 0;
  std::size_t run = 0;
  std::vector<uint32_t> numbers;
  numbers.reserve(std::min(max_blocks, spill_->Count()));
  auto write_run = [&] {
    if (run == 0) return;
    if (!spill_->Get(numbers.data(), run, area.get())) RaiseSpillError(TARN_READERR);
    numbers.clear();
    TFileAccessGuard guard(File);
    Seek(0, header_size + static_cast<int64_t>(first - 1) * block_size);
    WriteBytes(area.get(), static_cast<int32_t>(static_cast<int64_t>(run) * block_size));
    if (Table) Table->MarkWritten();
    ++WriteRuns;
    run = 0;
  };
  spill_->ForEachBlock([&](uint32_t n) {
    // A spilled block the cache holds again is there, changed, and newer;
    // one past the end is no longer part of the file.
    if (n > count || Lookup(n) != nullptr) return;
    if (run != 0 && (n != first + run || run == max_blocks)) write_run();
    if (run == 0) first = n;
    numbers.push_back(n);
    ++run;
  });
  write_run();
}

bool TBufferedFile::FreeOneBuffer() {
  TBuffer* victim = FindVictim();
  if (!victim) {
    if (!MayWriteBack()) return false;
    FlushBuffers(true);
    victim = FindVictim();
    if (!victim) return false;
  }
  FreeBuffer(victim);
  return true;
}

void TBufferedFile::TrimCache() {
  HoldsWrittenBlocks = false;
  const std::size_t max_buffers = std::max<uint32_t>(1, GetMaxBuffers());
  while (Buffers.size() > max_buffers)
    if (!FreeOneBuffer()) break;
  capacity_ = std::max(Buffers.size(), max_buffers);
}

int64_t TBufferedFile::CalcFileSize() {
  return GetHeaderSize() + static_cast<int64_t>(GetBlockCount()) * GetDiskBlockSize();
}

void TBufferedFile::TruncateToHeader() {
  DropWindow();
  DropImages();
  {
    TFileAccessGuard guard(File);
    Seek(0, GetHeaderSize());
    WriteBytes(nullptr, 0);
  }
  if (Table && Table->ForceBufferFlush()) FlushToDisk();
  if (Table) Table->MarkWritten();
}

void TBufferedFile::SetReadBufferSize(uint32_t n) {
  if (n == 0)
    std::vector<uint8_t>().swap(ReadBuffer);
  else
    ReadBuffer.resize(n, 0);
}

void TBufferedFile::SetWriteBufferSize(uint32_t n) {
  if (n == 0)
    std::vector<uint8_t>().swap(WriteBuffer);
  else
    WriteBuffer.resize(n, 0);
}

std::string TBufferedFile::GetTableName() const {
  return Table ? Table->GetDisplayName() : FileName;
}

std::string TBufferedFile::GetDatabaseName() const {
  return Table ? Table->GetDatabaseName() : std::string();
}

void TBufferedFile::ClearJournal() {
  // The buffers journalled (step by step or not) are so no longer.  A block's
  // cached buffer is the one the change marked, or one made since and not
  // yet marked (a reused buffer loses its mark).
  for (std::size_t at : journal_.used) {
    TJournalEntry& e = journal_.entries[at];
    e.Stepwise = false;
    if (TBuffer* b = Lookup(e.Block)) {
      b->Stepwise = false;
      b->Journalled = false;
    }
  }
  journal_.steps.clear();
  if (journal_.step_bytes.capacity() > kKeptStepBytes) std::vector<uint8_t>().swap(journal_.step_bytes);
  journal_.step_bytes.clear();
  if (journal_.entries.size() > kKeptJournalSlots) {
    std::vector<TJournalEntry>().swap(journal_.entries);
    std::vector<std::size_t>().swap(journal_.used);
    return;
  }
  for (std::size_t at : journal_.used) journal_.entries[at].Block = 0;
  journal_.used.clear();
}

// Nothing is journalled outside a change, and every change ends by clearing
// the journal, so a change begins on a clear one unless it begins inside
// another.  The header image is only read by an undo inside a change, and
// each change saves it anew over the last one's, in place.
void TBufferedFile::BeginChange() {
  ++write_count_;
  if (journal_.active) ClearJournal();
  SaveHeaderState(journal_.header);
  journal_.active = true;
}

void TBufferedFile::EndChange() {
  if (!journal_.active) return;
  journal_.active = false;
  ClearJournal();
}

void TBufferedFile::RestoreFromFile(TBuffer* buffer) {
  // Unpinned, it leaves the cache as an eviction would; the next use reads
  // it in.
  if (buffer->UseCount == 0) return FreeBuffer(buffer);
  const int64_t block_size = GetDiskBlockSize();
  std::vector<uint8_t> image(static_cast<std::size_t>(block_size));
  {
    TFileAccessGuard guard(File);
    Seek(0, GetHeaderSize() + static_cast<int64_t>(buffer->BlockNumber - 1) * block_size);
    if (ReadBytes(image.data(), static_cast<int32_t>(block_size), true) != block_size) RaiseBuffersCorrupt();
  }
  buffer->LoadFromDisk(image.data());
  buffer->MarkClean();
  Touch(buffer);
}

bool TBufferedFile::AddStep(TBuffer& buffer, TStepKind kind, uint32_t offset, uint32_t length,
                            uint32_t tail, const uint8_t* saved) {
  if (!journal_.active) {
    buffer.Stepwise = false;
    return false;
  }
  TStep& step = journal_.steps.emplace_back();
  step.Block = buffer.BlockNumber;
  step.Kind = kind;
  step.Offset = offset;
  step.Length = length;
  step.Tail = tail;
  if (!saved) {
    step.At = 0;
  } else if (length <= kInlineStepBytes) {
    // The usual widths (a key count, a count, a value) are copied as one
    // word each rather than through a call.
    switch (length) {
      case 2: std::memcpy(step.Inline, saved, 2); break;
      case 4: std::memcpy(step.Inline, saved, 4); break;
      default: std::memcpy(step.Inline, saved, length); break;
    }
  } else {
    step.At = journal_.step_bytes.size();
    journal_.step_bytes.insert(journal_.step_bytes.end(), saved, saved + length);
  }
  return true;
}

void TBufferedFile::SaveBytes(TBuffer& buffer, uint32_t offset, uint32_t length) {
  if (length == 0) return;
  if (static_cast<uint64_t>(offset) + length > buffer.Size) RaiseBuffersCorrupt();
  AddStep(buffer, TStepKind::Bytes, offset, length, 0, buffer.DataPtr() + offset);
}

void TBufferedFile::SaveInsert(TBuffer& buffer, uint32_t offset, uint32_t stride, uint32_t tail) {
  AddStep(buffer, TStepKind::Inserted, offset, stride, tail, nullptr);
}

void TBufferedFile::SaveDelete(TBuffer& buffer, uint32_t offset, uint32_t stride, uint32_t tail) {
  if (static_cast<uint64_t>(offset) + stride + tail > buffer.Size) RaiseBuffersCorrupt();
  AddStep(buffer, TStepKind::Deleted, offset, stride, tail, buffer.DataPtr() + offset);
}

void TBufferedFile::UndoSteps() {
  for (auto it = journal_.steps.rbegin(); it != journal_.steps.rend(); ++it) {
    TBuffer* b = Lookup(it->Block);
    // A block dropped and read again since holds no state the steps knew.
    if (!b || !b->Stepwise) continue;
    const uint64_t end = uint64_t{it->Offset} + it->Length + it->Tail;
    if (end > b->Size) RaiseBuffersCorrupt();
    uint8_t* data = b->DataPtr();
    const uint8_t* saved = it->Length <= kInlineStepBytes ? it->Inline : journal_.step_bytes.data() + it->At;
    switch (it->Kind) {
      case TStepKind::Bytes:
        std::memcpy(data + it->Offset, saved, it->Length);
        break;
      case TStepKind::Inserted:
        std::memmove(data + it->Offset, data + it->Offset + it->Length, it->Tail);
        break;
      case TStepKind::Deleted:
        std::memmove(data + it->Offset + it->Length, data + it->Offset, it->Tail);
        std::memcpy(data + it->Offset, saved, it->Length);
        break;
    }
  }
}

void TBufferedFile::UndoChange() {
  if (!journal_.active) return;
  ++write_count_;
  UndoSteps();
  for (auto it = journal_.entries.begin(); it != journal_.entries.end(); ++it) {
    if (it->Block == 0) continue;
    TBuffer* b = Lookup(it->Block);
    if (!b) continue;
    if (it->Appended) {
      FreeBuffer(b);
    } else if (it->FromFile) {
      RestoreFromFile(b);
    } else if (it->Stepwise) {
      // Its steps put the data back.
      if (!b->Stepwise) continue;
      b->SetDirty(it->Dirty);
      Touch(b);
    } else {
      std::memcpy(b->DataPtr(), it->Data.data(), std::min<std::size_t>(b->Size, it->Data.size()));
      b->SetDirty(it->Dirty);
      // A copy taken during the change no longer equals it.
      Touch(b);
    }
  }
  ++CleanEpoch;
  RestoreHeaderState(journal_.header);
  EndChange();
}

}  // namespace tarn
