/*
 * Builds a private in-memory table shaped like a source cursor's table, tears it down again, and
 * settles single records in it once their change has reached the source. Construction runs from
 * session to database to table to open cursor, and teardown goes the other way. Settling rewrites
 * a record's header and any index keys that depend on it, under the table's record-write journal.
 * The base cursor owns at most one such copy and drops the old one before it takes another.
 */
#include "db/table/cached_update_copy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"
#include "db/table/table_copy.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

TCachedUpdateCopy::TSessionRelease::~TSessionRelease() {
  if (Session) Engine->FreeSession(Session);
}

// The database member is declared after the session member, so it is destroyed first, while the
// session it closes through still exists. An exception must not leave a destructor, hence the
// catch.
TCachedUpdateCopy::TDatabaseRelease::~TDatabaseRelease() {
  if (!Database) return;
  try {
    Session->CloseDataDir(Database);
  } catch (...) {
    // Closing an in-memory database writes nothing that could be lost.
  }
}

TCachedUpdateCopy::TCachedUpdateCopy(TCursorBase& source, TCursorBlobs& source_blobs) {
  TDataEngine& engine = source.GetSession()->Engine;
  // Each holder is filled as soon as its resource exists, so a throw further down still releases
  // what was made.
  session_.Engine = &engine;
  session_.Session = engine.CreateSession();
  database_.Session = session_.Session;
  database_.Database = session_.Session->OpenDataDir("Memory", "", {});
  TTableShape shape = TTableShape::Of(source, source_blobs);
  for (TFieldDescriptor& f : shape.Fields) f.SetByte(TFieldDescriptor::kComputedOffset, 0);
  shape.Options.Encrypted = false;
  shape.Options.Password.clear();
  cursor_ = std::make_unique<TDataCursor>(database_.Database);
  cursor_->SetTableName(database_.Database->MakeTempTableName());
  cursor_->SetDisplayName(source.GetTableDisplayName());
  cursor_->Exclusive = true;
  shape.CreateTable(*cursor_);
  try {
    cursor_->NoTriggers = true;
    cursor_->OpenCursor();
    blobs_ = std::make_unique<TCursorBlobs>(*cursor_);
    cursor_->SetRecordWriteHooks(blobs_.get());
    blobs_->SetTextIndexParams(shape.TextParams);
    cursor_->SelectIndex(source.GetActiveIndex());
  } catch (...) {
    // The class destructor does not run when its constructor throws, so the opened cursor and its
    // table are discarded here.
    Discard();
    throw;
  }
}

TCachedUpdateCopy::~TCachedUpdateCopy() { Discard(); }

// The two try blocks are separate so that a failed BLOB close still lets the cursor close. The
// hooks are detached before the BLOB helper they point to is destroyed, and that helper goes
// before the cursor it was built on.
void TCachedUpdateCopy::Discard() noexcept {
  if (!cursor_) return;
  try {
    if (blobs_) blobs_->Close();
  } catch (...) {
    // Discard cannot fail: the copy's changes are being thrown away anyway.
  }
  try {
    cursor_->SetRecordWriteHooks(nullptr);
    cursor_->CloseCursor();
    cursor_->DeleteTable();
  } catch (...) {
    // An in-memory table left behind costs memory only.
  }
  blobs_.reset();
  cursor_.reset();
}

void TCursorBase::SetCachedUpdates(std::unique_ptr<TCachedUpdateCopy> copy) {
  ReleaseCachedUpdateCopy();
  cached_updates_ = std::move(copy);
}

void TCursorBase::ReleaseCachedUpdateCopy() { cached_updates_.reset(); }

