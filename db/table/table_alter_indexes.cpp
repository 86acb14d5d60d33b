/*
 * Rebuilds the marked indexes of an open table from its records, reading first and writing only
 * once the outcome is known. The reading half collects the live records' numbers and keys, sorts
 * the keys and settles which records a unique index must refuse. The writing half backs up the
 * index file, redefines the indexes, fills them and then drops the refused records; an exception
 * there puts the backup back. A record is known throughout by its position among the live records,
 * which numbers_, refused_ and the gathered keys share, so none of these may be reordered alone.
 */
#include "db/table/table_alter_indexes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "db/engine/data_table.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"
#include "db/table/table_alter_work.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

std::string IndexName(const TIndexDescriptor& d) { return d.Name().empty() ? std::string("Primary") : d.Name(); }

}  // namespace

TAlteredIndexRebuild::TAlteredIndexRebuild(TDataCursor& cursor, const TIndexRebuildPlan& plan, TCursorBlobs& blobs,
                                           const TAskKeyViolation& ask_key_violation)
    : c_(cursor),
      plan_(plan),
      blobs_(blobs),
      ask_(ask_key_violation),
      backup_database_(plan.BackupDatabase ? *plan.BackupDatabase : *cursor.Database()),
      progress_(cursor.progress_, cursor.GetProgressStepPercent()) {
  // The full-text slot gets no key list: its entries are made from the record images, so a flag is
  // enough for it.
  for (int slot = 0; slot <= plan.SecondaryIndexCount && slot < kTextIndexSlot; ++slot)
    if (plan.Marked.test(static_cast<std::size_t>(slot))) {
      TRebuiltKeys k;
      k.Slot = slot;
      k.Length = Wanted(slot).KeyLength();
      rebuilt_.push_back(std::move(k));
    }
  text_ = plan.Marked.test(kTextIndexSlot);
}

const TIndexDescriptor& TAlteredIndexRebuild::Wanted(int slot) const {
  return plan_.Indexes[static_cast<std::size_t>(slot)];
}

// False means the handler declined to lose a record; Replace has not run by then, so the index
// file is as it was.
bool TAlteredIndexRebuild::Run() {
  if (!Check()) return false;
  Replace();
  progress_.Finish();
  return true;
}

// Gather and check; nothing changes here.
bool TAlteredIndexRebuild::Check() {
  const TDataCursor::TActiveIndex saved = c_.idx_;
  TDataCursor::TReadScope scope(&c_);
  // Loading build states works on the cursor's index state, so it is put back on every way out, a
  // thrown error included.
  rtl::TScopeEnd restore([this, &saved] { c_.idx_ = saved; });
  GatherKeys();
  return FindRefused();
}

void TAlteredIndexRebuild::GatherKeys() {
  const int32_t physical = c_.GetPhysicalRecordCount();
  for (int32_t n = 1; n <= physical; ++n) {
    TRecord* r = nullptr;
    if (!c_.GetRecordBuffer(n, TReadDirection::Forward, r, false)) c_.RaiseError(TARN_FILECORRUPT);
    {
      rtl::TScopeEnd release([this, r] { c_.ReleaseRecordBuffer(r); });
      if (r->DataPtr()[kRecordStatusOffset] != kRecordDeleted) {
        numbers_.push_back(n);
        for (TRebuiltKeys& k : rebuilt_) {
          // The marked indexes share one build slot, so the state is loaded anew for each key.
          c_.LoadIndexState(Wanted(k.Slot), TDataCursor::kBuildSlot);
          // Keys lie end to end at a fixed length: with Length 12 the third live record's key
          // takes bytes 24 to 35. The address is taken after the resize, which may move the array.
          k.Keys.resize(k.Keys.size() + k.Length);
          c_.BuildKey(r->DataPtr(), k.Keys.data() + k.Keys.size() - k.Length);
        }
      }
    }
    progress_.Report(n, physical);
  }
}

