// TEngineSettings: the engine-wide settings with their defaults, written once.
//
// The core engine (TDataEngine::Settings) reads them; the engine component keeps
// the same value (as the base of its own settings, which add the component's
// engine type, signature, lock file name and server settings) and pushes each
// setting to the core engine as it is set or at activation.  They change only
// while the engine is inactive, so readers take no lock.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// Which of the twelve table file extensions a setting names.
enum class TTableExtension : uint8_t {
  Data, Index, Blob,
  DataBackup, IndexBackup, BlobBackup,
  DataUpgrade, IndexUpgrade, BlobUpgrade,
  DataTemp, IndexTemp, BlobTemp,
};

inline constexpr TTableExtension kAllTableExtensions[] = {
    TTableExtension::Data,        TTableExtension::Index,        TTableExtension::Blob,
    TTableExtension::DataBackup,  TTableExtension::IndexBackup,  TTableExtension::BlobBackup,
    TTableExtension::DataUpgrade, TTableExtension::IndexUpgrade, TTableExtension::BlobUpgrade,
    TTableExtension::DataTemp,    TTableExtension::IndexTemp,    TTableExtension::BlobTemp,
};

struct TEngineSettings {
  bool LargeFileSupport = false;
  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";
  bool CreateTempTablesInDatabase = false;
  int32_t MaxTableDataBufferSize = 32768;
  int32_t MaxTableDataBufferCount = 8192;
  int32_t MaxTableIndexBufferSize = 65536;
  int32_t MaxTableIndexBufferCount = 8192;
  int32_t MaxTableBlobBufferSize = 32768;
  int32_t MaxTableBlobBufferCount = 8192;
  // Changed blocks a table file keeps in memory during a transaction, as a
  // multiple of its cache size; the rest are spilled (0: no bound).
  int32_t MaxTransactionBufferFactor = 4;
  // The least that bound is, in bytes, however small the cache: a few
  // megabytes keep a load's working blocks (the index pages it inserts into)
  // in memory instead of sending them back and forth to the spill file.
  int64_t MinTransactionBufferSize = 8 * 1024 * 1024;
  // The bytes of rows a canned result gathers to sort before they go to its
  // table (the rows with their keys); more rows are sorted in runs of that
  // size, written to a scratch file and merged.
  int64_t MaxResultSortBatchSize = 64 * 1024 * 1024;
  uint8_t TableFilterIndexThreshhold = 1;
  uint16_t TableReadLockWaitTime = 3;
  uint16_t TableReadLockRetryCount = 0x8000;
  uint16_t TableWriteLockWaitTime = 3;
  uint16_t TableWriteLockRetryCount = 0x8000;
  uint16_t TableTransLockWaitTime = 3;
  uint16_t TableTransLockRetryCount = 0x8000;
  uint16_t TableMaxReadLockCount = 100;
  // The largest string or BLOB value, in bytes, that an expression of a filter
  // or an SQL statement may build; a larger one fails before it is built.
  int64_t MaxValueSize = 64 * 1024 * 1024;

  std::string& Extension(TTableExtension which);
  const std::string& Extension(TTableExtension which) const {
    return const_cast<TEngineSettings*>(this)->Extension(which);
  }
};

}  // namespace tarn
