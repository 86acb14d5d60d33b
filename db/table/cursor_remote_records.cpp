// TRemoteCursor: positioning, record reads with read-ahead, and record writes.
#include <algorithm>
#include <cstring>
#include <string>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/text/locale_text.h"
#include "db/table/cursor_remote.h"
#include "platform/rtl/string_utils.h"

namespace tarn {

void TRemoteCursor::PositionCall(uint16_t code) {
  Call(
      code, [&](TRemoteMessage& m) { WritePosition(m); },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
}

void TRemoteCursor::SetToBegin() {
  Call(
      REQUEST_SETTOBEGIN, [&](TRemoteMessage& m) { m.WriteI32(server_handle_); },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
}

void TRemoteCursor::SetToEnd() {
  Call(
      REQUEST_SETTOEND, [&](TRemoteMessage& m) { m.WriteI32(server_handle_); },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
}

bool TRemoteCursor::SetToRecNo(int32_t n) {
  Call(
      REQUEST_SETTORECNO,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteI32(n);
      },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
  return true;
}

// A caller never sets a bookmark inside a read section of the server's.
bool TRemoteCursor::SetToBookmark(const uint8_t* bookmark, bool restore_cracks) {
  const bool in_read_section = false;
  bool landed = false;
  Call(
      REQUEST_SETTOBOOKMARK,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteValue(bookmark, GetKeySize());
        m.WriteBool(restore_cracks);
        m.WriteBool(in_read_section);
      },
      [&](TRemoteMessage& r) {
        landed = r.ReadBool();
        ReceiveCursorState(r);
      });
  return landed;
}

void TRemoteCursor::SetToCursor(TCursorBase& other) {
  const TRemoteCursor* remote = other.Remote();
  if (remote == nullptr) {
    const std::vector<uint8_t>& record = other.CurrentRecordImage();
    if (record.size() < record_size_ || !Find(record.data(), nullptr, {})) RaiseError(TARN_RECNOTFOUND);
    return;
  }
  Call(
      REQUEST_SETTOCURSOR,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        remote->WritePosition(m);
      },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
}

void TRemoteCursor::SetIndexName(std::string_view name) {
  const std::string trimmed = rtl::Trim(name);
  int index = -1;
  for (int n = 0; n <= table_->GetIndexCount() && index < 0; ++n)
    if (CompareTextShort(rtl::Trim(table_->GetIndexDef(n).Name()), trimmed) == 0) index = n;
  if (index < 0) RaiseError(TARN_INVALIDINDEXNAME, {}, name);
  Call(
      REQUEST_SETINDEXNAME,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        m.WriteText(name);
      },
      [&](TRemoteMessage& r) {
        range_active_ = false;
        SetActiveIndex(static_cast<uint8_t>(index));
        ReceiveCursorState(r);
      });
}

std::vector<uint8_t> TRemoteCursor::GetBookmark() const {
  std::vector<uint8_t> bookmark(GetKeySize(), 0);
  CopyBookmark(bookmark.data());
  return bookmark;
}

// The server's current key, or the physical record number in physical order.
void TRemoteCursor::CopyBookmark(uint8_t* out) const {
  if (IsPhysicalOrder()) {
    std::memcpy(out, &phys_recno_, 4);
    return;
  }
  const std::size_t size = GetKeySize();
  std::memset(out, 0, size);
  std::copy_n(key_.begin(), std::min(key_.size(), size), out);
}

// ---- Record reads -------------------------------------------------------------------

void TRemoteCursor::SetFieldDefs(std::vector<TFieldDescriptor>) { RaiseError(TARN_INVALIDFLDTYPE); }

TReadResult TRemoteCursor::GetCurRecord(uint8_t* buffer, bool edit) {
  TReadResult result = rrOk;
  Call(
      REQUEST_GETCURRECORD,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        m.WriteValue(buffer, record_size_);
        m.WriteBool(edit);
      },
      [&](TRemoteMessage& r) {
        result = static_cast<TReadResult>(r.ReadU16());
        ReceiveCursorState(r);
        std::memset(buffer, 0, record_size_);
        r.ReadValue(buffer, record_size_);
      });
  if (result == rrOk && edit && GetLockProtocol() == TLockProtocol::Pessimistic &&
      phys_recno_ > 0)
    table_->LockRecord(phys_recno_);
  return result;
}

// The copy's BLOBs are new open BLOBs of the server, each followed in the
// reply by its size and bytes; they become open copies here (for writing)
// that go back with the post of the new record.
TReadResult TRemoteCursor::CloneCurRecord(uint8_t* buffer) {
  TReadResult result = rrOk;
  std::vector<uint8_t> scratch(buffer ? 0 : record_size_);
  uint8_t* record = buffer ? buffer : scratch.data();
  Call(
      REQUEST_CLONECURRECORD, [&](TRemoteMessage& m) { WritePosition(m); },
      [&](TRemoteMessage& r) {
        result = static_cast<TReadResult>(r.ReadU16());
        ReceiveCursorState(r);
        std::memset(record, 0, record_size_);
        r.ReadValue(record, record_size_);
        if (result == rrOk) AdoptClonedBlobs(record, r);
      });
  return result;
}

// A request goes out only when the kept reply is used up or the last request
// was another one; each call then takes one result, state and record from
// the kept reply.  A walk that used up a whole reply and goes on in the same
// direction takes the reply of the request sent ahead when it is still
// there, and sends the next one ahead in its turn.
TReadResult TRemoteCursor::ReadAheadRecord(uint16_t code, uint8_t* buffer) {
  if (last_code_ != code || kept_.BytesLeft() == 0) {
    const uint32_t count = ReadAhead == 0 ? 1 : ReadAhead;
    const bool walking_on = last_code_ == code && count > 1;
    const auto keep = [&](TRemoteMessage& r) { kept_.TakeUnread(r); };
    if (!(walking_on && client_.TakeAhead(&ahead_owner_, keep)))
      Call(
          code,
          [&](TRemoteMessage& m) {
            WritePosition(m);
            m.WriteU32(count);
          },
          keep);
    if (walking_on) SendReadAhead(code, count);
  }
  const auto result = static_cast<TReadResult>(kept_.ReadU16());
  ReceiveCursorState(kept_);
  if (result == rrOk && buffer) {
    std::memset(buffer, 0, record_size_);
    kept_.ReadValue(buffer, record_size_);
  } else {
    kept_.SkipValue();
    if (buffer) std::memset(buffer, 0, record_size_);
  }
  return result;
}

void TRemoteCursor::SendReadAhead(uint16_t code, uint32_t count) {
  // A record callback would run while the caller is elsewhere.
  if (HasRecordCallbackFilter()) return;
  std::vector<uint8_t> key;
  bool bof = false, eof = false;
  if (!KeptEndPosition(count, key, bof, eof)) return;
  client_.SendAhead(
      &ahead_owner_, code,
      [&](TRemoteMessage& m) {
        WritePosition(m, key, bof, eof);
        m.WriteU32(count);
      },
      Callbacks());
}

bool TRemoteCursor::KeptEndPosition(uint32_t count, std::vector<uint8_t>& key, bool& bof, bool& eof) {
  // Every entry has the size of the first: a result, a state of fixed-size
  // values and a record buffer.
  const std::size_t start = kept_.ReadPosition();
  const std::size_t left = kept_.BytesLeft();
  bool found = false;
  try {
    std::string_view at;
    kept_.ReadU16();
    PassCursorState(kept_, at, bof, eof);
    kept_.SkipValue();
    const std::size_t entry = kept_.ReadPosition() - start;
    if (left == entry * count) {
      kept_.SetReadPosition(start + left - entry);
      const auto result = static_cast<TReadResult>(kept_.ReadU16());
      PassCursorState(kept_, at, bof, eof);
      const auto* at_bytes = reinterpret_cast<const uint8_t*>(at.data());
      key.assign(at_bytes, at_bytes + at.size());
      found = result == rrOk;
    }
  } catch (const ETarnEngineError&) {
    // A damaged reply is met again, and raised, where the records are taken.
    found = false;
  }
  kept_.SetReadPosition(start);
  return found;
}

bool TRemoteCursor::HasRecordCallbackFilter() const {
  for (const auto& f : filters_)
    if (f->IsRecordCallback()) return true;
  return false;
}

// ---- Record writes -----------------------------------------------------------------

void TRemoteCursor::AppendRecord(uint8_t* buffer, const TAppendOptions& options) {
  const bool position_on_new = options.PositionOnNew;
  RequireWritable();
  Call(
      REQUEST_APPENDRECORD,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        const std::vector<uint8_t> record = ServerRecord(buffer);
        m.WriteValue(record.data(), record.size());
        m.WriteBool(position_on_new);
        WriteModifiedBlobs(m);
      },
      [&](TRemoteMessage& r) {
        if (table_->GetBlobFieldCount() > 0) BlobsPosted();
        ReceiveCursorState(r);
      });
}

