// EncodeStringFieldKey: the key form of a string field's value, read where it
// lies in the record and left as it is: the text up to its terminator (at
// most the field's size less one byte), upper-cased under the locale for a
// case-insensitive key, zero-filled to the field's size.  The same bytes
// EncodeFieldKey writes for the field, with no copy of the value first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/engine/core/field_descriptor.h"

namespace tarn {

// Returns the text's length.
std::size_t EncodeStringFieldKey(const TFieldDescriptor& field, const void* value, std::uint8_t* dest,
                                 std::int32_t locale, bool case_insensitive);

}  // namespace tarn
