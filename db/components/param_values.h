// Parameter values in the engine's form: the block of parameters that the SQL
// engine and the engine's hooks exchange (types map as field_type_map.h says).
//
// A block (TStatementParams, the SQL engine's form) describes each parameter
// by a 768-byte field descriptor (number, name, type, sub type, value size,
// value offset) and keeps all values in one buffer, each a has-value byte and
// the value.  Texts up to 512 characters travel inline; longer texts and every
// BLOB-family value travel as an 8-byte BLOB reference: the length and a
// 32-bit handle of a separate copy.  In a statement block the handle indexes
// the block's BLOB list; in a custom-function call it is a handle of the
// engine's registry (LookupCustomFunctionBlob).  A block holds at most 1,024
// parameters and 65,535 value bytes (sizes and offsets are 16-bit); beyond
// that building is refused before anything is filled.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "db/components/field_type_map.h"
#include "db/engine/core/field_descriptor.h"
#include "db/sql/sql_statement.h"
#include "platform/data/data_types.h"

namespace tarn {

inline constexpr std::size_t kMaxEngineParams = 1024;
inline constexpr std::size_t kMaxEngineValueBytes = 65535;
// Texts longer than this travel as memo BLOBs.
inline constexpr std::size_t kMaxInlineParamText = 512;
inline constexpr std::size_t kBlobReferenceSize = 8;

// Finds the bytes of a BLOB reference's 32-bit handle; false when there are none.
using TParamBlobLookup = std::function<bool(uint32_t handle, std::string_view& content)>;

}  // namespace tarn
