// TBlock: one cached block of a BLOB file.
//
// A block of B bytes is an 18-byte header (previous block, next block, used
// bytes (uint16), revision, total size) and a data area of B - 18 bytes.  The
// buffer keeps the whole plain image, header included, so the cache's change
// journal restores a block completely.  LoadFromDisk / SaveToDisk decipher /
// encipher the image in an encrypted table.  Setters mark the block dirty only
// on a change.  ReadData and WriteData raise 10029 for a count above B - 18
// (or, for WriteData, an area running past the data area); ReadData copies at
// most the used bytes, and never more than the area holds after the offset.
#pragma once

#include <cstdint>

#include "db/engine/storage/buffer.h"

namespace tarn {

class TBlobFile;

class TBlock : public TBuffer {
 public:
  static constexpr uint32_t kHeaderSize = 18;

  explicit TBlock(TBlobFile* owner, const TBufferRoom& room = {});

  void Assign(const TBuffer& other) override;
  void Clear(int kind) override;
  void LoadFromDisk(const uint8_t* source) override;
  void SaveToDisk(uint8_t* destination) override;

  int32_t GetPriorBlock() const;
  int32_t GetNextBlock() const;
  uint16_t GetUsedBytes() const;
  int32_t GetRevision() const;
  int32_t GetBlobSize() const;
  void SetPriorBlock(int32_t n);
  void SetNextBlock(int32_t n);
  void SetUsedBytes(uint16_t n);
  void SetRevision(int32_t n);
  void SetBlobSize(int32_t n);

  uint32_t DataCapacity() const;
  uint8_t* DataArea() { return DataPtr() + kHeaderSize; }
  uint16_t ReadData(uint32_t offset, uint32_t count, void* destination);
  uint32_t WriteData(uint32_t offset, uint32_t count, const void* source);

 private:
  void Set32(uint32_t at, int32_t v);
  [[noreturn]] void RaiseInvalidLength();

  // The owning BLOB file (the buffer's owner).
  TBlobFile* File() const;
};

}  // namespace tarn
