// TDataCursor: record blocks (many records read, refreshed, added, updated
// or deleted in one operation) and the copy of the current record for a new
// row.  A remote cursor hands each of them to the server.
#include <algorithm>
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/table/blob_field_ref.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace {

enum TEntryStatus : uint8_t { kEntryDone = 0, kEntryGone = 1, kEntryFailed = 2 };

void MarkEntry(uint8_t* record, TEntryStatus status, int32_t code) {
  record[0] = status;
  std::memcpy(record + 1, &code, 4);
}

TOpenBlobs* OpenBlobsOf(TRecordWriteHooks* hooks) {
  auto* blobs = dynamic_cast<TCursorBlobs*>(hooks);
  return blobs ? &blobs->Blobs() : nullptr;
}

}  // namespace

// ---- Reads -------------------------------------------------------------------------------------

namespace {

// Reads up to count records with step (next or prior) into block, in index
// order; answers the code of the end that stopped it, or rrOk.
template <typename Step>
uint16_t ReadEntries(TDataCursor& cursor, int32_t count, TRecordBlock& block, bool forward, Step step) {
  block.RecordSize = cursor.GetRecordSize();
  block.BookmarkSize = cursor.GetKeySize();
  block.Records.clear();
  block.Bookmarks.clear();
  if (count <= 0) return rrOk;
  std::vector<uint8_t> record(block.RecordSize);
  std::vector<uint8_t> bookmark(block.BookmarkSize);
  uint16_t result = rrOk;
  // The table read lock the first read that misses the cache takes is held
  // to the last record: a block costs one lock (and one look for a hot
  // journal and a change by others), not one per run the cache reads.
  TDataCursor::TReadScope scope(&cursor);
  for (int32_t i = 0; i < count; ++i) {
    if (step(record.data()) != rrOk) {
      result = forward ? TARN_EOF : TARN_BOF;
      break;
    }
    cursor.CopyBookmark(bookmark.data());
    block.Records.insert(block.Records.end(), record.begin(), record.end());
    block.Bookmarks.insert(block.Bookmarks.end(), bookmark.begin(), bookmark.end());
  }
  if (!forward) {
    // Read from the last entry towards the first: put them in index order.
    const int32_t n = block.Count();
    for (int32_t a = 0, b = n - 1; a < b; ++a, --b) {
      std::swap_ranges(block.Record(a), block.Record(a) + block.RecordSize, block.Record(b));
      std::swap_ranges(block.Bookmark(a), block.Bookmark(a) + block.BookmarkSize, block.Bookmark(b));
    }
  }
  return result;
}

}  // namespace

uint16_t TDataCursor::ReadNextRecordBlock(int32_t count, TRecordBlock& block) {
  return ReadEntries(*this, count, block, true, [this](uint8_t* r) { return GetNextRecord(r); });
}

uint16_t TDataCursor::ReadPriorRecordBlock(int32_t count, TRecordBlock& block) {
  return ReadEntries(*this, count, block, false, [this](uint8_t* r) { return GetPriorRecord(r); });
}

uint16_t TDataCursor::ReadFirstRecordBlock(int32_t count, TRecordBlock& block) {
  SetToBegin();
  return ReadNextRecordBlock(count, block);
}

uint16_t TDataCursor::ReadLastRecordBlock(int32_t count, TRecordBlock& block) {
  SetToEnd();
  return ReadPriorRecordBlock(count, block);
}

uint16_t TDataCursor::ReadAbsoluteRecordBlock(int32_t record_no, int32_t count, TRecordBlock& block) {
  if (SqlLiveResult) GoToShownRow(record_no);
  else SetToRecNo(record_no);
  return ReadNextRecordBlock(count, block);
}

uint16_t TDataCursor::ReadBookmarkRecordBlock(int32_t offset, const uint8_t* bookmark,
                                              bool return_to_bookmark, int32_t count, TRecordBlock& block) {
  if (!SetToBookmark(bookmark, false)) {
    ReadEntries(*this, 0, block, true, [](uint8_t*) { return rrEOF; });
    return TARN_EOF;
  }
  {
    TReadScope scope(this);
    MoveBy(offset - 1);
    eof_ = false;
  }
  const uint16_t result = ReadNextRecordBlock(count, block);
  if (return_to_bookmark) SetToBookmark(bookmark, true);
  return result;
}

