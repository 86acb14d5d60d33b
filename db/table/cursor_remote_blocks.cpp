// TRemoteCursor: record blocks, many records in one round trip.  The server
// sizes each returned block by the records it actually read; a block that is
// larger than asked for, or whose bytes disagree with its count, is refused
// before anything is copied.
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/remote/remote_client.h"
#include "db/table/cursor_remote.h"

namespace tarn {

namespace {

// Copies a value of exactly count entries of size bytes each.
void ReadEntries(TRemoteMessage& r, std::vector<uint8_t>& into, int32_t count, std::size_t size) {
  const std::string_view bytes = r.ReadView(static_cast<std::size_t>(count) * size);
  if (bytes.size() != static_cast<std::size_t>(count) * size) GetEngine().RaiseError(TARN_UNCOMPRESS);
  // Copied as bytes: an assign from the view's chars went a byte at a time.
  const auto* from = reinterpret_cast<const uint8_t*>(bytes.data());
  into.assign(from, from + bytes.size());
}

}  // namespace

void TRemoteCursor::StartBlock(TRecordBlock& block) const {
  block.RecordSize = record_size_;
  block.BookmarkSize = GetKeySize();
  block.Records.clear();
  block.Bookmarks.clear();
}

uint16_t TRemoteCursor::ReadBlock(uint16_t code, const std::function<void(TRemoteMessage&)>& write,
                                  TRecordBlock& block) {
  StartBlock(block);
  uint16_t result = 0;
  Call(code, write, [&](TRemoteMessage& r) {
    result = r.ReadU16();
    ReceiveCursorState(r);
    const int32_t count = r.ReadI32();
    if (count < 0) GetEngine().RaiseError(TARN_UNCOMPRESS);
    ReadEntries(r, block.Records, count, block.RecordSize);
    ReadEntries(r, block.Bookmarks, count, block.BookmarkSize);
  });
  return result;
}

// The blocks read from a place of the cursor's own: the handle and the count.
uint16_t TRemoteCursor::ReadCountedBlock(uint16_t code, int32_t count, TRecordBlock& block) {
  return ReadBlock(
      code,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteI32(count);
      },
      block);
}

uint16_t TRemoteCursor::ReadFirstRecordBlock(int32_t count, TRecordBlock& block) {
  return ReadCountedBlock(REQUEST_READFIRSTRECORDBLOCK, count, block);
}

uint16_t TRemoteCursor::ReadNextRecordBlock(int32_t count, TRecordBlock& block) {
  return ReadCountedBlock(REQUEST_READNEXTRECORDBLOCK, count, block);
}

uint16_t TRemoteCursor::ReadPriorRecordBlock(int32_t count, TRecordBlock& block) {
  return ReadCountedBlock(REQUEST_READPRIORRECORDBLOCK, count, block);
}

uint16_t TRemoteCursor::ReadLastRecordBlock(int32_t count, TRecordBlock& block) {
  return ReadCountedBlock(REQUEST_READLASTRECORDBLOCK, count, block);
}

uint16_t TRemoteCursor::ReadAbsoluteRecordBlock(int32_t record_no, int32_t count,
                                                TRecordBlock& block) {
  return ReadBlock(
      REQUEST_READABSOLUTERECORDBLOCK,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteI32(record_no);
        m.WriteI32(count);
      },
      block);
}

// Offset, bookmark, return flag, count: the order both sides keep.
uint16_t TRemoteCursor::ReadBookmarkRecordBlock(int32_t offset, const uint8_t* bookmark,
                                                bool return_to_bookmark, int32_t count,
                                                TRecordBlock& block) {
  return ReadBlock(
      REQUEST_READBOOKMARKRECORDBLOCK,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteI32(offset);
        m.WriteValue(bookmark, GetKeySize());
        m.WriteBool(return_to_bookmark);
        m.WriteI32(count);
      },
      block);
}

