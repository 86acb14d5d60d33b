// Parameter values in the engine's form: the block of parameters that the SQL
// engine and the engine's hooks exchange (types map as field_type_map.h says).
//
// A block describes each parameter by a 768-byte field descriptor (number,
// name, type, sub type, value size, value offset) and keeps all values in one
// buffer, each a has-value byte and the value.  Texts up to 512 characters
// travel inline; longer texts and every BLOB-family value travel as an 8-byte
// BLOB reference: the length and a 32-bit handle of a separate copy, which the
// block keeps registered for as long as it lives (LookupCustomFunctionBlob
// reads it).  A block holds at most 1,024 parameters and 65,535 value bytes
// (sizes and offsets are 16-bit); beyond that building is refused before
// anything is filled.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "db/components/field_type_map.h"
#include "db/engine/field_descriptor.h"
#include "db/engine/handle_registry.h"
#include "db/expr/custom_function_blobs.h"
#include "platform/data/data_types.h"

namespace tarn {

inline constexpr std::size_t kMaxEngineParams = 1024;
inline constexpr std::size_t kMaxEngineValueBytes = 65535;
// Texts longer than this travel as memo BLOBs.
inline constexpr std::size_t kMaxInlineParamText = 512;
inline constexpr std::size_t kBlobReferenceSize = 8;

class TEngineParamBlock {
 public:
  TEngineParamBlock() = default;
  TEngineParamBlock(const TEngineParamBlock&) = delete;
  TEngineParamBlock& operator=(const TEngineParamBlock&) = delete;

  std::vector<TFieldDescriptor> Descriptors;
  std::vector<uint8_t> Values;

  uint16_t Count() const { return static_cast<uint16_t>(Descriptors.size()); }
  std::size_t BlobCount() const { return blobs_.size(); }
  // Keeps a copy of bytes and answers the handle that stands for it.
  uint32_t AddBlobCopy(std::string bytes);
  void Clear();

 private:
  std::list<TCustomFunctionBlobArgument> blobs_;
  std::list<THandleRegistration<TCustomFunctionBlobArgument>> registrations_;
};

}  // namespace tarn
