/*
 * Moves a table's full-text parameters between a TTextIndexParams and a linked chain of data
 * pages. TReader and TWriter each walk the chain with one pinned page and one offset, and both go
 * to the next page under the same test, n > payload_ - offset_, so a value is read from the place
 * where it was written; a change to one side must be made to the other. Read hands over its result
 * once the whole stream has passed the checks.
 */
#include "db/table/text_index_param_pages.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "db/engine/storage/storage_errors.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/index_file.h"
#include "db/table/index_page.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

namespace {

constexpr uint32_t kMaxStoredWord = 255;
constexpr uint32_t kSetSize = 32;
constexpr int kMaxRestarts = 64;

// The cursor found the table changed before a page read: start again.
struct TTableChanged {};

uint32_t PagePayload(TIndexFile& file) {
  const uint32_t p = file.GetDiskBlockSize();
  return p > TPage::kHeaderSize ? p - TPage::kHeaderSize : 0;
}

// Where a read or write of the stream stands: the pinned page and the offset
// in its payload.  The page is released when the walk ends.
class TPageWalk {
 public:
  TPageWalk(TIndexFile& file, TCacheCursor* cursor)
      : file_(file), cursor_(cursor), payload_(PagePayload(file)) {}
  ~TPageWalk() { file_.ReleaseBuffer(page_); }
  TPageWalk(const TPageWalk&) = delete;
  TPageWalk& operator=(const TPageWalk&) = delete;

 protected:
  TIndexFile& file_;
  TCacheCursor* cursor_;
  uint32_t payload_;
  TPage* page_ = nullptr;
  uint32_t offset_ = 0;
};

}  // namespace

// ---- Reading ---------------------------------------------------------------------------------

class TTextIndexParamPages::TReader : public TPageWalk {
 public:
  using TPageWalk::TPageWalk;

  void Start(int32_t first) { Enter(first); }

  int32_t Int() {
    uint8_t b[4];
    Bytes(b, 4);
    return GetLE32s(b);
  }
  // A length read from the stream, checked against what a page can hold.
  uint32_t Length(uint32_t most) {
    const int32_t n = Int();
    // The sign is tested before the casts, and the payload_ limit guarantees that the Bytes call
    // that follows fits on one page.
    if (n < 0 || static_cast<uint32_t>(n) > payload_ || static_cast<uint32_t>(n) > most) Corrupt();
    return static_cast<uint32_t>(n);
  }
  void Bytes(void* dest, uint32_t n) {
    // There is no second size check after the page change, so n must not exceed payload_. With a
    // 1011-byte payload and 20-character words, 4 + 41 x 24 + 4 = 992 leaves 19 bytes, so the 42nd
    // word's characters come from offset 0 of the next page.
    if (n > payload_ - offset_) {
      const int32_t next = page_->GetNextPage();
      if (next == 0) Corrupt();
      Enter(next);
    }
    if (n) std::memcpy(dest, page_->DataArea() + offset_, n);
    offset_ += n;
  }
  [[noreturn]] void Corrupt() {
    RaiseTableError(TARN_INDEXCORRUPT, file_.GetTableName(), file_.GetDatabaseName());
  }

 private:
  void Enter(int32_t n) {
    // The range is checked first, then the insert fails for a page seen before, which ends a
    // looping chain on its first repeat.
    if (n < 1 || static_cast<uint32_t>(n) > file_.GetBlockCount() || !seen_.insert(n).second)
      Corrupt();
    TBuffer* buffer = nullptr;
    if (!file_.GetBuffer(cursor_, kTextIndexSlot, static_cast<uint32_t>(n), false,
                         TReadDirection::None, buffer)) {
      // Without this the destructor, run by the throw below, would release a page whose buffer
      // went with the cache.
      page_ = nullptr;  // the cache was dropped with the table's change
      throw TTableChanged{};
    }
    file_.ReleaseBuffer(page_);
    page_ = static_cast<TPage*>(buffer);
    offset_ = 0;
    if (page_->GetKind() != pkData) Corrupt();
  }

  std::unordered_set<int32_t> seen_;
};