// Each unique index splits the records into groups of equal keys; in
// physical order a record whose group under some unique index already has a
// kept record is refused, with that index's name.
bool TAlteredIndexRebuild::FindRefused() {
  std::vector<std::vector<uint32_t>> group(rebuilt_.size());
  std::vector<std::vector<bool>> kept(rebuilt_.size());
  for (std::size_t x = 0; x < rebuilt_.size(); ++x) SortKeys(rebuilt_[x], group[x], kept[x]);
  refused_.assign(numbers_.size(), false);
  for (std::size_t pos = 0; pos < numbers_.size(); ++pos) {
    std::size_t violated = rebuilt_.size();
    // The first violated index ends the search; rebuilt_.size() stands for none. Non-unique
    // indexes have an empty group and are passed over.
    for (std::size_t x = 0; x < rebuilt_.size() && violated == rebuilt_.size(); ++x)
      if (!group[x].empty() && kept[x][group[x][pos]]) violated = x;
    if (violated == rebuilt_.size()) {
      // Only a kept record claims its groups. With two unique indexes and records (A,1), (A,2),
      // (B,2), the second is refused for A and leaves 2 unclaimed, so the third is kept.
      for (std::size_t x = 0; x < rebuilt_.size(); ++x)
        if (!group[x].empty()) kept[x][group[x][pos]] = true;
      continue;
    }
    const TIndexDescriptor& d = Wanted(rebuilt_[violated].Slot);
    if (!ask_) {
      c_.LoadIndexState(d, TDataCursor::kBuildSlot);
      c_.RaiseKeyViolation();
    }
    if (!ask_(IndexName(d))) return false;
    refused_[pos] = true;
  }
  return true;
}

// Order receives positions, not record numbers. Keys B, A, B give position 1 group 0 and positions
// 0 and 2 group 1, so kept gets two entries.
void TAlteredIndexRebuild::SortKeys(TRebuiltKeys& k, std::vector<uint32_t>& group, std::vector<bool>& kept) {
  c_.LoadIndexState(Wanted(k.Slot), TDataCursor::kBuildSlot);
  c_.SortKeys(k.Keys.data(), numbers_.size(), k.Order);
  if (!Wanted(k.Slot).Unique()) return;
  group.resize(numbers_.size());
  uint32_t g = 0;
  for (std::size_t i = 0; i < k.Order.size(); ++i) {
    if (i > 0 && c_.CompareKeys(k.Key(k.Order[i - 1]), k.Key(k.Order[i]), k.Length) != 0) ++g;
    group[k.Order[i]] = g;
  }
  kept.assign(std::size_t{g} + 1, false);
}

void TAlteredIndexRebuild::Replace() {
  TDataTable& table = *c_.Table();
  table.BackupIndexFile(backup_database_);
  const int old_count = table.GetIndexCount();
  TRecordWriteHooks* const own_hooks = c_.RecordWriteHooks();
  c_.SetRecordWriteHooks(&blobs_);
  c_.BeginWrite();
  try {
    RedefineIndexes(old_count);
    InsertKeys();
    if (text_) RebuildTextIndex();
    if (std::find(refused_.begin(), refused_.end(), true) != refused_.end()) DropRefused();
    // The new full-text parameters go into the index file before it is kept.
    if (text_) blobs_.Close();
    // Flushed inside the try, so that a failure to write also brings the backup back.
    c_.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
  } catch (...) {
    c_.EndWrite();
    c_.SetRecordWriteHooks(own_hooks);
    c_.idx_.Number = kNoIndexYet;
    try {
      table.RestoreIndexFile(backup_database_, false, true);
      // What memory holds belongs to the failed rebuild, so headers and index definitions are read
      // again from the restored file.
      table.DiscardBuffers({.Trim = true, .RereadHeaders = true, .RereadIndexDefs = true});
    } catch (...) {
      // The rebuild's own error is rethrown below; the index file can still be repaired.
    }
    c_.SetActiveIndex(kPhysicalOrder);
    throw;
  }
  c_.EndWrite();
  c_.SetRecordWriteHooks(own_hooks);
  table.RestoreIndexFile(backup_database_, true, plan_.NoBackup);
  c_.idx_.Number = kNoIndexYet;
  c_.SetActiveIndex(kPhysicalOrder);
}

