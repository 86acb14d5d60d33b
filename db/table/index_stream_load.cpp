/*
 * Builds an index tree in one left-to-right pass, by one of two routes chosen in the constructor.
 * Add sends an entry either through AddEntry to a page on level 0, or to the leaf packer, in which
 * case level 0 stays without a page. Both routes meet at level 1: a full leaf adds an entry there,
 * and AddEntry, StartPage and HandUp call one another up the tree when that fills a page too.
 * Finish must follow the last Add, since only it sets the root.
 */
#include "db/table/index_stream_load.h"

#include <cstring>

#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/index_file.h"
#include "db/table/index_page.h"
#include "db/table/leaf_image_packer.h"
#include "db/table/table_cipher.h"

namespace tarn {

namespace {
// More levels than a tree of 2^31 entries can have: the levels never move
// while a page of one hands an entry to the next.
constexpr std::size_t kMaxLevels = 64;
}  // namespace

TIndexStreamLoad::TIndexStreamLoad(TDataCursor& cursor, bool cached)
    : c_(cursor), file_(static_cast<TIndexFile*>(cursor.table_->IndexFile.get())), length_(cursor.idx_.KeyLength) {
  if (c_.GetRootPage() != 0) c_.RaiseError(TARN_INDEXCORRUPT);
  levels_.reserve(kMaxLevels);
  levels_.emplace_back();
  if (!cached && TBlockRun::Usable(*c_.table_, *file_, file_->Header().FreeHead())) run_.emplace(*c_.table_, *file_);
  const TIndexDescriptor& def = file_->GetIndexDef(c_.idx_.Number);
  const uint32_t page_size = file_->GetDiskBlockSize();
  // The packer needs run_, because Add and FinishPackedLeaf take block numbers from it. An
  // encrypted table may still have a run, but fills its leaves as pages.
  if (run_ && !IsTableEncrypted(c_.table_) && TLeafImagePacker::Usable(page_size, def.KeyLength(), def.Compression())) {
    leaves_ = std::make_unique<TLeafImagePacker>(page_size, def.KeyLength(), def.Unique(), def.Compression(), file_);
    for (auto& k : kept_) k.resize(length_);
  }
}

TIndexStreamLoad::~TIndexStreamLoad() {
  // With run_ the pages lie in the levels' own Spare buffers, so the cursor has nothing to take
  // back.
  if (finished_ || run_) return;
  for (TLevel& level : levels_)
    if (level.Page != nullptr) c_.ReleaseIndexPage(level.Page);
}

TPage* TIndexStreamLoad::NewPage(TLevel& level) {
  if (!run_) return c_.AllocIndexPage();
  // Pages 1 and 2 of a level use Spare[0] and Spare[1]; page 3 reuses Spare[0], which StartPage
  // wrote out when page 2 began. One buffer would not do, as StartPage needs the old and the new
  // page at once.
  if (!level.Spare[0])
    for (auto& p : level.Spare) p = file_->CreateBuffer();
  auto* p = static_cast<TPage*>(level.Spare[level.Turn].get());
  level.Turn ^= 1;
  p->Clear(c_.idx_.Number);
  p->BlockNumber = run_->Append();
  return p;
}

void TIndexStreamLoad::ReleasePage(TPage* page) {
  if (run_) run_->Put(*page);
  else c_.ReleaseIndexPage(page);
}

void TIndexStreamLoad::Add(const uint8_t* key, int32_t value, bool lasting) {
  if (leaves_) {
    if (count_ == 0) leaf_ = run_->Append();
    const uint8_t* k = lasting ? key : KeepKey(key, leaves_->Count() == 0);
    if (!leaves_->Add(k, value)) {
      // The next leaf's number is taken first because the finished leaf links to it. leaf_ and
      // prev_leaf_ change only after FinishPackedLeaf has used them.
      const uint32_t fresh = run_->Append();
      FinishPackedLeaf(pkLeaf, fresh);
      prev_leaf_ = static_cast<int32_t>(leaf_);
      leaf_ = fresh;
      leaf_earlier_ = true;
      leaves_->Add(lasting ? key : KeepKey(key, true), value);
    }
  } else {
    AddEntry(0, key, value, 0);
  }
  ++count_;
}

const uint8_t* TIndexStreamLoad::KeepKey(const uint8_t* key, bool first) {
  // A refused key must not overwrite the last accepted one. If keys 1 to 3 went to slots 0, 1 and
  // 2 and key 4 is refused, it has replaced key 2 in slot 1, and key 3 is intact while the leaf is
  // finished.
  std::vector<uint8_t>& to = kept_[first ? 0 : 1 + kept_turn_];
  if (!first) kept_turn_ ^= 1;
  std::memcpy(to.data(), key, length_);
  return to.data();
}

void TIndexStreamLoad::FinishPackedLeaf(uint8_t kind, uint32_t next) {
  if (kind != pkRootLeaf) AddEntry(1, leaves_->FirstKey(), static_cast<int32_t>(leaf_), leaves_->Count());
  run_->PutImage(leaf_, leaves_->Finish(kind, prev_leaf_, static_cast<int32_t>(next)));
  leaves_->Start();
}

void TIndexStreamLoad::AddEntry(std::size_t l, const uint8_t* key, int32_t value, int32_t below) {
  if (levels_.size() <= l) {
    if (l >= kMaxLevels) c_.RaiseError(TARN_INDEXCORRUPT);
    levels_.resize(l + 1);
  }
  if (levels_[l].Page == nullptr) {
    levels_[l].Page = NewPage(levels_[l]);
    levels_[l].Page->SetKind(l == 0 ? pkLeaf : pkInterior);
    levels_[l].PackingDeferred = true;
  }
  for (;;) {
    TLevel& level = levels_[l];
    TPage* page = level.Page;
    int pos = page->GetKeyCount();
    page->InsertKey(key, pos);
    page->SetValue(pos, value);
    page->SetCount(pos, below);
    // A page whose entries all fit unpacked cannot be overfull: its packing
    // is worked out once, when that no longer holds or when the page is
    // finished, instead of at every entry.
    if (level.PackingDeferred) {
      if (page->FitsUnpacked(pos)) break;
      page->RecomputePackedSize();
      level.PackingDeferred = false;
    } else {
      page->UpdateCompression(pos, true);
    }
    // An entry alone on its page stays whatever its size; moving it to a fresh page would repeat
    // without end.
    if (!c_.Overfull(page) || page->GetKeyCount() == 1) break;
    // The last entry comes off as it went on: its packed bytes are taken
    // from the page's count instead of packing the page again.
    page->UpdateCompression(pos, false);
    page->DeleteKey(pos);
    StartPage(l);
  }
}

void TIndexStreamLoad::StartPage(std::size_t l) {
  TLevel& level = levels_[l];
  TPage* fresh = NewPage(level);
  fresh->SetKind(l == 0 ? pkLeaf : pkInterior);
  TPage* done = level.Page;
  done->SetNextPage(static_cast<int32_t>(fresh->BlockNumber));
  fresh->SetPrevPage(static_cast<int32_t>(done->BlockNumber));
  level.Page = fresh;
  level.Earlier = true;
  level.PackingDeferred = true;
  // Handing up reads the finished page's first key and block number, so it comes before the
  // release.
  HandUp(l, done);
  ReleasePage(done);
}

void TIndexStreamLoad::HandUp(std::size_t l, TPage* page) {
  AddEntry(l + 1, page->GetKey(1), static_cast<int32_t>(page->BlockNumber), static_cast<int32_t>(page->TotalCount()));
}

void TIndexStreamLoad::Finish() {
  if (finished_) return;
  if (count_ == 0) {
    finished_ = true;
    return;
  }
  int32_t root = 0;
  std::size_t l = 0;
  if (leaves_) {
    FinishPackedLeaf(leaf_earlier_ ? pkLeaf : pkRootLeaf, 0);
    root = static_cast<int32_t>(leaf_);
    l = leaf_earlier_ ? 1 : levels_.size();
  }
  // The size is read again on each pass, since HandUp may add a level. With three leaves, two were
  // handed up during Add; the third goes up here, and level 1's only page becomes the root.
  for (; l < levels_.size(); ++l) {
    TPage* page = levels_[l].Page;
    page->RecomputePackedSize();
    const bool top = !levels_[l].Earlier;
    if (top) page->SetKind(l == 0 ? pkRootLeaf : pkRootInterior);
    else HandUp(l, page);
    root = static_cast<int32_t>(page->BlockNumber);
    // Cleared so that the destructor does not release the page again if a later level raises an
    // error.
    levels_[l].Page = nullptr;
    ReleasePage(page);
    if (top) break;
  }
  if (run_) run_->Flush();
  c_.SetRootPage(root);
  finished_ = true;
}

}  // namespace tarn
