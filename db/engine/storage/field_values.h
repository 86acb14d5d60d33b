// Field value routines shared by the table definitions, the cursor, the filters
// and the expression language, and the three-way comparisons with which the
// engine keeps sorted lists.
//
// Sizes: SetFieldPhysicalSize derives the bytes a field's value takes in a
// record from its type and declared size; GetDataTypeValueSize the bytes of an
// expression value buffer of a type.  EncodeFieldKey writes a value in the key
// form of its type, whose unsigned byte order is the order of the values
// (key_bytes.h): a string field is copied with its terminator and zero-filled
// to the field's size, upper-cased first under the table locale for a
// case-insensitive key (the value passed in is upper-cased too); a BCD goes
// through Currency.  Comparisons return -1, 0 or 1 (first operand smaller,
// equal, larger).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/engine/core/field_descriptor.h"

namespace tarn {

class TBuffer;

void SetFieldPhysicalSize(TFieldDescriptor& field);
void SetFieldPhysicalDecimals(TFieldDescriptor& field);
std::uint16_t GetDataTypeValueSize(std::uint8_t data_type, std::uint8_t sub_type);
std::uint16_t GetFieldKeySize(const TFieldDescriptor& field);

// value points at the field's value (after its has-value byte); dest receives
// GetFieldKeySize(field) bytes.
void EncodeFieldKey(const TFieldDescriptor& field, void* value, std::uint8_t* dest, std::int32_t locale,
                    bool case_insensitive);

// Stores a boolean in its 16-bit record form: 1 for True, 0 for False (never
// 0xFFFF).  Any non-zero stored word reads as True.
void StoreBooleanValue(void* dest, bool value);
bool ReadBooleanValue(const void* src);

// Whether text is a valid default, minimum or maximum of a field of the type.
bool IsValidFieldValueText(std::string_view text, std::uint8_t data_type);

int CompareBufferBlock(const TBuffer& buffer, std::uint32_t block);
int CompareIntegers(std::int32_t a, std::int32_t b);
// Table names, blanks trimmed at both ends, without regard to case.
int CompareTableEntryName(std::string_view entry_table_name, std::string_view name);
// Lock-file slots of two open tables; no slot (no lock entry) sorts first.
int CompareTableLockSlot(std::optional<std::int32_t> slot_a, std::optional<std::int32_t> slot_b);

}  // namespace tarn