bool TTextIndexParamPages::Read(TTextIndexParams& params) {
  for (int attempt = 0;; ++attempt) {
    // Fetched again on each attempt, since the change that forced the restart may have moved the
    // chain.
    const int32_t first = file_.GetDataRootPage(kTextIndexSlot);
    if (first == 0) return false;
    try {
      TReader in(file_, cursor_);
      in.Start(first);
      TTextIndexParams read;
      const int32_t count = in.Int();
      if (count < 0) in.Corrupt();
      // Words are added one at a time with no reserve, so a huge damaged count costs no memory up
      // front and fails when the chain runs out or loops.
      for (int32_t i = 0; i < count; ++i) {
        std::string word(in.Length(kMaxStoredWord), '\0');
        in.Bytes(word.data(), static_cast<uint32_t>(word.size()));
        read.StopWords.push_back(std::move(word));
      }
      for (TCharSet* set : {&read.Space, &read.Include}) {
        const uint32_t n = in.Length(kSetSize);
        in.Bytes(set->Bits, n);
      }
      params = std::move(read);
      return true;
    } catch (const TTableChanged&) {
      // attempt starts at 0, so the 65th change in a row raises the error.
      if (attempt >= kMaxRestarts) {
        RaiseTableError(TARN_INDEXCORRUPT, file_.GetTableName(), file_.GetDatabaseName());
      }
    }
  }
}

// ---- Writing ---------------------------------------------------------------------------------

class TTextIndexParamPages::TWriter : public TPageWalk {
 public:
  using TPageWalk::TPageWalk;

  void Start() {
    const int32_t first = file_.GetDataRootPage(kTextIndexSlot);
    // A root of 0 fails the range test in Reusable, so a table without a chain gets a new page and
    // its root is set.
    page_ = Reusable(first);
    if (!page_) {
      page_ = Allocate();
      file_.SetDataRootPage(kTextIndexSlot, static_cast<int32_t>(page_->BlockNumber));
    }
    Prepare();
  }
  void Int(int32_t v) {
    uint8_t b[4];
    PutLE32(b, static_cast<uint32_t>(v));
    Bytes(b, 4);
  }
  void Bytes(const void* source, uint32_t n) {
    if (n > payload_ - offset_) {
      TPage* next = Reusable(page_->GetNextPage());
      if (!next) next = Allocate();
      page_->SetNextPage(static_cast<int32_t>(next->BlockNumber));
      page_->MarkDirty();
      file_.ReleaseBuffer(page_);
      page_ = next;
      Prepare();
    }
    if (n) std::memcpy(page_->DataArea() + offset_, source, n);
    offset_ += n;
  }
  uint32_t Payload() const { return payload_; }
  // An old link that would lead back into this chain is cut.
  void Finish() {
    // After a shorter write the unused tail stays linked behind the last page: Read stops at the
    // end of the stream, and a later, longer write can take those pages again.
    if (used_.count(page_->GetNextPage())) {
      page_->SetNextPage(0);
      page_->MarkDirty();
    }
  }

 private:
  // A page of the old chain, when it is one that this write may overwrite.
  TPage* Reusable(int32_t n) {
    // used_ keeps an old chain that loops from handing back a page this write has already filled.
    if (n < 1 || static_cast<uint32_t>(n) > file_.GetBlockCount() || used_.count(n)) return nullptr;
    TBuffer* buffer = nullptr;
    if (!file_.GetBuffer(cursor_, kTextIndexSlot, static_cast<uint32_t>(n), false,
                         TReadDirection::None, buffer))
      return nullptr;
    auto* page = static_cast<TPage*>(buffer);
    if (page->GetKind() != pkData) {
      file_.ReleaseBuffer(page);
      return nullptr;
    }
    return page;
  }
  TPage* Allocate() {
    TPage* page = nullptr;
    if (!file_.TakeFreePage(cursor_, kTextIndexSlot, true, page)) file_.RaiseBuffersCorrupt();
    return page;
  }
  // The page's payload starts empty; its next link is kept for reuse.
  void Prepare() {
    used_.insert(static_cast<int32_t>(page_->BlockNumber));
    page_->SetKind(pkData);
    page_->SetKeyCount(0);
    page_->SizeForData();
    std::memset(page_->DataArea(), 0, payload_);
    page_->MarkDirty();
    offset_ = 0;
  }

  std::unordered_set<int32_t> used_;
};

void TTextIndexParamPages::Write(const TTextIndexParams& params) {
  TWriter out(file_, cursor_);
  out.Start();
  const uint32_t payload = out.Payload();
  out.Int(static_cast<int32_t>(params.StopWords.size()));
  for (const std::string& word : params.StopWords) {
    // The cut to 255 is made in size_t, before the narrowing cast; 300 characters are stored as
    // 255.
    const uint32_t n = std::min<uint32_t>(
        {static_cast<uint32_t>(std::min<std::size_t>(word.size(), kMaxStoredWord)), payload});
    out.Int(static_cast<int32_t>(n));
    out.Bytes(word.data(), n);
  }
  for (const TCharSet* set : {&params.Space, &params.Include}) {
    const uint32_t n = std::min(kSetSize, payload);
    out.Int(static_cast<int32_t>(n));
    out.Bytes(set->Bits, n);
  }
  out.Finish();
}

}  // namespace tarn
