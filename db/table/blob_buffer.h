// TBlobBuffer: one open BLOB of a cursor: the bytes of one BLOB field of one
// record buffer, held in memory from the open until the last use is freed.
//
// It remembers where its bytes came from (the chain's first block, the
// revision of the record image, the record's physical number), how it was
// opened (mode, release pending, use count) and whether its bytes changed
// since they were loaded or stored.  The bytes are always the plain contents:
// compression happens only while a chain is written or read.  Prior keeps the
// bytes as loaded, for fields of the full-text index, whose old words a post
// must remove.  Each open BLOB is registered in the engine's handle registry
// under its cursor's session; the record buffer holds the handle negated.
#pragma once

#include <cstdint>
#include <vector>

#include "db/engine/core/field_descriptor.h"
#include "db/engine/core/handle_registry.h"

namespace tarn {

class TBlobBuffer;
template <>
struct THandleKindOf<TBlobBuffer> {
  static constexpr THandleKind Kind = THandleKind::BlobBuffer;
};

enum class TBlobMode : uint8_t { Read = 1, Write = 2, EventCopy = 3 };

class TBlobBuffer {
 public:
  TBlobBuffer(const TFieldDescriptor& field, uint16_t field_number, bool table_fields)
      : Field(field), FieldNumber(field_number), TableFields(table_fields) {}

  int32_t Length() const { return static_cast<int32_t>(Data.size()); }
  // Makes the bytes exactly n long (new bytes zero); a change of length marks
  // the BLOB modified.
  void SetSize(uint32_t n);
  void AddUse() { ++UseCount; }
  void ReleaseUse() {
    if (UseCount > 0) --UseCount;
  }
  void SavePrior() { Prior = Data; }
  uint8_t CompressionLevel() const { return Field.GetByte(TFieldDescriptor::kCompressionOffset); }

  const TFieldDescriptor Field;
  const uint16_t FieldNumber;
  const bool TableFields;
  int32_t Handle() const { return Registration.Handle().Id; }
  THandleRegistration<TBlobBuffer> Registration;
  TBlobMode Mode = TBlobMode::Read;
  bool Modified = false;
  bool ReleasePending = false;
  // Prior is kept (a field of the full-text index).
  bool KeepPrior = false;
  uint16_t UseCount = 0;
  int32_t Revision = 0;
  int32_t FirstBlock = 0;
  int32_t RecordNumber = 0;
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Prior;
};

}  // namespace tarn