// Surplus indexes go from the last down; changed ones are emptied and take
// their new definitions; added ones are defined.
void TAlteredIndexRebuild::RedefineIndexes(int old_count) {
  TDataTable& table = *c_.Table();
  c_.idx_.Number = kNoIndexYet;
  // From 5 secondary indexes to 3, this deletes 5 and then 4, so no number still to be deleted
  // shifts.
  for (int n = old_count; n > plan_.SecondaryIndexCount; --n) c_.DeleteIndexNumber(n, false, true);
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    if (!plan_.Marked.test(static_cast<std::size_t>(slot)) || (slot > old_count && slot != kTextIndexSlot))
      continue;
    c_.idx_.Number = kNoIndexYet;
    c_.SetActiveIndex(static_cast<uint8_t>(slot));
    // The old tree is freed while the old definition still stands; only then does the slot take
    // the new one.
    c_.FreeIndexTree(c_.GetRootPage(), 1);
    table.SetIndexDef(slot, Wanted(slot));
  }
  for (int slot = old_count + 1; slot <= plan_.SecondaryIndexCount; ++slot) table.AddSecondaryIndexDef(Wanted(slot));
  table.MarkHeadersChanged({false, true, false});
}

void TAlteredIndexRebuild::InsertKeys() {
  for (const TRebuiltKeys& k : rebuilt_) {
    c_.idx_.Number = kNoIndexYet;
    c_.SetActiveIndex(static_cast<uint8_t>(k.Slot));
    // Order gives the keys in ascending place, and the same position finds the record number in
    // numbers_.
    for (uint32_t i : k.Order)
      if (!refused_[i]) c_.InsertKey(k.Key(i), numbers_[i]);
  }
}

void TAlteredIndexRebuild::RebuildTextIndex() {
  // The parameters are set before the first record, so that all records are indexed under the new
  // ones.
  blobs_.SetTextIndexParams(plan_.TextParams);
  for (std::size_t pos = 0; pos < numbers_.size(); ++pos) {
    if (refused_[pos]) continue;
    ReadImage(numbers_[pos]);
    blobs_.RebuildTextIndexRecord(image_.data(), numbers_[pos]);
  }
}

// The refused records go in one change: a failure puts back every block the
// removals touched.
void TAlteredIndexRebuild::DropRefused() {
  TDataTable& table = *c_.Table();
  c_.idx_.Number = kNoIndexYet;
  table.BeginRecordWrite();
  {
    rtl::TScopeFail undo([&table] { table.UndoRecordWrite(); });
    for (std::size_t pos = 0; pos < numbers_.size(); ++pos) {
      if (!refused_[pos]) continue;
      ReadImage(numbers_[pos]);
      // The marked indexes were filled without the refused records, so the removal is told which
      // ones those are.
      c_.DropRecordOnKeyViolation(image_.data(), numbers_[pos], plan_.Marked);
    }
  }
  // Outside the block, so that the undo covers the removals alone and not a failure of this call.
  table.EndRecordWrite();
}

void TAlteredIndexRebuild::ReadImage(int32_t n) {
  image_.resize(c_.GetRecordSize());
  TRecord* r = nullptr;
  if (!c_.GetRecordBuffer(n, TReadDirection::Forward, r, false)) c_.RaiseError(TARN_FILECORRUPT);
  // A copy, so that the record buffer can be released before the caller changes anything; it holds
  // until the next ReadImage.
  std::copy(r->DataPtr(), r->DataPtr() + image_.size(), image_.begin());
  c_.ReleaseRecordBuffer(r);
}

}  // namespace tarn
