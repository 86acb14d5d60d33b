// TDataCursor::BulkLoadIndex: fills the empty active index from entries
// given in ascending key order, bottom-up.  The leaves are written left to
// right, each packed until the next entry would overfill it (under the
// index's compression), and linked to their neighbours; each level above
// holds, per page below, the page's first key, its number and (with counts)
// its entry count, built the same way until one page is left: the root.
// Nothing is searched and no page is split, so the build costs one pass over
// the entries per level.  In a table private to its cursor the pages bypass
// the block cache: two pages not cached take turns, each appended to the
// file and written in runs (TBlockRun), and the leaves skip the pages
// altogether: their entries are packed straight into the disk images
// (TLeafImagePacker).
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "db/engine/data_table.h"
#include "db/table/block_run.h"
#include "db/table/data_cursor.h"
#include "db/table/index_file.h"
#include "db/table/index_page.h"
#include "db/table/leaf_image_packer.h"
#include "db/table/table_cipher.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

// The entries one level hands to the level above: per page, its first key,
// its number and its entry count.
struct TLevelEntries {
  std::vector<uint8_t> Keys;
  std::vector<int32_t> Pages;
  std::vector<int32_t> Counts;
};

}  // namespace

void TDataCursor::BulkLoadIndex(const TBulkEntries& entries) {
  const std::size_t count = entries.Count;
  if (count == 0) return;
  if (GetRootPage() != 0) RaiseError(TARN_INDEXCORRUPT);
  const uint16_t length = idx_.KeyLength;
  auto* file = static_cast<TIndexFile*>(table_->IndexFile.get());
  std::optional<TBlockRun> run;
  std::unique_ptr<TBuffer> spare[2];
  int turn = 0;
  if (TBlockRun::Usable(*table_, *file, file->Header().FreeHead())) {
    run.emplace(*table_, *file);
    for (auto& p : spare) p = file->CreateBuffer();
  }
  auto alloc_page = [&] {
    if (!run) return AllocIndexPage();
    auto* p = static_cast<TPage*>(spare[turn].get());
    turn ^= 1;
    p->Clear(idx_.Number);
    p->BlockNumber = run->Append();
    return p;
  };
  auto release_page = [&](TPage* p) {
    if (run) run->Put(*p);
    else ReleaseIndexPage(p);
  };
  // Builds one level from n entries, get(i, value, below) giving the i-th
  // (a template: called once per key, it is inlined); returns the entries
  // of the level above (one entry: this level's only page, which becomes
  // the root).
  auto build_level = [&](bool leaf, std::size_t n, const auto& get) {
    TLevelEntries up;
    TPage* page = nullptr;
    auto finish = [&](TPage* p) {
      up.Keys.insert(up.Keys.end(), p->GetKey(1), p->GetKey(1) + length);
      up.Pages.push_back(static_cast<int32_t>(p->BlockNumber));
      up.Counts.push_back(static_cast<int32_t>(p->TotalCount()));
    };
    auto start = [&] {
      TPage* fresh = alloc_page();
      fresh->SetKind(leaf ? pkLeaf : pkInterior);
      if (page) {
        page->SetNextPage(static_cast<int32_t>(fresh->BlockNumber));
        fresh->SetPrevPage(static_cast<int32_t>(page->BlockNumber));
        finish(page);
        release_page(page);
      }
      page = fresh;
    };
    rtl::TScopeFail release([&] { if (!run) ReleaseIndexPage(page); });
    for (std::size_t i = 0; i < n; ++i) {
      int32_t value = 0, below = 0;
      const uint8_t* key = get(i, value, below);
      if (!page) start();
      for (;;) {
        int pos = page->GetKeyCount();
        page->InsertKey(key, pos);
        page->SetValue(pos, value);
        page->SetCount(pos, below);
        page->UpdateCompression(pos, true);
        if (!Overfull(page) || page->GetKeyCount() == 1) break;
        // The last entry comes off as it went on: its packed bytes are
        // taken from the page's count instead of packing the page again.
        page->UpdateCompression(pos, false);
        page->DeleteKey(pos);
        start();
      }
    }
    page->RecomputePackedSize();
    if (up.Pages.empty()) page->SetKind(leaf ? pkRootLeaf : pkRootInterior);
    finish(page);
    release_page(page);
    return up;
  };
  // The keys lie in the order they were gathered, over tens of megabytes:
  // taken in key order each was a cache miss, so the key some entries ahead
  // (and its record number) starts loading before it is reached.
  constexpr std::size_t kAhead = 16;
  const uint8_t* const keys = entries.Keys;
  const int32_t* const numbers = entries.Numbers;
  const uint32_t* const order = entries.Order;
  auto entry = [&](std::size_t k, int32_t& value) {
    if (k + kAhead < count) {
      const uint32_t ahead = order[k + kAhead];
      const uint8_t* key = keys + std::size_t{ahead} * length;
      __builtin_prefetch(key);
      __builtin_prefetch(key + length - 1);
      __builtin_prefetch(numbers + ahead);
    }
    const uint32_t i = order[k];
    value = numbers[i];
    return keys + std::size_t{i} * length;
  };
  const TIndexDescriptor& def = file->GetIndexDef(idx_.Number);
  const uint32_t page_size = file->GetDiskBlockSize();
  TLevelEntries level;
  if (run && !IsTableEncrypted(table_) && TLeafImagePacker::Usable(page_size, def.KeyLength(), def.Compression())) {
    // The leaves are packed straight into their disk images, with the same
    // bytes the pages would be saved with.
    TLeafImagePacker leaves(page_size, def.KeyLength(), def.Unique(), def.Compression(), file);
    int32_t prev = 0;
    uint32_t current = run->Append();
    auto finish = [&](uint8_t kind, uint32_t next) {
      level.Keys.insert(level.Keys.end(), leaves.FirstKey(), leaves.FirstKey() + length);
      level.Pages.push_back(static_cast<int32_t>(current));
      level.Counts.push_back(leaves.Count());
      run->PutImage(current, leaves.Finish(kind, prev, static_cast<int32_t>(next)));
      leaves.Start();
    };
    for (std::size_t k = 0; k < count; ++k) {
      int32_t value = 0;
      const uint8_t* key = entry(k, value);
      if (leaves.Add(key, value)) continue;
      const uint32_t fresh = run->Append();
      finish(pkLeaf, fresh);
      prev = static_cast<int32_t>(current);
      current = fresh;
      leaves.Add(key, value);
    }
    finish(level.Pages.empty() ? pkRootLeaf : pkLeaf, 0);
  } else {
    level = build_level(true, count, [&](std::size_t k, int32_t& value, int32_t& below) {
      below = 0;
      return entry(k, value);
    });
  }
  while (level.Pages.size() > 1) {
    const TLevelEntries& from = level;
    TLevelEntries up = build_level(false, from.Pages.size(), [&](std::size_t i, int32_t& value, int32_t& below) {
      value = from.Pages[i];
      below = from.Counts[i];
      return from.Keys.data() + i * length;
    });
    level = std::move(up);
  }
  if (run) run->Flush();
  SetRootPage(level.Pages.front());
}

}  // namespace tarn
