// TDataCursor: re-positioning after changes, begin and end, record numbers
// and bookmarks.
#include <cstring>
#include <vector>

#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/index_page.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

void TDataCursor::Reposition() {
  TReadScope scope(this);
  // Before the first record or past the last the cursor stays at that end,
  // whatever the change did there: a scan begun by SetToBegin (SetToEnd)
  // still reads the first (last) record next.
  if (bof_ != eof_) return bof_ ? GoToBegin() : GoToEnd();
  if (IsPhysicalOrder()) {
    ordinal_ = 0;
    const bool was_bof = bof_, was_eof = eof_;
    if (phys_recno_ == 0) {
      GoFirst();
      // The two flags are equal past the early return, so this sets bof_ only when both were set,
      // the state of a cursor without records: if GoFirst now finds one, the next forward read
      // still begins with it.
      if (!eof_) bof_ = was_bof || was_eof;
    } else {
      GoToPhysicalRecord(phys_recno_);
    }
    return;
  }
  if (GetRecordCount() == 0) return SetEmpty();
  // The key of the current record in the active index (which may have just
  // changed); without a current record the cursor goes before the first.
  if (cur_rec_.size() != record_size_ || GetLE32s(&cur_rec_[kRecordLinkOffset]) == 0) {
    GoFirst();
    if (GetRecordCount() > 0) MoveBy(-1);
    ReadCurrentRecord(TReadDirection::None);
    return;
  }
  // The key comes from the cursor's own copy of the record, so the search needs neither the old
  // position nor the record still being in the table.
  std::vector<uint8_t> key(idx_.KeyLength);
  BuildKey(cur_rec_.data(), key.data());
  SearchKey(key.data(), true, true);
  ReadCurrentRecord(TReadDirection::None);
  SettleOnVisible(TReadDirection::Forward);
}

void TDataCursor::SetToBegin() {
  CheckForChanges();
  GoToBegin();
}

// Finds the first record to show, then steps back once, so that the next forward read returns that
// record. Makes no check for changes itself, which lets Reposition call it too.
void TDataCursor::GoToBegin() {
  TReadScope scope(this);
  GoFirst();
  ReadCurrentRecord(TReadDirection::Forward);
  SettleOnVisible(TReadDirection::Forward);
  // Both flags set mean there is no record to step back from; they stay set together.
  if (bof_ && eof_) return;
  MoveBy(-1);
  ReadCurrentRecord(TReadDirection::Backward);
  SettleOnVisible(TReadDirection::Backward);
  bof_ = true;
}

void TDataCursor::SetToEnd() {
  CheckForChanges();
  GoToEnd();
}

void TDataCursor::GoToEnd() {
  TReadScope scope(this);
  GoLast();
  ReadCurrentRecord(TReadDirection::Backward);
  SettleOnVisible(TReadDirection::Backward);
  if (bof_ && eof_) return;
  MoveBy(1);
  ReadCurrentRecord(TReadDirection::Forward);
  SettleOnVisible(TReadDirection::Forward);
  eof_ = true;
}

// False means the cursor settled on a record with another number; it has moved all the same.
bool TDataCursor::SetToRecNo(int32_t n) {
  CheckForChanges();
  TReadScope scope(this);
  GoToOrdinal(n);
  ReadCurrentRecord(TReadDirection::Forward);
  SettleOnVisible(TReadDirection::Forward);
  return GetRecNo() == n;
}

void TDataCursor::GoToShownRow(int32_t n) {
  CheckForChanges();
  TReadScope scope(this);
  const int32_t count = GetRecordCount();
  const bool from_last = n > count / 2;
  const TReadDirection inward = from_last ? TReadDirection::Backward : TReadDirection::Forward;
  if (from_last) GoLast();
  else GoFirst();
  ReadCurrentRecord(inward);
  SettleOnVisible(inward);
  if (bof_ && eof_) return;
  // With 10 records, row 8 is past the half, so the move is 8 - 10 = -2 from the last; row 3 is 3
  // - 1 = 2 from the first.
  MoveBy(from_last ? n - count : n - 1);
  ReadCurrentRecord(TReadDirection::None);
}

// The bookmark is a 4-byte record number in physical order and otherwise the whole key, so it only
// fits the order it was taken in.
std::vector<uint8_t> TDataCursor::GetBookmark() const {
  if (IsPhysicalOrder()) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &phys_recno_, 4);
    return b;
  }
  return std::vector<uint8_t>(GetCurrentKey(), GetCurrentKey() + idx_.KeyLength);
}

// The caller's buffer must hold 4 bytes in physical order, else idx_.KeyLength.
void TDataCursor::CopyBookmark(uint8_t* out) const {
  if (IsPhysicalOrder()) std::memcpy(out, &phys_recno_, 4);
  else std::memcpy(out, GetCurrentKey(), idx_.KeyLength);
}

int TCursorBase::CompareBookmarks(const uint8_t* a, const uint8_t* b) const {
  if (IsPhysicalOrder()) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // Compared as numbers: byte by byte, a little-endian 256 would sort before 1.
    return x > y ? 1 : (x < y ? -1 : 0);
  }
  return CompareKeys(a, b, idx_.KeyLength);
}

bool TDataCursor::SetToBookmark(const uint8_t* bookmark, bool restore_cracks) {
  CheckForChanges();
  TReadScope scope(this);
  if (IsPhysicalOrder()) {
    int32_t n;
    std::memcpy(&n, bookmark, 4);
    GoToPhysicalRecord(n);
  } else {
    SearchKey(bookmark, true, restore_cracks);
  }
  ReadCurrentRecord(TReadDirection::Forward);
  SettleOnVisible(TReadDirection::Forward);
  if (restore_cracks) return true;
  // If the bookmarked record is gone, the cursor has settled elsewhere and its own bookmark
  // differs.
  return CompareBookmarks(GetBookmark().data(), bookmark) == 0;
}

}  // namespace tarn
