// The next blocks of a walk prepared ahead: read, packed and enciphered
// between the reply sent and the next request, so that the server's work on
// them overlaps the client's on the block before, and on an encrypted link
// the packers' deflate and encipher of two blocks the read of the next (see
// server_thread.h).
#include <exception>
#include <iterator>
#include <memory>
#include <system_error>

#include "db/engine/core/data_engine.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/server_session.h"
#include "db/server/server_thread.h"
#include "db/table/cursor_filter.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {
// Blocks read ahead when packers pack them.  Past the first block of a walk
// they go to the packers in pairs, each pair's CBC chains enciphered side by
// side in about the time of one: a block read waits for the next one, and a
// pair is handed over five requests before its first block is asked for.
// A packer takes about as long for a pair as a client that reads long
// replies on two threads takes for two or three blocks, so three packers
// keep ahead of it.
constexpr std::size_t kBlocksAheadPacked = 6;
}  // namespace

void TServerThread::ExpectNextBlock(TDataCursor& cursor, uint16_t code, uint32_t asked) {
  if (asked == 0 || CallbackDepth() != 0 || !CanPrepare(cursor)) return;
  const bool forward = code == REQUEST_READFIRSTRECORDBLOCK || code == REQUEST_READNEXTRECORDBLOCK;
  prepared_.Code = forward ? REQUEST_READNEXTRECORDBLOCK : REQUEST_READPRIORRECORDBLOCK;
  prepared_.Cursor = &cursor;
  prepared_.CursorId = cursor.Handle().Id;
  prepared_.Count = asked;
  prepared_.Ends = false;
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

bool TServerThread::UsePackers(const TRemotePackOptions& options) {
  // A cipher hook runs on the thread that asked for it, as ever.
  if (!options.Cipher || !options.Cipher->IsBlowfish() ||
      engine_.HookFor(TEngineEvent::EncryptBlock) != nullptr ||
      engine_.HookFor(TEngineEvent::CryptoReset) != nullptr)
    return false;
  for (std::unique_ptr<TReplyPacker>& packer : prepared_.Packers) {
    if (packer) continue;
    try {
      packer = std::make_unique<TReplyPacker>(*options.Cipher);
    } catch (const std::system_error&) {
      return false;
    }
  }
  return true;
}

void TServerThread::PrepareNext() {
  TPreparedWalk& p = prepared_;
  // The block answered last has gone: its message takes another one.
  if (p.Sent) p.Spare.push_back(std::move(p.Sent));
  if (p.Code == 0) {
    p.Spare.clear();
    return;
  }
  if (!CanPrepare(*p.Cursor)) {
    DropPrepared();
    return;
  }
  while (!p.Ends) {
    const bool to_packers = UsePackers(ReplyPackOptions());
    if (p.Blocks.size() >= (to_packers ? kBlocksAheadPacked : 1)) return;
    if (!PrepareBlock(to_packers)) {
      DropPrepared();
      return;
    }
  }
}

bool TServerThread::PrepareBlock(bool to_packers) {
  TPreparedWalk& p = prepared_;
  TDataCursor& cursor = *p.Cursor;
  TPreparedBlock block;
  block.From.resize(cursor.GetKeySize());
  cursor.CopyBookmark(block.From.data());
  if (!p.Moved) {
    p.From = block.From;
    p.Moved = true;
  }
  if (p.Spare.empty()) {
    block.Message = std::make_unique<TRemoteMessage>(engine_);
  } else {
    block.Message = std::move(p.Spare.back());
    p.Spare.pop_back();
  }
  // The handlers' writers write to Reply(): the block's message takes its
  // place meanwhile.  The cipher chain starts afresh with every message, so
  // the block is enciphered now (here or by a packer) as it would be when
  // asked for.
  SwapReply(block.Message);
  callbacks_barred_ = true;
  TRemotePackOptions options;
  bool made = false;
  try {
    BeginReply(0);
    block.Full = ReadRunBlock(cursor, p.Code, p.Count) == 0;
    block.Level = ReplyLevel();
    options = ReplyPackOptions();
    if (!to_packers) Reply().Pack(options);
    made = true;
  } catch (const std::exception&) {
  }
  callbacks_barred_ = false;
  SwapReply(block.Message);
  if (!made) return false;
  p.Ends = !block.Full;
  block.Options = options;
  if (to_packers) {
    TPreparedBlock* held = !p.Blocks.empty() && p.Blocks.back().Held ? &p.Blocks.back() : nullptr;
    // A held block to be packed otherwise (the client's compression changed
    // since) goes alone.
    if (held && held->Options != options) {
      HandToPacker(*held, nullptr);
      held = nullptr;
    }
    // The block asked for next, and the walk's last one, go alone.
    if (held) {
      HandToPacker(*held, &block);
    } else if (p.Blocks.empty() || p.Ends) {
      HandToPacker(block, nullptr);
    } else {
      block.Held = true;
    }
  }
  p.Blocks.push_back(std::move(block));
  return true;
}

void TServerThread::HandToPacker(TPreparedBlock& first, TPreparedBlock* second) {
  TPreparedWalk& p = prepared_;
  TReplyPacker* packer = p.Packers[p.NextPacker].get();
  p.NextPacker = (p.NextPacker + 1) % std::size(p.Packers);
  first.Held = false;
  first.Packer = packer;
  if (!second) {
    first.Ticket = packer->Pack(*first.Message, first.Options);
    return;
  }
  first.Ticket = packer->PackPair(*first.Message, *second->Message, first.Options);
  second->Packer = packer;
  second->Ticket = first.Ticket + 1;
}

const std::vector<uint8_t>* TServerThread::ServePrepared() {
  TPreparedWalk& p = prepared_;
  if (p.Code == 0) return nullptr;
  if (p.Blocks.empty() || RequestCode() != p.Code || !AsksForPrepared()) {
    DropPrepared();
    return nullptr;
  }
  TPreparedBlock& block = p.Blocks.front();
  bool packed = true;
  if (block.Held) {
    // Its partner was not read in time: it is packed here, alone.
    try {
      block.Message->Pack(block.Options);
    } catch (const std::exception&) {
      packed = false;
    }
  } else if (block.Packer) {
    packed = block.Packer->Wait(block.Ticket);
  }
  if (!packed) {
    DropPrepared();
    return nullptr;
  }
  p.Sent = std::move(block.Message);
  // A full block goes on with the walk: the next one is prepared in turn.
  if (!block.Full) p.Code = 0;
  p.Blocks.pop_front();
  if (p.Blocks.empty()) {
    p.Moved = false;
  } else {
    p.From = p.Blocks.front().From;
  }
  return &p.Sent->Bytes();
}

bool TServerThread::AsksForPrepared() {
  TPreparedWalk& p = prepared_;
  TRemoteMessage& request = Request();
  const std::size_t start = request.ReadPosition();
  bool asks = false;
  try {
    TServerSession* session = ServerSession();
    const int32_t id = ReadI32();
    asks = session && !session->UserName.empty() && id == p.CursorId && ReadU32() == p.Count &&
           request.AtEnd() && ReplyLevel() == p.Blocks.front().Level &&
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
  TPreparedWalk& p = prepared_;
  // The packers let go of the blocks' messages first.
  for (const TPreparedBlock& block : p.Blocks)
    if (block.Packer) block.Packer->Withdraw(block.Ticket);
  p.Blocks.clear();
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
  p.Ends = false;
}

}  // namespace tarn
