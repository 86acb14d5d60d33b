// What the shared open table (TDataTable) needs of a table's three files.
//
// The data, index and BLOB files (".dat", ".idx", ".blb") are buffered files
// whose formats belong to the table layer; these abstract classes name the
// operations the engine core calls on them, and TTableFileFactory makes them
// for a table.  Open of a table file opens through the shared file table, reads
// and checks its header and calls InitCache; a missing file raises 11010, a file
// shorter than its header 9217.  Every header write raises the file's change
// counter; the data header's counter is the table's change counter.
//
// The data file's record, whole-table and semaphore locks are single attempts
// at byte ranges of the data file (directory_locks.h gives the offsets) and are
// implemented here for every data file class.
//
// A table of a remote session opens no file: ReadRemoteHeader loads each
// file's header (and its definitions) from the server's reply, and the data
// file's ReadRemoteCounters refreshes the changing data-header values that
// every cursor reply carries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <array>
#include <span>
#include <vector>

#include "db/engine/storage/buffered_file.h"
#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/index_descriptor.h"

namespace tarn {

class TDataTable;
class TRemoteMessage;

// The definition of a new table: the arguments of TDataTable::CreateFiles.
struct TTableDefinition {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  // Index descriptors, 768 bytes each: slot 0 primary, 1..SecondaryIndexCount
  // secondary, slot 31 the full-text index.
  std::vector<std::array<uint8_t, 768>> IndexDefs;
  int32_t SecondaryIndexCount = 0;
  std::vector<TFieldDescriptor> FieldDefs;
  int32_t LastAutoInc = 0;  // -1 is stored as 0
  int32_t BlobBlockSize = 0;
  int32_t IndexPageSize = 0;
  std::string Description;
  std::string Password;
  bool Encrypted = false;
};

// Common to the three files.
class TTableFile : public TBufferedFile {
 public:
  using TBufferedFile::TBufferedFile;
  // Checks what the open loaded; raises on a defect.
  virtual void CheckStructure() = 0;
  virtual bool VerifyHeader(TCacheCursor* cursor, bool repair) = 0;
  // Cuts the file back to its header and resets the header counters.
  virtual void ResetToEmpty() = 0;
  // Copies the 512-byte header image into image.
  virtual void GetHeader(uint8_t* image) const = 0;
  // Writes besides dirty blocks that a flush would make now: the header when it
  // changed, the definition area when it changed.
  virtual uint32_t PendingWrites() const = 0;
  // The leading bytes of the file a flush now writes besides blocks, when it
  // writes the header at all: the header, and the definition area after it
  // when the definitions changed.  By default the whole header area.
  virtual int64_t PendingHeaderBytes() { return GetHeaderSize(); }
  // Remote table: the header (and definitions) from the server's reply, which
  // comes from a server of version server_version.
  // A file class without a remote form refuses (TARN_HEADERCORRUPT).
  virtual void ReadRemoteHeader(TRemoteMessage& reply, uint64_t server_version);
};

class TDataFileBase : public TTableFile {
 public:
  using TTableFile::TTableFile;
  virtual uint16_t GetBlobFieldCount() = 0;
  virtual bool GetEncrypted() = 0;
  // Remote table: the physical record count, the last autoinc value, the
  // last update time and the record count, in this order.
  virtual void ReadRemoteCounters(TRemoteMessage& reply);
  // The 16-byte password check value of the data header.
  virtual void GetPasswordCheck(uint8_t* check_value) = 0;
  // Writes changed field definitions after the header; true when written.
  virtual bool WriteFieldDefs() = 0;
  // A new file: the table settings (with the 16-byte password check value) into
  // the header image and the field definitions installed (their checks raise).
  virtual void InitNewFile(const TTableDefinition& definition, const uint8_t* check_value) = 0;

  // Counters of the data header image; each change marks the header to be
  // written.  Next* raise a counter and answer it (2,147,483,647 wraps to 1);
  // GetFreeRecord answers the head of the deleted-record list, or the next
  // physical record when the list is empty.
  virtual int32_t GetRecordCount() const = 0;
  virtual void SetRecordCount(int32_t n) = 0;
  virtual void IncRecordCount() = 0;
  virtual void DecRecordCount() = 0;
  virtual int32_t GetLastRecordID() const = 0;
  virtual void SetLastRecordID(int32_t n) = 0;
  virtual int32_t NextRecordID() = 0;
  virtual int32_t GetLastAutoInc() const = 0;
  virtual void SetLastAutoInc(int32_t n) = 0;
  virtual int32_t NextBlobRevision() = 0;
  virtual int32_t GetFreeRecord() = 0;
  virtual void SetFreeRecord(int32_t n) = 0;

