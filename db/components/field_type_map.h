// The mapping between the engine's data types (type and sub type bytes of a
// field descriptor) and the dataset framework's field types.
#pragma once

#include <cstdint>

#include "platform/data/data_types.h"

namespace tarn {

// The field type of an engine type and sub type (ftUnknown for types the
// framework has no field type for).
data::TFieldType EngineTypeToFieldType(std::uint8_t type, std::uint8_t sub_type);

struct TEngineTypeBytes {
  std::uint8_t Type = 0;
  std::uint8_t SubType = 0;
};

// The engine type of a field type ({0, 0} for types the engine cannot hold).
TEngineTypeBytes FieldTypeToEngineType(data::TFieldType type);

}  // namespace tarn
