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
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <array>
#include <vector>

#include "db/engine/buffered_file.h"
#include "db/engine/field_descriptor.h"

namespace tarn {

class TDataTable;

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
};

class TDataFileBase : public TTableFile {
 public:
  using TTableFile::TTableFile;
  virtual uint16_t GetBlobFieldCount() = 0;
  virtual bool GetEncrypted() = 0;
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

  // One attempt each at the data file's byte-range locks.
  bool LockRecord(int64_t n);
  bool UnlockRecord(int64_t n);
  bool LockTable();
  bool UnlockTable();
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
};

class TBlobFileBase : public TTableFile {
 public:
  using TTableFile::TTableFile;
};

class TTableFileFactory {
 public:
  virtual ~TTableFileFactory() = default;
  virtual std::unique_ptr<TDataFileBase> CreateDataFile(TDataTable* table) = 0;
  virtual std::unique_ptr<TIndexFileBase> CreateIndexFile(TDataTable* table) = 0;
  virtual std::unique_ptr<TBlobFileBase> CreateBlobFile(TDataTable* table) = 0;
};

}  // namespace tarn
