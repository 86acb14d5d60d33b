// TRecordBlock: records with their bookmarks, moved many at a time between
// a remote cursor and the server (the record-block operations of a cursor).
// Entry i of Records and of Bookmarks belong to the same record.  After an
// operation that reports per entry, the record header of each entry carries
// its outcome: byte 0 the status (0 done, 1 gone, 2 failed), bytes 1 to 4
// the engine error code of a failure.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tarn {

// One record of a record block with its bookmark; Status and Error are the
// per-entry outcome (status 0 done, 1 gone, 2 failed with the error code).
struct TRecordBlock {
  uint16_t RecordSize = 0;
  uint16_t BookmarkSize = 0;
  std::vector<uint8_t> Records;    // count x record size
  std::vector<uint8_t> Bookmarks;  // count x bookmark size
  int32_t Count() const {
    return RecordSize ? static_cast<int32_t>(Records.size() / RecordSize) : 0;
  }
  uint8_t* Record(int32_t i) { return Records.data() + static_cast<std::size_t>(i) * RecordSize; }
  uint8_t* Bookmark(int32_t i) {
    return Bookmarks.data() + static_cast<std::size_t>(i) * BookmarkSize;
  }
  uint8_t Status(int32_t i) const { return Records[static_cast<std::size_t>(i) * RecordSize]; }
  int32_t Error(int32_t i) const {
    int32_t code = 0;
    std::memcpy(&code, &Records[static_cast<std::size_t>(i) * RecordSize + 1], 4);
    return code;
  }
};

// A BLOB value of a record sent by ADDRECORDBLOCK/UPDATERECORDBLOCK.
struct TBlockFieldValue {
  bool Null = true;
  std::vector<uint8_t> Bytes;  // the field's value, or a BLOB's data
};

}  // namespace tarn
