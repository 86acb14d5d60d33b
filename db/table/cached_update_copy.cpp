#include "db/table/cached_update_copy.h"

#include "db/engine/data_directory.h"
#include "db/engine/data_engine.h"
#include "db/engine/data_session.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/table_copy.h"

namespace tarn {

TCachedUpdateCopy::TSessionRelease::~TSessionRelease() {
  if (Session) Engine->FreeSession(Session);
}

TCachedUpdateCopy::TDatabaseRelease::~TDatabaseRelease() {
  if (!Database) return;
  try {
    Session->CloseDataDir(Database);
  } catch (...) {
    // Closing an in-memory database writes nothing that could be lost.
  }
}

TCachedUpdateCopy::TCachedUpdateCopy(TDataCursor& source, TCursorBlobs& source_blobs) {
  TDataEngine& engine = source.GetSession()->Engine;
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
    Discard();
    throw;
  }
}

TCachedUpdateCopy::~TCachedUpdateCopy() { Discard(); }

void TCachedUpdateCopy::Discard() noexcept {
  if (!cursor_) return;
  try {
    if (blobs_) blobs_->Close();
  } catch (...) {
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

void TDataCursor::SetCachedUpdates(std::unique_ptr<TCachedUpdateCopy> copy) {
  ReleaseCachedUpdateCopy();
  cached_updates_ = std::move(copy);
}

void TDataCursor::ReleaseCachedUpdateCopy() { cached_updates_.reset(); }

}  // namespace tarn