void TRemoteCursor::RefreshRecordBlock(TRecordBlock& block) {
  const int32_t count = block.Count();
  Call(
      REQUEST_REFRESHRECORDBLOCK,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteI32(count);
        m.WriteValue(block.Records.data(), block.Records.size());
        m.WriteValue(block.Bookmarks.data(), block.Bookmarks.size());
      },
      [&](TRemoteMessage& r) {
        ReceiveCursorState(r);
        ReadEntries(r, block.Records, count, block.RecordSize);
        ReadEntries(r, block.Bookmarks, count, block.BookmarkSize);
      });
}

// One wire value per field: a plain field its has-value byte and value, a
// BLOB field a 9-byte entry (has-value, length, a slot that means nothing
// here) followed by the data as a value of its own.
int32_t TRemoteCursor::WriteFieldValues(TRemoteMessage& m,
                                        const std::vector<TBlockFieldValue>& values) const {
  const int count = GetFieldCount();
  if (static_cast<int>(values.size()) != count) RaiseError(TARN_OUTOFRANGE);
  for (int i = 1; i <= count; ++i) {
    const TFieldDescriptor& d = GetFieldDef(i);
    const TBlockFieldValue& v = values[static_cast<std::size_t>(i - 1)];
    if (d.DataType() == TEngineDataType::Blob) {
      uint8_t entry[9] = {};
      entry[0] = v.Null ? 0 : 1;
      const auto length = static_cast<uint32_t>(v.Null ? 0 : v.Bytes.size());
      std::memcpy(entry + 1, &length, 4);
      m.WriteValue(entry, sizeof entry);
      m.WriteValue(v.Bytes.data(), length);
      continue;
    }
    std::vector<uint8_t> field(std::size_t{1} + d.PhysicalSize(), 0);
    if (!v.Null) {
      field[0] = 1;
      std::memcpy(field.data() + 1, v.Bytes.data(), std::min(v.Bytes.size(), field.size() - 1));
    }
    m.WriteValue(field.data(), field.size());
  }
  return count;
}

int32_t TRemoteCursor::AddRecordBlock(uint8_t* record, uint8_t* bookmark,
                                      const std::vector<TBlockFieldValue>& values) {
  return ChangeRecordBlock(REQUEST_ADDRECORDBLOCK, record, bookmark, values);
}

int32_t TRemoteCursor::UpdateRecordBlock(uint8_t* record, uint8_t* bookmark,
                                         const std::vector<TBlockFieldValue>& values) {
  return ChangeRecordBlock(REQUEST_UPDATERECORDBLOCK, record, bookmark, values);
}

int32_t TRemoteCursor::ChangeRecordBlock(TRemoteRequestCode code, uint8_t* record, uint8_t* bookmark,
                                         const std::vector<TBlockFieldValue>& values) {
  int32_t done = 0;
  Call(
      code,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteValue(record, record_size_);
        m.WriteValue(bookmark, GetKeySize());
        WriteFieldValues(m, values);
      },
      [&](TRemoteMessage& r) {
        ReceiveCursorState(r);
        done = r.ReadI32();
        r.ReadExact(record, record_size_);
        r.ReadExact(bookmark, GetKeySize());
      });
  return done;
}

int32_t TRemoteCursor::DeleteRecordBlock(TRecordBlock& block) {
  const int32_t count = block.Count();
  int32_t deleted = 0;
  Call(
      REQUEST_DELETERECORDBLOCK,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteI32(count);
        m.WriteValue(block.Records.data(), block.Records.size());
        m.WriteValue(block.Bookmarks.data(), block.Bookmarks.size());
      },
      [&](TRemoteMessage& r) {
        ReceiveCursorState(r);
        deleted = r.ReadI32();
        if (deleted < 0 || deleted > count) GetEngine().RaiseError(TARN_UNCOMPRESS);
        ReadEntries(r, block.Records, count, block.RecordSize);
      });
  return deleted;
}

}  // namespace tarn
