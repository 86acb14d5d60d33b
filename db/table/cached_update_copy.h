// TCachedUpdateCopy: the private working copy that a cursor's cached updates
// change, kept in a session and an in-memory database of its own.
//
// The copy table is made like the source cursor's table (every field, with
// computed fields stored as plain values; its indexes and full-text
// definition; never encrypted) under a temporary name, and is opened
// exclusively by the copy cursor, which fires no triggers.  The copy starts empty: filling and refreshing it go
// through table streams (db/expr/cached_updates.h).  With the copy cursor's
// CachedUpdateCopy mode on, every copy record knows its source record by
// number and hash (data_cursor.h).
//
// Destruction discards the copy: the copy cursor closes, the copy table is
// deleted, the private database closes and the session leaves the engine.
#pragma once

#include <cstdint>
#include <memory>

namespace tarn {

class TCursorBlobs;
class TCursorBase;
class TDataCursor;
class TDataDirectory;
class TDataEngine;
class TDataSession;

class TCachedUpdateCopy {
 public:
  // source: an open cursor (either kind); source_blobs: its BLOB and full-text
  // helper.
  TCachedUpdateCopy(TCursorBase& source, TCursorBlobs& source_blobs);
  ~TCachedUpdateCopy();
  TCachedUpdateCopy(const TCachedUpdateCopy&) = delete;
  TCachedUpdateCopy& operator=(const TCachedUpdateCopy&) = delete;

  TDataCursor& Cursor() { return *cursor_; }
  TCursorBlobs& Blobs() { return *blobs_; }

  // The change the copy's record n held reached the table.  A written record
  // now stands unchanged for the table's record `source_number`, whose
  // header (RecordID and RecordHash) `source_header` holds, its keys
  // following a changed RecordID or hash; a deleted one names no source
  // record any more.  Either way the copy's change set no longer carries
  // that change.
  void SettleRecord(int32_t n, int32_t source_number, const uint8_t* source_header);

 private:
  struct TSessionRelease {
    TDataEngine* Engine = nullptr;
    TDataSession* Session = nullptr;
    ~TSessionRelease();
  };
  struct TDatabaseRelease {
    TDataSession* Session = nullptr;
    TDataDirectory* Database = nullptr;
    ~TDatabaseRelease();
  };
  // Closes the copy's BLOBs and cursor and deletes its table.
  void Discard() noexcept;

  TSessionRelease session_;
  TDatabaseRelease database_;
  std::unique_ptr<TDataCursor> cursor_;
  std::unique_ptr<TCursorBlobs> blobs_;
};

}  // namespace tarn
