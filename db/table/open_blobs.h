// TOpenBlobs: the open BLOBs of one cursor and the cursor's BLOB operations.
//
// A BLOB field is read and changed through an open BLOB (TBlobBuffer) that
// holds its bytes in memory; while it is open the record buffer's field holds
// its negated handle.  At most 128 are open per cursor (the 129th raises
// 9494).  A handle is a positive 31-bit number unique among the process's
// live open BLOBs: its id in the engine's handle registry, registered under
// the cursor's session; a reference that is not one of this cursor's handles raises 10030 on read,
// write, truncate, size and free, and 9998 on open.  Offsets, counts and
// lengths below 0 or reaching past 2^31 - 1 raise 10029.  Writes and
// truncations of a BLOB not opened for writing are ignored.
//
// Opening loads the chain (TBlobChainStore); a chain rewritten since the
// record image was read makes the open re-read the stored record: the same
// record gets its current reference and revision and a second load (8963 when
// still stale), a deleted or replaced one raises 8708.
//
// Posting a record calls, in order: StampBlobRevisions on the stored image,
// WriteBlobs (stores or frees every changed chain; BLOBs of two records in one
// pass raise 8963), RestoreBlobRefs on the stored image (so no handle reaches
// the file) and FreeAllBlobs(false).  The cursor brackets the post with the
// table's record-write journal, which undoes a store that fails half-way.
// A cursor of a remote session has the remote form of these operations
// (TRemoteCursor::NewOpenBlobs): an open brings the server's bytes, reads and
// writes work on that copy, and the changed copies travel with the record's
// next post; the posting steps have nothing to do there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/table/blob_buffer.h"

namespace tarn {

class TBlobFile;
class TCacheCursor;

// What the open BLOBs need of their cursor.
class TBlobCursorHost {
 public:
  virtual ~TBlobCursorHost() = default;
  // A BLOB field of the table's (table_fields) or the cursor's field list;
  // nullptr when the number names no BLOB field.
  virtual const TFieldDescriptor* GetBlobFieldDef(uint16_t field_number, bool table_fields) = 0;
  virtual std::vector<uint16_t> GetBlobFieldNumbers(bool table_fields) = 0;
  virtual bool IsTextIndexField(uint16_t field_number, bool table_fields) = 0;
  // The change check and read lock around an open (the end also on error).
  virtual void BeginTableRead() = 0;
  virtual void ReadUnlockTable() = 0;
  // The stored image of a physical record; false when there is none.
  virtual bool ReadStoredRecord(int32_t record_number, std::vector<uint8_t>& image) = 0;
  virtual int32_t NextBlobRevision() = 0;
  virtual TBlobFile& GetBlobFile() = 0;
  virtual TCacheCursor* GetCacheCursor() = 0;
  virtual std::string GetTableName() = 0;
  virtual std::string GetDatabaseName() = 0;
};

class TOpenBlobs {
 public:
  static constexpr std::size_t kMaxOpenBlobs = 128;

  // Handles are registered in registry under session.
  TOpenBlobs(TBlobCursorHost& host, const TDataSession* session, THandleRegistry& registry);
  virtual ~TOpenBlobs();
  TOpenBlobs(const TOpenBlobs&) = delete;
  TOpenBlobs& operator=(const TOpenBlobs&) = delete;

  // ---- One BLOB field of a record buffer ------------------------------------------
  // Returns the open BLOB's length.
  virtual int32_t OpenBlob(uint16_t field, uint8_t* record, TBlobMode mode, bool table_fields,
                           bool release_pending);
  virtual void FreeBlob(uint16_t field, uint8_t* record, bool table_fields);
  // Returns the count copied.
  virtual uint32_t GetBlob(uint16_t field, const uint8_t* record, int64_t offset, void* destination,
                           int64_t count, bool table_fields);
  virtual void PutBlob(uint16_t field, uint8_t* record, int64_t offset, const void* source, int64_t count,
                       bool table_fields);
  virtual void TruncateBlob(uint16_t field, uint8_t* record, int64_t length, bool table_fields);
  virtual int32_t GetBlobSize(uint16_t field, const uint8_t* record, bool table_fields);
  TBlobBuffer& FindOpenBlob(int32_t reference);
  // The list position, -1 when the BLOB is not this cursor's.
  int IndexOfOpenBlob(const TBlobBuffer* blob) const;

  // ---- All BLOB fields of a record (open_blob_records.cpp) -------------------------------
  void EmptyRecordBlobs(uint8_t* record);
  void RestoreBlobRefs(uint8_t* record, bool table_fields);
  virtual void FreeRecordBlobs(uint8_t* record);
  void ReleaseRecordBlobs(uint8_t* record, bool table_fields);
  virtual void OpenAllBlobs(uint8_t* record, bool table_fields);
  virtual void FreeAllBlobs(bool all);

  // ---- Posting (open_blob_records.cpp) ------------------------------------------------------
  void StampBlobRevisions(uint8_t* record, bool table_fields);
  // True when a BLOB was written.
  bool WriteBlobs();

  std::size_t Count() const { return blobs_.size(); }
  const std::vector<std::unique_ptr<TBlobBuffer>>& Blobs() const { return blobs_; }

 protected:
  // An offset or length from a caller, as a byte position.
  uint32_t CheckedPosition(int64_t offset, int64_t count);

 private:
  const TFieldDescriptor& FieldDef(uint16_t field, bool table_fields);
  TBlobBuffer* Mine(int32_t reference) const;
  // Loads the chain, re-reading the record once when it went stale.
  void Load(TBlobBuffer& blob, const TFieldDescriptor& field, uint8_t* record);
  void Remove(std::size_t position);
  [[noreturn]] void Raise(uint16_t code);

  TBlobCursorHost& host_;
  const TDataSession* session_;
  THandleRegistry& registry_;
  std::vector<std::unique_ptr<TBlobBuffer>> blobs_;
};

}  // namespace tarn
