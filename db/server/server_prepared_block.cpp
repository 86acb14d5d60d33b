// The next block of a walk prepared ahead: read, packed and enciphered
// between the reply sent and the next request, so that the server's work on
// it overlaps the client's on the block before (see server_thread.h).
#include <exception>

#include "db/engine/data_engine.h"
#include "db/engine/request_codes.h"
#include "db/server/server_session.h"
#include "db/server/server_thread.h"
#include "db/table/cursor_filter.h"
#include "db/table/data_cursor.h"

namespace tarn {

void TServerThread::ExpectNextBlock(TDataCursor& cursor, uint16_t code, uint32_t asked) {
  if (asked == 0 || CallbackDepth() != 0 || !CanPrepare(cursor)) return;
  const bool forward = code == REQUEST_READFIRSTRECORDBLOCK || code == REQUEST_READNEXTRECORDBLOCK;
  prepared_.Code = forward ? REQUEST_READNEXTRECORDBLOCK : REQUEST_READPRIORRECORDBLOCK;
  prepared_.Cursor = &cursor;
  prepared_.CursorId = cursor.Handle().Id;
  prepared_.Count = asked;
}

bool TServerThread::CanPrepare(TDataCursor& cursor) {
  // A walk that may call back to the client, or must look for changes at
  // every read, is read when its request comes.
  if (cursor.SqlLiveResult || cursor.CachedUpdates() || !cursor.GetSession() ||
      cursor.GetSession()->StrictChangeDetection || cursor.IsBOF() || cursor.IsEOF())
    return false;
  for (int n = 0; n < cursor.FilterCount(); ++n)
    if (cursor.Filter(n)->Active && cursor.Filter(n)->IsRecordCallback()) return false;
  return true;
}

void TServerThread::PrepareNext() {
  TPreparedBlock& p = prepared_;
  if (p.Code == 0 || p.Ready) return;
  TDataCursor& cursor = *p.Cursor;
  if (!CanPrepare(cursor)) {
    DropPrepared();
    return;
  }
  p.From.resize(cursor.GetKeySize());
  cursor.CopyBookmark(p.From.data());
  if (!p.Reply) p.Reply = std::make_unique<TRemoteMessage>(engine_);
  // The handlers' writers write to Reply(): the prepared message takes its
  // place meanwhile.  The cipher chain starts afresh with every message, so
  // the block is enciphered now as it would be when asked for.
  SwapReply(p.Reply);
  p.Moved = true;
  callbacks_barred_ = true;
  bool made = false;
  try {
    BeginReply(0);
    p.Full = ReadRunBlock(cursor, p.Code, p.Count) == 0;
    p.Level = ReplyLevel();
    Reply().Pack(ReplyPackOptions());
    made = true;
  } catch (const std::exception&) {
  }
  callbacks_barred_ = false;
  SwapReply(p.Reply);
  if (!made) return DropPrepared();
  p.Ready = true;
}

const std::vector<uint8_t>* TServerThread::ServePrepared() {
  TPreparedBlock& p = prepared_;
  if (p.Code == 0) return nullptr;
  if (!p.Ready || RequestCode() != p.Code || !AsksForPrepared()) {
    DropPrepared();
    return nullptr;
  }
  p.Ready = false;
  p.Moved = false;
  // A full block goes on with the walk: the next one is prepared in turn.
  if (!p.Full) p.Code = 0;
  return &p.Reply->Bytes();
}

bool TServerThread::AsksForPrepared() {
  TPreparedBlock& p = prepared_;
  TRemoteMessage& request = Request();
  const std::size_t start = request.ReadPosition();
  bool asks = false;
  try {
    TServerSession* session = ServerSession();
    const int32_t id = ReadI32();
    asks = session && !session->UserName.empty() && id == p.CursorId && ReadU32() == p.Count &&
           request.AtEnd() && ReplyLevel() == p.Level &&
           engine_.Handles().Find(THandle<TDatabaseCursor>{id}, &session->Engine()) == p.Cursor;
    // What the read found still stands when no one changed the table since:
    // the cursor's counts are the table's, and a table read lock, which
    // looks for a change by others as the read's own first lock would,
    // finds none.
    if (asks && p.Cursor->HasTableChanged()) asks = false;
    if (asks) {
      TDataCursor::TReadScope scope(p.Cursor);
      if (p.Cursor->ReadLockTable()) asks = false;
    }
  } catch (const std::exception&) {
    asks = false;
  }
  request.SetReadPosition(start);
  return asks;
}

void TServerThread::DropPrepared() {
  TPreparedBlock& p = prepared_;
  if (p.Moved) {
    // Back on the record the last reply left the cursor on, as a change by
    // others would put it back; a failure here is met again by the request.
    try {
      p.Cursor->SetToBookmark(p.From.data(), true);
    } catch (const std::exception&) {
    }
  }
  p.Code = 0;
  p.Cursor = nullptr;
  p.CursorId = 0;
  p.Count = 0;
  p.Moved = false;
  p.Ready = false;
  p.Full = false;
}

}  // namespace tarn
