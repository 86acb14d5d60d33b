// TDataCursor::RebuildAlteredIndexes: the index rebuild of a restructuring
// whose records keep their form.
//
// The keys of every index to build anew are gathered from the live records
// first, under the new definitions, and the records a new unique index
// refuses are found in physical order: a record whose key an earlier,
// kept record already has is a key violation, asked about with the index's
// name.  Nothing has changed yet, so a stop (or, without a handler, the
// key-violation error) leaves the table as it was.  Then the index file is
// copied to its backup, surplus indexes are deleted from the last down,
// changed ones are emptied and given their new definitions, added ones are
// defined, and each gets the keys of the kept records in key order; a
// rebuilt full-text index gets the words of each kept record under the new
// parameters.  Last, the refused records leave the table (keys of the
// indexes that held them, words, BLOBs, slot).  Any failure puts the backup
// back in the index file's place and reads the headers again; a completed
// rebuild keeps the new file and deletes the backup when no backup is wanted.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "db/engine/data_table.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"
#include "db/table/rounded_progress.h"
#include "db/table/table_alter_work.h"

namespace tarn {

namespace {


// The keys of one index being rebuilt, one per live record in physical
// order, and their order by key.
struct TRebuiltKeys {
  int Slot = 0;
  uint16_t Length = 0;
  std::vector<uint8_t> Keys;
  std::vector<uint32_t> Order;
  const uint8_t* Key(uint32_t i) const { return Keys.data() + std::size_t{i} * Length; }
};

std::string IndexName(const TIndexDescriptor& d) { return d.Name().empty() ? std::string("Primary") : d.Name(); }

}  // namespace

bool TDataCursor::RebuildAlteredIndexes(const TIndexRebuildPlan& plan, TCursorBlobs& blobs,
                                        const std::function<bool(const std::string& index_name)>& ask_key_violation) {
  auto wanted = [&plan](int slot) -> const TIndexDescriptor& { return plan.Indexes[static_cast<std::size_t>(slot)]; };
  const TDataDirectory& backup_database = plan.BackupDatabase ? *plan.BackupDatabase : *database_;
  std::vector<TRebuiltKeys> rebuilt;
  for (int slot = 0; slot <= plan.SecondaryIndexCount && slot < kTextIndexSlot; ++slot)
    if (plan.Marked.test(static_cast<std::size_t>(slot))) {
      TRebuiltKeys k;
      k.Slot = slot;
      k.Length = wanted(slot).KeyLength();
      rebuilt.push_back(std::move(k));
    }
  const bool text = plan.Marked.test(kTextIndexSlot);
  TRoundedProgress progress(progress_, GetProgressStepPercent());
  std::vector<int32_t> numbers;  // the live records, in physical order
  std::vector<bool> refused;     // by position in numbers

  // Gather and check; nothing changes here.
  const TActiveIndex saved = idx_;
  {
    TReadScope scope(this);
    try {
      const int32_t physical = GetPhysicalRecordCount();
      for (int32_t n = 1; n <= physical; ++n) {
        TRecord* r = nullptr;
        if (!GetRecordBuffer(n, TReadDirection::Forward, r, false)) RaiseError(TARN_FILECORRUPT);
        if (r->DataPtr()[kRecordStatusOffset] != kRecordDeleted) {
          numbers.push_back(n);
          try {
            for (TRebuiltKeys& k : rebuilt) {
              LoadIndexState(wanted(k.Slot), TDataCursor::kBuildSlot);
              k.Keys.resize(k.Keys.size() + k.Length);
              BuildKey(r->DataPtr(), k.Keys.data() + k.Keys.size() - k.Length);
            }
          } catch (...) {
            ReleaseRecordBuffer(r);
            throw;
          }
        }
        ReleaseRecordBuffer(r);
        progress.Report(n, physical);
      }
      // Each unique index splits the records into groups of equal keys; in
      // physical order a record whose group under some unique index already
      // has a kept record is refused, with that index's name.
      std::vector<std::vector<uint32_t>> group(rebuilt.size());
      std::vector<std::vector<bool>> kept(rebuilt.size());
      for (std::size_t x = 0; x < rebuilt.size(); ++x) {
        TRebuiltKeys& k = rebuilt[x];
        LoadIndexState(wanted(k.Slot), TDataCursor::kBuildSlot);
        k.Order.resize(numbers.size());
        std::iota(k.Order.begin(), k.Order.end(), 0u);
        std::stable_sort(k.Order.begin(), k.Order.end(),
                         [&](uint32_t a, uint32_t b) { return CompareKeys(k.Key(a), k.Key(b), k.Length) < 0; });
        if (!wanted(k.Slot).Unique()) continue;
        group[x].resize(numbers.size());
        uint32_t g = 0;
        for (std::size_t i = 0; i < k.Order.size(); ++i) {
          if (i > 0 && CompareKeys(k.Key(k.Order[i - 1]), k.Key(k.Order[i]), k.Length) != 0) ++g;
          group[x][k.Order[i]] = g;
        }
        kept[x].assign(std::size_t{g} + 1, false);
      }
      refused.assign(numbers.size(), false);
      for (std::size_t pos = 0; pos < numbers.size(); ++pos) {
        std::size_t violated = rebuilt.size();
        for (std::size_t x = 0; x < rebuilt.size() && violated == rebuilt.size(); ++x)
          if (!group[x].empty() && kept[x][group[x][pos]]) violated = x;
        if (violated == rebuilt.size()) {
          for (std::size_t x = 0; x < rebuilt.size(); ++x)
            if (!group[x].empty()) kept[x][group[x][pos]] = true;
          continue;
        }
        const TIndexDescriptor& d = wanted(rebuilt[violated].Slot);
        if (!ask_key_violation) {
          LoadIndexState(d, TDataCursor::kBuildSlot);
          RaiseKeyViolation();
        }
        if (!ask_key_violation(IndexName(d))) {
          idx_ = saved;
          return false;
        }
        refused[pos] = true;
      }
    } catch (...) {
      idx_ = saved;
      throw;
    }
    idx_ = saved;
  }

  table_->BackupIndexFile(backup_database);
  const int old_count = table_->GetIndexCount();
  TRecordWriteHooks* const own_hooks = hooks_;
  hooks_ = &blobs;
  BeginWrite();
  try {
    idx_.Number = kNoIndexYet;
    for (int n = old_count; n > plan.SecondaryIndexCount; --n) DeleteIndexNumber(n, false, true);
    for (int slot = 0; slot < kIndexSlotCount; ++slot) {
      if (!plan.Marked.test(static_cast<std::size_t>(slot)) || (slot > old_count && slot != kTextIndexSlot))
        continue;
      idx_.Number = kNoIndexYet;
      SetActiveIndex(static_cast<uint8_t>(slot));
      FreeIndexTree(GetRootPage(), 1);
      table_->SetIndexDef(slot, wanted(slot));
    }
    for (int slot = old_count + 1; slot <= plan.SecondaryIndexCount; ++slot) table_->AddSecondaryIndexDef(wanted(slot));
    table_->MarkHeadersChanged({false, true, false});
    for (const TRebuiltKeys& k : rebuilt) {
      idx_.Number = kNoIndexYet;
      SetActiveIndex(static_cast<uint8_t>(k.Slot));
      for (uint32_t i : k.Order)
        if (!refused[i]) InsertKey(k.Key(i), numbers[i]);
    }
    std::vector<uint8_t> image(record_size_);
    auto read_image = [&](int32_t n) {
      TRecord* r = nullptr;
      if (!GetRecordBuffer(n, TReadDirection::Forward, r, false)) RaiseError(TARN_FILECORRUPT);
      std::copy(r->DataPtr(), r->DataPtr() + record_size_, image.begin());
      ReleaseRecordBuffer(r);
    };
    if (text) {
      blobs.SetTextIndexParams(plan.TextParams);
      for (std::size_t pos = 0; pos < numbers.size(); ++pos) {
        if (refused[pos]) continue;
        read_image(numbers[pos]);
        blobs.RebuildTextIndexRecord(image.data(), numbers[pos]);
      }
    }
    // The refused records go in one change: a failure puts back every block
    // the removals touched.
    if (std::find(refused.begin(), refused.end(), true) != refused.end()) {
      idx_.Number = kNoIndexYet;
      table_->BeginRecordWrite();
      try {
        for (std::size_t pos = 0; pos < numbers.size(); ++pos) {
          if (!refused[pos]) continue;
          read_image(numbers[pos]);
          DropRecordOnKeyViolation(image.data(), numbers[pos], plan.Marked);
        }
      } catch (...) {
        table_->UndoRecordWrite();
        throw;
      }
      table_->EndRecordWrite();
    }
    // The new full-text parameters go into the index file before it is kept.
    if (text) blobs.Close();
    FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
  } catch (...) {
    EndWrite();
    hooks_ = own_hooks;
    idx_.Number = kNoIndexYet;
    try {
      table_->RestoreIndexFile(backup_database, false, true);
      table_->DiscardBuffers({.Trim = true, .RereadHeaders = true, .RereadIndexDefs = true});
    } catch (...) {
    }
    SetActiveIndex(kPhysicalOrder);
    throw;
  }
  EndWrite();
  hooks_ = own_hooks;
  table_->RestoreIndexFile(backup_database, true, plan.NoBackup);
  idx_.Number = kNoIndexYet;
  SetActiveIndex(kPhysicalOrder);
  progress.Finish();
  return true;
}

}  // namespace tarn