// ---- Entry-wise changes -------------------------------------------------------------------------

void TDataCursor::RefreshRecordBlock(TRecordBlock& block) {
  const bool strict = GetSession() && GetSession()->StrictChangeDetection;
  if (!strict) Resync();
  for (int32_t i = 0; i < block.Count(); ++i) {
    uint8_t* record = block.Record(i);
    try {
      if (!SetToBookmark(block.Bookmark(i), false)) {
        ClearRecordBuffer(record);
        MarkEntry(record, kEntryGone, TARN_KEYORRECDELETED);
        continue;
      }
      GetCurRecord(record, false);
      CopyBookmark(block.Bookmark(i));
      MarkEntry(record, kEntryDone, 0);
    } catch (const std::exception& e) {
      MarkEntry(record, kEntryFailed, GetEngine().GetExceptionErrorCode(e));
    }
  }
}

int32_t TDataCursor::DeleteRecordBlock(TRecordBlock& block) {
  int32_t deleted = 0;
  for (int32_t i = 0; i < block.Count(); ++i) {
    uint8_t* record = block.Record(i);
    try {
      if (!SetToBookmark(block.Bookmark(i), false)) {
        ClearRecordBuffer(record);
        MarkEntry(record, kEntryGone, TARN_KEYORRECDELETED);
        continue;
      }
      DeleteRecord(record, true);
      {
        TReadScope scope(this);
        MoveBy(-1);
      }
      MarkEntry(record, kEntryGone, 0);
      ++deleted;
    } catch (const std::exception& e) {
      MarkEntry(record, kEntryFailed, GetEngine().GetExceptionErrorCode(e));
    }
  }
  return deleted;
}

namespace {

// Stores the field values into record: plain fields as values, BLOB fields
// through an open BLOB (for writing) emptied and given the data.
void StoreBlockValues(TDataCursor& cursor, TOpenBlobs* blobs, uint8_t* record,
                      const std::vector<TBlockFieldValue>& values) {
  const int count = cursor.GetFieldCount();
  if (static_cast<int>(values.size()) != count) cursor.RaiseError(TARN_OUTOFRANGE);
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& d = cursor.GetFieldDef(n);
    const TBlockFieldValue& v = values[static_cast<std::size_t>(n - 1)];
    if (d.DataType() == TEngineDataType::Blob) {
      if (!blobs) {
        if (!v.Null && !v.Bytes.empty()) cursor.RaiseError(TARN_INVALIDBLOBHANDLE, d.Name());
        continue;
      }
      const auto field = static_cast<uint16_t>(n);
      blobs->OpenBlob(field, record, TBlobMode::Write, false, false);
      blobs->TruncateBlob(field, record, 0, false);
      if (!v.Null && !v.Bytes.empty())
        blobs->PutBlob(field, record, 0, v.Bytes.data(), static_cast<int64_t>(v.Bytes.size()), false);
      continue;
    }
    if (v.Null) {
      cursor.SetFieldValue(n, record, nullptr);
      continue;
    }
    std::vector<uint8_t> value(std::max<std::size_t>(d.PhysicalSize(), 8) + 1, 0);
    std::memcpy(value.data(), v.Bytes.data(), std::min(v.Bytes.size(), std::size_t{d.PhysicalSize()}));
    cursor.SetFieldValue(n, record, value.data());
  }
}

// Frees the open BLOBs the record names; the fields get their chains back.
void ReleaseBlockBlobs(TOpenBlobs* blobs, uint8_t* record) {
  if (!blobs) return;
  try {
    blobs->ReleaseRecordBlobs(record, false);
  } catch (...) {
    // Releasing only drops this cursor's own copies.
  }
}

}  // namespace