  // Table settings of the data header image.  SetTableProperties stores them
  // (a null check value stores 16 zeros) and marks the header to be written.
  virtual uint16_t GetFieldCount() const = 0;
  virtual uint16_t GetRecordSize() const = 0;
  virtual int32_t GetBlobBlockSize() const = 0;
  virtual int32_t GetIndexPageSize() const = 0;
  virtual int32_t GetLocaleID() const = 0;
  virtual uint16_t GetUserMajorVersion() const = 0;
  virtual uint16_t GetUserMinorVersion() const = 0;
  virtual std::string GetDescription() const = 0;
  virtual double GetLastUpdated() const = 0;
  virtual void SetTableProperties(int32_t locale, uint16_t user_major, int32_t last_autoinc,
                                  int32_t blob_block_size, int32_t index_page_size,
                                  std::string_view description, const uint8_t* check_value,
                                  bool encrypted, uint16_t user_minor) = 0;

  // Field definitions: by 1-based position, by field number or by name
  // (ignoring case); -1 and -2 stand for RecordID and RecordHash.  Unknown ones
  // answer nullptr (FindFieldNo 0).  UpdateFieldDef copies number, name, sub
  // type, description, required flag and the value texts into the definition
  // at a position and marks the definitions to be written.
  virtual TFieldDescriptor* GetFieldDefAt(int position) = 0;
  virtual TFieldDescriptor* FindFieldDefByNumber(int number) = 0;
  virtual TFieldDescriptor* FindFieldDef(std::string_view name) = 0;
  virtual int FindFieldNo(std::string_view name) = 0;
  virtual void UpdateFieldDef(int position, const TFieldDescriptor& source) = 0;

  // One attempt each at the data file's byte-range locks.
  bool LockRecord(int64_t n);
  bool UnlockRecord(int64_t n);
  // Records first .. first + count - 1, all locked through this file, with
  // one call (their lock bytes are neighbours).
  bool UnlockRecords(int64_t first, int64_t count);
  bool LockTable();
  bool UnlockTable();
  // The whole-table lock taken over own_record_locks record locks that this
  // file holds (refused when any other user holds a record or the table), and
  // its release together with every record lock beneath it except those of
  // keep (ascending record numbers), which stay held.  A remote or in-memory
  // table's file refuses.
  bool LockTableOverRecords(std::size_t own_record_locks);
  bool UnlockTableKeeping(std::span<const int32_t> keep);
  bool LockSemaphore(int64_t n);
  bool UnlockSemaphore(int64_t n);
};

class TIndexFileBase : public TTableFile {
 public:
  using TTableFile::TTableFile;
  virtual void ReadIndexDefs() = 0;
  // Writes the index definition area when forced or changed; true when written.
  virtual bool WriteIndexDefs(bool force) = 0;
  // A fresh file: empty header and the index definitions of the data header.
  virtual void InitEmptyIndex() = 0;
  // A new file: the primary, secondary and full-text index definitions
  // installed with their checks.
  virtual void InitNewFile(const TTableDefinition& definition) = 0;

  // Index header values; setters mark the header to be written when the value
  // changes.  Index n is a slot 0..31 (0 primary, 31 full-text): its root page
  // and the first page of its parameter chain (0 when none; other slots answer
  // 0 and are not stored).  GetFreePage answers the free-page list head, or
  // the next page number when the list is empty.  The secondary index count
  // is kept within 0..30.
  virtual int GetIndexCount() const = 0;
  virtual void SetIndexCount(int n) = 0;
  virtual bool HasDefaultPrimaryIndex() const = 0;
  virtual bool IndexExists(std::string_view name) const = 0;
  virtual int32_t GetRootPage(int n) const = 0;
  virtual void SetRootPage(int n, int32_t page) = 0;
  virtual int32_t GetDataRootPage(int n) const = 0;
  virtual void SetDataRootPage(int n, int32_t page) = 0;
  virtual int32_t GetFreePage() const = 0;
  virtual void SetFreePage(int32_t n) = 0;

  // Index definitions, slot n 0..31 (other slots change nothing; GetIndexDef
  // clamps).  The setters check as the definition rules require, raise before
  // anything changes, and mark the definition area to be written.
  // DeleteIndexDef with remove shifts the secondary slots above n down;
  // without it only the index's pages go.
  virtual const TIndexDescriptor& GetIndexDef(int n) const = 0;
  virtual void SetIndexDef(int n, const TIndexDescriptor& source) = 0;
  virtual void UpdateIndexDef(int n, const TIndexDescriptor& source) = 0;
  virtual void AddPrimaryIndexDef(const TIndexDescriptor& source) = 0;
  virtual void AddSecondaryIndexDef(const TIndexDescriptor& source) = 0;
  virtual void DeleteIndexDef(int n, bool remove) = 0;
};

class TBlobFileBase : public TTableFile {
 public:
  using TTableFile::TTableFile;
  // The free-block list head, or the next block number when the list is
  // empty; setting it marks the header to be written when it changes.
  virtual int32_t GetFreeBlock() const = 0;
  virtual void SetFreeBlock(int32_t n) = 0;
};

class TTableFileFactory {
 public:
  virtual ~TTableFileFactory() = default;
  virtual std::unique_ptr<TDataFileBase> CreateDataFile(TDataTable* table) = 0;
  virtual std::unique_ptr<TIndexFileBase> CreateIndexFile(TDataTable* table) = 0;
  virtual std::unique_ptr<TBlobFileBase> CreateBlobFile(TDataTable* table) = 0;
};

}  // namespace tarn
