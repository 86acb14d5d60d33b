// TMemoryFile: a file of the in-memory database, kept in the process.
//
// The content is a chain of 65,528-byte blocks that only grows (zero-filled)
// while the file lives; data already stored never moves.  Each handle has its
// own position.  The object outlives its users until it is deleted, created
// anew or the engine's file table is cleared.  Byte-range locks are the base
// class's in-process emulation.
#pragma once

#include <memory>
#include <vector>

#include "db/engine/storage/base_file.h"

namespace tarn {

inline constexpr int64_t kMemoryFileBlockSize = 65528;  // 0xFFF8

class TMemoryFile : public TBaseFile {
 public:
  using TBaseFile::TBaseFile;

  int32_t CreateNew() override;
  int32_t Read(int32_t handle, void* buffer, int32_t count) override;
  int32_t Write(int32_t handle, const void* buffer, int32_t count) override;

  int64_t Capacity() const { return capacity_; }

 private:
  void GrowTo(int64_t end);
  void CopyOut(int64_t start, void* buffer, int64_t count) const;
  void CopyIn(int64_t start, const void* buffer, int64_t count);

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  int64_t capacity_ = 0;
};

}  // namespace tarn