int32_t TDataCursor::AddRecordBlock(uint8_t* record, uint8_t* bookmark,
                                    const std::vector<TBlockFieldValue>& values) {
  TOpenBlobs* blobs = OpenBlobsOf(hooks_);
  int32_t done = 0;
  try {
    // A new record starts without chains: its BLOBs are the values given.
    for (int n = 1; n <= GetFieldCount(); ++n) {
      const TFieldDescriptor& d = GetFieldDef(n);
      if (d.DataType() == TEngineDataType::Blob) std::memset(record + d.Offset(), 0, 9);
    }
    StoreBlockValues(*this, blobs, record, values);
    AppendRecord(record, TAppendOptions{});
    CopyBookmark(bookmark);
    ReleaseBlockBlobs(blobs, record);
    MarkEntry(record, kEntryDone, 0);
    done = 1;
  } catch (const std::exception& e) {
    ReleaseBlockBlobs(blobs, record);
    try {
      CancelRecord();
    } catch (...) {
      // The record's failure is marked below with its code; the cancel is best effort.
    }
    MarkEntry(record, kEntryFailed, GetEngine().GetExceptionErrorCode(e));
  }
  return done;
}

int32_t TDataCursor::UpdateRecordBlock(uint8_t* record, uint8_t* bookmark,
                                       const std::vector<TBlockFieldValue>& values) {
  TOpenBlobs* blobs = OpenBlobsOf(hooks_);
  int32_t done = 0;
  bool editing = false;
  try {
    if (!SetToBookmark(bookmark, false)) {
      ClearRecordBuffer(record);
      MarkEntry(record, kEntryGone, TARN_KEYORRECDELETED);
      return 0;
    }
    GetCurRecord(record, true);
    editing = true;
    StoreBlockValues(*this, blobs, record, values);
    TModifyOptions options;
    options.ReleaseLock = true;
    options.Reposition = true;
    ModifyRecord(record, options);
    editing = false;
    CopyBookmark(bookmark);
    ReleaseBlockBlobs(blobs, record);
    MarkEntry(record, kEntryDone, 0);
    done = 1;
  } catch (const std::exception& e) {
    ReleaseBlockBlobs(blobs, record);
    if (editing) {
      try {
        CancelRecord();
      } catch (...) {
        // The record's failure is marked below with its code; the cancel is best effort.
      }
    }
    MarkEntry(record, kEntryFailed, GetEngine().GetExceptionErrorCode(e));
  }
  return done;
}

// ---- A copy of the current record ------------------------------------------------------------------

TReadResult TDataCursor::CloneCurRecord(uint8_t* buffer) {
  CheckForChanges();
  std::vector<uint8_t> source;
  {
    TReadScope scope(this);
    ReadCurrentRecord(TReadDirection::None);
    SettleOnVisible(TReadDirection::Forward);
    if (bof_ || eof_) {
      if (buffer) ClearRecordBuffer(buffer);
      return rrNoCurrentRecord;
    }
    source = cur_rec_;
  }
  if (!buffer) return rrOk;
  ClearRecordBuffer(buffer);
  TOpenBlobs* blobs = OpenBlobsOf(hooks_);
  for (int n = 1; n <= GetFieldCount(); ++n) {
    const TFieldDescriptor& d = GetFieldDef(n);
    const std::size_t at = d.Offset();
    // A shown RecordID or RecordHash is not the new row's.
    if (at < kRecordHeaderSize && d.GetByte(TFieldDescriptor::kComputedOffset) == 0) continue;
    if (source[at] == 0) continue;
    if (d.DataType() == TEngineDataType::Integer && d.SubType() == TEngineDataType::SubTypeAutoInc) continue;
    if (d.DataType() != TEngineDataType::Blob) {
      std::memcpy(buffer + at, source.data() + at, std::size_t{1} + d.PhysicalSize());
      continue;
    }
    if (!blobs) continue;
    const auto field = static_cast<uint16_t>(n);
    const int32_t length = blobs->OpenBlob(field, source.data(), TBlobMode::Read, false, false);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
    rtl::TScopeEnd free([&] { blobs->FreeBlob(field, source.data(), false); });
    blobs->GetBlob(field, source.data(), 0, bytes.data(), length, false);
    blobs->OpenBlob(field, buffer, TBlobMode::Write, false, false);
    blobs->PutBlob(field, buffer, 0, bytes.data(), length, false);
  }
  return rrOk;
}

void TDataCursor::FlushOSBuffers() {
  if (open_) table_->FlushOSBuffers();
}

}  // namespace tarn
