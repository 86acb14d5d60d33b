// TDataCursor: the thin layer over the shared table's index pages, record
// slots and header counters.
#include <cstring>

#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/data_file.h"
#include "db/table/field_layout.h"
#include "db/table/index_file.h"
#include "db/table/index_page.h"
#include "db/table/record.h"

namespace tarn {

int32_t TDataCursor::GetRootPage(uint8_t index) const {
  // The table's call, with the index file's own (final) class: read in place.
  table_->EndDeferredWrites();
  return static_cast<const TIndexFile*>(table_->IndexFile.get())->GetRootPage(index);
}

void TDataCursor::SetRootPage(uint8_t index, int32_t n) { table_->SetIndexRootPage(index, n); }

// Every level of every descent: the cache lookup is inlined.
[[gnu::flatten]] bool TDataCursor::GetIndexPage(uint8_t index, int32_t n, TPage*& page) {
  page = nullptr;
  auto* file = static_cast<TIndexFile*>(table_->IndexFile.get());
  if (n < 1 || static_cast<uint32_t>(n) > file->GetBlockCount()) RaiseError(TARN_INDEXCORRUPT);
  TBuffer* b = nullptr;
  ++page_reads_;
  if (!table_->GetIndexPage(this, index, static_cast<uint32_t>(n), b)) return false;
  page = static_cast<TPage*>(b);
  return true;
}

void TDataCursor::ReleaseIndexPage(TPage* page) {
  if (page) table_->ReleaseIndexPage(page);
}

TPage* TDataCursor::AllocIndexPage(uint8_t index) {
  auto* file = static_cast<TIndexFile*>(table_->IndexFile.get());
  TPage* page = nullptr;
  if (!file->TakeFreePage(this, index, false, page)) RaiseError(TARN_INDEXCORRUPT);
  return page;
}

void TDataCursor::FreeIndexPageToList(TPage* page) {
  static_cast<TIndexFile*>(table_->IndexFile.get())->ReleasePage(page);
}

bool TDataCursor::GetRootIndexPage(TPage*& page, bool& restart) {
  page = nullptr;
  restart = false;
  const int32_t root = GetRootPage();
  if (root == 0) return false;
  if (!GetIndexPage(root, page)) {
    restart = true;
    return false;
  }
  const uint8_t kind = page->GetKind();
  if ((kind != pkRootInterior && kind != pkRootLeaf) || page->GetKeyCount() == 0) {
    ReleaseIndexPage(page);
    page = nullptr;
    RaiseError(TARN_INDEXCORRUPT);
  }
  return true;
}

// A descent fetches every level's page through here (a call per level of
// every key insert and delete).  A cached page is pinned straight from the
// cache, with the block count read once from the index file's own class;
// anything else takes GetIndexPage's way, out of line, so the hit needs
// neither its registers nor its checks twice.
TPage* TDataCursor::LoadPathPage(uint8_t index, int32_t n) {
  table_->EndDeferredWrites();
  const uint32_t blocks = static_cast<TIndexFile*>(table_->IndexFile.get())->GetBlockCount();
  if (n >= 1 && static_cast<uint32_t>(n) <= blocks) [[likely]] {
    if (TBuffer* b = table_->PinCachedIndexPage(static_cast<uint32_t>(n), blocks)) [[likely]] {
      ++page_reads_;
      return static_cast<TPage*>(b);
    }
  }
  return FetchPathPage(index, n);
}

[[gnu::noinline]] TPage* TDataCursor::FetchPathPage(uint8_t index, int32_t n) {
  TPage* page = nullptr;
  if (!GetIndexPage(index, n, page)) RaiseError(TARN_INDEXCORRUPT);
  return page;
}

// ---- Records ------------------------------------------------------------------------------

bool TDataCursor::GetRecordBuffer(int32_t n, TReadDirection direction, TRecord*& record, bool stamp) {
  record = nullptr;
  if (n < 1 || static_cast<uint32_t>(n) > table_->GetPhysicalRecordCount() + 1u)
    RaiseError(TARN_FILECORRUPT);
  TBuffer* b = nullptr;
  if (!table_->GetRecordBuffer(this, static_cast<uint32_t>(n), direction != TReadDirection::None,
                               direction, b))
    return false;
  record = static_cast<TRecord*>(b);
  // A working copy's link names its source record and stays.
  if (stamp && !CachedUpdateCopy && record->GetStatus() != kRecordDeleted) record->SetLinkQuiet(n);
  return true;
}

bool TDataCursor::GetRecordBufferToOverwrite(int32_t n, TRecord*& record) {
  record = nullptr;
  if (n < 1 || static_cast<uint32_t>(n) > table_->GetPhysicalRecordCount()) RaiseError(TARN_FILECORRUPT);
  TBuffer* b = nullptr;
  if (!table_->GetRecordBufferToOverwrite(this, static_cast<uint32_t>(n), b)) return false;
  record = static_cast<TRecord*>(b);
  return true;
}

void TDataCursor::ReleaseRecordBuffer(TRecord* record) {
  if (record) table_->ReleaseRecordBuffer(record);
}

TRecord* TDataCursor::AllocRecordSlot() {
  const int32_t n = NextRecordSlot();
  const bool from_list = static_cast<uint32_t>(n) <= table_->GetPhysicalRecordCount();
  // A delete of many records in physical order leaves the list running down
  // the file (each freed slot became its head): a slot next to the one taken
  // last is read with a run of the slots the list gives next, in the
  // direction it runs, instead of one read per slot (inside a transaction as
  // disk images the slots are made from one by one, see GetBufferInRun).
  TReadDirection direction = TReadDirection::None;
  if (from_list && last_list_slot_ > 0) {
    if (n == last_list_slot_ - 1) direction = TReadDirection::Backward;
    if (n == last_list_slot_ + 1) direction = TReadDirection::Forward;
  }
  last_list_slot_ = from_list ? n : 0;
  TRecord* record = nullptr;
  {
    struct TListRun {
      TReadDirection& run;
      ~TListRun() { run = TReadDirection::None; }
    } scope{list_run_};
    list_run_ = direction;
    if (direction == TReadDirection::None) {
      if (!GetRecordBuffer(n, direction, record, false)) RaiseError(TARN_FILECORRUPT);
    } else {
      TBuffer* b = nullptr;
      if (!table_->GetRecordBufferInRun(this, static_cast<uint32_t>(n), direction, b)) RaiseError(TARN_FILECORRUPT);
      record = static_cast<TRecord*>(b);
    }
  }
  if (from_list) {
    // Only a deleted slot may sit on the free list, and its link must name
    // another slot of the file (0 ends the list).
    const int32_t next = record->GetNextDeleted();
    if (record->GetStatus() != kRecordDeleted || next == n || next < 0 ||
        static_cast<uint32_t>(next) > table_->GetPhysicalRecordCount()) {
      ReleaseRecordBuffer(record);
      RaiseError(TARN_FILECORRUPT);
    }
    table_->SetFreeRecordHead(next);
  }
  record->SetLinkQuiet(n);
  return record;
}

int32_t TDataCursor::NextRecordSlot() const {
  return CachedUpdateCopy ? GetPhysicalRecordCount() + 1 : table_->GetFreeRecordSlot();
}

void TDataCursor::FreeRecordSlot(TRecord* record) {
  if (CachedUpdateCopy) {
    record->SetStatus(kRecordDeleted);
    return;
  }
  const int32_t head = table_->DataFile->GetFreeRecord();
  const bool empty = static_cast<uint32_t>(head) == table_->GetPhysicalRecordCount() + 1u;
  record->SetStatus(kRecordDeleted);
  record->SetLink(empty ? 0 : head);
  table_->SetFreeRecordHead(static_cast<int32_t>(record->BlockNumber));
}

int32_t TCursorBase::GetPhysicalRecordCount() const {
  return static_cast<int32_t>(table_->GetPhysicalRecordCount());
}

int32_t TCursorBase::GetTableRecordCount() const { return table_->GetRecordCount(); }

}  // namespace tarn
