// TRemoteCursor: table and semaphore locks, flushing and the table's size.
// The table object keeps the client's notes of the locks the server holds.
#include "db/engine/data_table.h"
#include "db/engine/remote/remote_client.h"
#include "db/table/cursor_remote.h"

namespace tarn {

void TRemoteCursor::LockTable() {
  Call(
      REQUEST_LOCKTABLE, [&](TRemoteMessage& m) { m.WriteI32(server_handle_); },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
  // Reached only when Call returns normally, so a request that throws leaves the client's notes as
  // they were.
  table_->LockTable();
}

void TRemoteCursor::UnlockTable() {
  Call(REQUEST_UNLOCKTABLE, [&](TRemoteMessage& m) { m.WriteI32(server_handle_); });
  // An unlock that throws in Call keeps the client's note of the lock.
  table_->UnlockTable();
}

// The result is the server's own answer, read from the reply. Unlike a table lock, a semaphore
// leaves no note on table_.
bool TRemoteCursor::LockSemaphore(int32_t n) {
  bool done = false;
  Call(
      REQUEST_LOCKSEMAPHORE,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteI32(n);
      },
      [&](TRemoteMessage& r) { done = r.ReadBool(); });
  return done;
}

bool TRemoteCursor::UnlockSemaphore(int32_t n) {
  bool done = false;
  Call(
      REQUEST_UNLOCKSEMAPHORE,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteI32(n);
      },
      [&](TRemoteMessage& r) { done = r.ReadBool(); });
  return done;
}

void TRemoteCursor::UnlockServerRecord(int32_t n) {
  Call(REQUEST_UNLOCKRECORD, [&](TRemoteMessage& m) {
    // The position block goes first here, where the table lock requests send just the handle.
    WritePosition(m);
    m.WriteI32(n);
  });
  table_->UnlockRecord(n);
}

void TRemoteCursor::FlushBuffers(const TFlushRequest& request) {
  Call(REQUEST_FLUSHBUFFERS, [&](TRemoteMessage& m) {
    m.WriteI32(server_handle_);
    // Five bare flags follow the handle with nothing to tell them apart, so their order is the
    // format: Force, Trim, then data, index and BLOB changes.
    m.WriteBool(request.Force);
    m.WriteBool(request.Trim);
    m.WriteBool(request.Changed.Data);
    m.WriteBool(request.Changed.Index);
    m.WriteBool(request.Changed.Blob);
  });
}

void TRemoteCursor::FlushOSBuffers() {
  Call(REQUEST_FLUSHOSBUFFERS, [&](TRemoteMessage& m) { m.WriteI32(server_handle_); });
}

// A size request changes nothing the caller sees of the cursor.
int64_t TRemoteCursor::GetTableSize() const {
  // A closed cursor answers 0 without a request. The cast is needed because RequestTableSize is
  // not const.
  return IsOpen() ? const_cast<TRemoteCursor*>(this)->RequestTableSize() : 0;
}

int64_t TRemoteCursor::RequestTableSize() {
  int64_t size = 0;
  Call(
      REQUEST_TABLESIZE, [&](TRemoteMessage& m) { m.WriteI32(server_handle_); },
      [&](TRemoteMessage& r) { size = r.ReadI64(); });
  return size;
}

}  // namespace tarn