// Works on a private image of the record, changes the keys first and writes the header back last.
// For n = 7 and source_number = 42 a live record ends with link 42, while its keys are built with
// link 7.
void TCachedUpdateCopy::SettleRecord(int32_t n, int32_t source_number, const uint8_t* source_header) {
  TDataCursor& c = *cursor_;
  c.RequireWritable();
  c.BeginWrite();
  const uint8_t index = c.GetActiveIndex();
  bool journal = false;
  {
    // A failure takes back the journalled write and the index change, then
    // ends the write; each goes whatever the others do.
    rtl::TScopeEnd end_write([&c] { c.EndWrite(); });
    // Scope objects run in reverse order of declaration: the undo first, then this, then the end
    // of the write.
    rtl::TScopeFail restore_index([&c, index] { c.SetActiveIndex(index); });
    rtl::TScopeFail undo([&c, &journal] {
      if (journal) c.Table()->UndoRecordWrite();
    });
    TRecord* slot = nullptr;
    if (!c.GetRecordBuffer(n, TReadDirection::None, slot, false)) c.RaiseError(TARN_FILECORRUPT);
    const uint32_t size = std::min<uint32_t>(c.GetRecordSize(), slot->Size);
    const std::vector<uint8_t> stored(slot->DataPtr(), slot->DataPtr() + size);
    c.ReleaseRecordBuffer(slot);
    std::vector<uint8_t> settled = stored;
    const bool deleted = stored[kRecordStatusOffset] == kRecordDeleted;
    if (deleted) {
      // A deleted record that names no source record is dropped by an apply.
      PutLE32(&settled[kRecordLinkOffset], 0);
    } else {
      settled[kRecordStatusOffset] = kRecordActive;
      PutLE32(&settled[kRecordLinkOffset], static_cast<uint32_t>(source_number));
      std::memcpy(&settled[kRecordIDOffset], source_header + kRecordIDOffset, 4);
      std::memcpy(&settled[kRecordHashOffset], source_header + kRecordHashOffset, 16);
    }
    c.Table()->BeginRecordWrite();
    journal = true;
    bool index_changed = false;
    if (!deleted) {
      // The keys are built as the copy holds the record: linked to itself.
      std::vector<uint8_t> before = stored, after = settled;
      PutLE32(&before[kRecordLinkOffset], static_cast<uint32_t>(n));
      PutLE32(&after[kRecordLinkOffset], static_cast<uint32_t>(n));
      std::vector<uint8_t> old_key, new_key;
      // The bound is inclusive: a count of 2 visits indexes 0, 1 and 2.
      for (int i = 0; i <= c.Table()->GetIndexCount(); ++i) {
        c.SetActiveIndex(static_cast<uint8_t>(i));
        // The comparison, the key length and BuildKey follow the active index, so it is selected
        // first.
        if (c.SameKeySource(after.data(), before.data())) continue;
        old_key.assign(c.GetKeyLength(), 0);
        new_key.assign(c.GetKeyLength(), 0);
        c.BuildKey(before.data(), old_key.data());
        c.BuildKey(after.data(), new_key.data());
        if (old_key == new_key) continue;
        c.ReplaceKey(old_key.data(), new_key.data(), n);
        index_changed = true;
      }
      // Records the copy inserts later get RecordIDs past this one.
      c.Table()->SetLastRecordID(std::max(c.Table()->GetLastRecordID(), GetLE32s(&settled[kRecordIDOffset])));
    }
    if (!c.GetRecordBuffer(n, TReadDirection::None, slot, false)) c.RaiseError(TARN_FILECORRUPT);
    // Only the header goes back, so the field data in the buffer stays as it is.
    std::memcpy(slot->DataPtr(), settled.data(), kRecordHeaderSize);
    slot->MarkDirty();
    c.ReleaseRecordBuffer(slot);
    c.Table()->EndRecordWrite();
    // From here a failure, such as one in the flush, no longer undoes the finished record write.
    journal = false;
    c.FlushBuffers({.Force = false, .Trim = false, .Changed = {true, index_changed, false}});
    c.SetActiveIndex(index);
  }
}

}  // namespace tarn
