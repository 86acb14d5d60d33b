// Table streams: a self-describing byte image of the records visible through
// a cursor, and the loading of one into (or its changes onto) a table.
//
// Layout (little-endian): the MD5 digest of the engine signature (16 bytes),
// the stream version (64-bit, written as 42500), the field count (16-bit, at
// most 1024) and one entry per field (type byte, size: 16-bit, one byte in
// streams before 40200, scale byte, name as a length byte and characters),
// then the records to the end.  A record is, in modes 1 and 2, a header
// (physical record number, RecordID, the RecordHash from version 41800 on,
// status byte), then per field a has-value byte (1: a value follows) and the
// value: a BLOB's 32-bit length and bytes, any other field its size in bytes.
//
// Modes: 0 plain (load appends new records); 1 working copy (load keeps each
// record's number, RecordID and RecordHash); 2 change set (save keeps the
// records whose status is not 0, walking physical slots; load inserts the
// records numbered 0, deletes those of status 1 and modifies the others).
// Fields match by name and values convert between types.  Format errors
// raise 11312; records applied before an error stay applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

namespace tarn {

class TCursorBase;
class TCursorBlobs;

enum class TStreamMode : uint8_t { Plain = 0, WorkingCopy = 1, ChangeSet = 2 };

inline constexpr int64_t kStreamVersion = 42500;

// What a change-set load asks about a record it could not apply.
struct TStreamRecordError {
  int32_t RecordNumber = 0;
  enum class TKind : uint8_t { Insert = 0, Update = 1, Delete = 2 } Kind = TKind::Insert;
  bool Retry = false;
  const std::exception* Error = nullptr;  // what applying it raised
  const uint8_t* Record = nullptr;       // the record as built from the stream
  const uint8_t* StoredRecord = nullptr;  // the record as last read (nullptr: none)
};
// Answers: raise the error, end the load quietly, apply the record again, or
// go on with the next record.
enum class TStreamErrorAction : uint8_t { Raise = 0, Abort = 1, Retry = 2, Skip = 3 };

// A change of a change set that reached the table.
struct TStreamApplied {
  std::size_t Ordinal = 0;  // its place among the stream's records, from 0
  int32_t RecordNumber = 0;  // the table's record it wrote (0: it deleted one)
  const uint8_t* Header = nullptr;  // that record's header as written (nullptr: deleted)
};

struct TStreamOptions {
  TStreamMode Mode = TStreamMode::Plain;
  std::function<void(int percent)> OnProgress;
  // Change sets only; without one every error is raised.
  std::function<TStreamErrorAction(const TStreamRecordError&)> OnRecordError;
  // Change sets loaded into a local table only: told of each change as it
  // reaches the table (a remote table's server does not report them).
  std::function<void(const TStreamApplied&)> OnApplied;
};

std::vector<uint8_t> SaveToStream(TCursorBase& cursor, TCursorBlobs& blobs, const TStreamOptions& options);
void LoadFromStream(TCursorBase& cursor, TCursorBlobs& blobs, const uint8_t* data, std::size_t size,
                    const TStreamOptions& options);

}  // namespace tarn