void TRemoteCursor::ModifyRecord(uint8_t* buffer, const TModifyOptions& options) {
  const bool release_lock = options.ReleaseLock;
  const bool reposition = options.Reposition;
  RequireWritable();
  Call(
      REQUEST_MODIFYRECORD,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        const std::vector<uint8_t> record = ServerRecord(buffer);
        m.WriteValue(record.data(), record.size());
        m.WriteBool(release_lock);
        m.WriteBool(reposition);
        WriteModifiedBlobs(m);
      },
      [&](TRemoteMessage& r) {
        if (table_->GetBlobFieldCount() > 0) BlobsPosted();
        if (release_lock && GetLockProtocol() == TLockProtocol::Pessimistic &&
            table_->IsRecordLocked(phys_recno_))
          table_->UnlockRecord(phys_recno_);
        ReceiveCursorState(r);
      });
}

void TRemoteCursor::DeleteRecord(const uint8_t* buffer, bool reposition) {
  RequireWritable();
  Call(
      REQUEST_DELETERECORD,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        m.WriteValue(buffer, record_size_);
        m.WriteBool(reposition);
      },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
}

// The handle alone; the reply carries no state.
void TRemoteCursor::CancelRecord() {
  Call(REQUEST_CANCELRECORD, [&](TRemoteMessage& m) { m.WriteI32(server_handle_); });
  const int32_t n = phys_recno_;
  if (GetLockProtocol() == TLockProtocol::Pessimistic && n > 0 &&
      table_->IsRecordLocked(n))
    table_->UnlockRecord(n);
}

}  // namespace tarn
