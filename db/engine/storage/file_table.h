// TFileTable: the engine's shared tables of open files (PhysicalFiles and
// MemoryFiles).
//
// Every file the engine touches is reached through these operations, which keep
// one TBaseFile per file name (compared trimmed and without regard to case) and
// hand out handles on it.  Each operation takes the in-memory flag to choose the
// table and runs under that table's lock.  Results are a handle (positive), 0, or
// minus an engine error code: -11010 when the file is not there, -11013 when
// sharing forbids the operation, else minus the mapped operating-system error.
// Nothing here raises; the callers (TEngineFile) raise the absolute value.
// The engine object owns one TFileTable (attached on first use through
// EngineFiles) and uses its physical-files and memory-files critical sections;
// deactivation clears both tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/engine/storage/base_file.h"
#include "db/engine/core/data_engine.h"
#include "platform/os/critical_section.h"

namespace tarn {

struct TFileOpenResult {
  int32_t Handle = 0;        // handle, or minus an engine error code
  TBaseFile* File = nullptr; // the shared object (nullptr on failure)
  bool ReadOnly = false;
  bool ReadOnlyOnDisk = false;
};

class TFileTable : public TEngineFileTables {
 public:
  // The two sections guard PhysicalFiles and MemoryFiles.
  TFileTable(os::TCriticalSection& physical_lock, os::TCriticalSection& memory_lock)
      : physical_lock_(physical_lock), memory_lock_(memory_lock) {}
  ~TFileTable() override { Clear(); }
  TFileTable(const TFileTable&) = delete;
  TFileTable& operator=(const TFileTable&) = delete;

  TFileOpenResult CreateFile(const std::string& name, bool in_memory, bool hidden,
                             bool temporary);
  TFileOpenResult OpenFile(const std::string& name, bool in_memory, bool hidden,
                           bool temporary, bool exclusive, bool read_only);
  int32_t CloseFile(TBaseFile* file, bool in_memory, int32_t handle);
  int32_t RenameFile(const std::string& old_name, bool in_memory, const std::string& new_name);
  int32_t DeleteFile(const std::string& name, bool in_memory);
  bool FileExists(const std::string& name, bool in_memory);
  // Names of the files matching a path with wildcards ("*" any run), without
  // directory; without with_extension each loses its extension.
  void ListFiles(bool in_memory, const std::string& pattern, std::vector<std::string>& list,
                 bool with_extension);
  // directory + five thread-id digits + n + extension, the first that does not exist.
  std::string MakeTempFileName(const std::string& directory, const std::string& extension,
                               bool in_memory);

  // Binary search; the caller holds the table's lock.  index is the position
  // found or the insertion point.
  bool FindFileEntry(const std::string& name, bool in_memory, std::size_t& index);

  // Frees every object of both tables (engine deactivation).
  void Clear();
  void ClearPhysicalFiles() override;
  void ClearMemoryFiles() override;

  // Number of entries (tests and diagnostics).
  std::size_t EntryCount(bool in_memory);
  // Runs f on the table's entry of that name under its lock (nullptr when absent).
  template <typename F>
  void WithEntry(const std::string& name, bool in_memory, F f) {
    os::TCriticalSectionGuard guard(LockOf(in_memory));
    std::size_t index;
    f(FindFileEntry(name, in_memory, index) ? TableOf(in_memory)[index].get() : nullptr);
  }

 private:
  using Table = std::vector<std::unique_ptr<TBaseFile>>;
  Table& TableOf(bool in_memory) { return in_memory ? memory_files_ : physical_files_; }
  os::TCriticalSection& LockOf(bool in_memory) {
    return in_memory ? memory_lock_ : physical_lock_;
  }
  std::unique_ptr<TBaseFile> NewFile(const std::string& name, bool in_memory);

  os::TCriticalSection& physical_lock_;
  os::TCriticalSection& memory_lock_;
  Table physical_files_;
  Table memory_files_;
};

// The engine's file table, attached to GetEngine() on first use.
TFileTable& EngineFiles();

}  // namespace tarn
