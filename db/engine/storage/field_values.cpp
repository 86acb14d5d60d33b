/*
 * Turns field types and declared sizes into byte counts, writes values in key form, checks the
 * text of defaults and limits, and answers comparisons as -1, 0 or 1. The link between the sizing
 * and the key routines is the physical size, which SetFieldPhysicalSize puts into the descriptor
 * and which GetFieldKeySize and EncodeFieldKey rely on. A descriptor's type, subtype and size must
 * therefore be set before SetFieldPhysicalSize runs, and that must happen before a key is sized or
 * encoded.
 */
#include "db/engine/storage/field_values.h"

#include <cstring>

#include "db/engine/storage/buffer.h"
#include "db/engine/text/key_bytes.h"
#include "db/engine/text/locale_text.h"
#include "db/engine/text/string_field_key.h"
#include "db/engine/text/typed_values.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {
namespace {

namespace T = TEngineDataType;

// Copies the value out byte by byte, because a value that follows its has-value byte in a record
// need not be aligned for V. V must be trivially copyable.
template <typename V>
V Load(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Strips control characters as well as spaces. The cast to unsigned char matters where char is
// signed: without it bytes from 0x80 up would compare as negative and be trimmed like blanks.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

void SetFieldPhysicalSize(TFieldDescriptor& field) {
  const std::uint16_t size = field.Size();
  std::uint16_t physical;
  switch (field.DataType()) {
    case T::String:
      // One terminator byte is added even for wide text: a declared size of 20 gives 21 bytes, or
      // 2 * 20 + 1 = 41 for the wide subtype.
      physical = static_cast<std::uint16_t>(field.SubType() == T::SubTypeWideChar ? 2 * size + 1 : size + 1);
      break;
    case T::Date: case T::Integer: case T::Time:
      physical = 4;
      break;
    case T::Blob: case T::Float: case T::TimeStamp: case T::LargeInt:
      physical = 8;
      break;
    case T::Boolean: case T::SmallInt: case T::Word:
      physical = 2;
      break;
    case T::Bcd:
      physical = 34;
      break;
    default:  // BYTES, VARBYTES and any other type: the declared size
      physical = size;
      break;
  }
  field.SetPhysicalSize(physical);
}

void SetFieldPhysicalDecimals(TFieldDescriptor& field) { field.SetPhysicalDecimals(field.Decimals()); }

std::uint16_t GetDataTypeValueSize(std::uint8_t data_type, std::uint8_t sub_type) {
  switch (data_type) {
    case T::String:
      if (sub_type == T::SubTypeWideChar) return 256;
      if (sub_type == T::SubTypeGuid) return 39;
      return 513;
    case T::Blob: case T::Bytes: case T::VarBytes:
      return 513;
    case T::Date: case T::Integer: case T::Time:
      return 4;
    case T::Boolean: case T::SmallInt: case T::Word:
      return 2;
    case T::Float: case T::TimeStamp: case T::LargeInt:
      return 8;
    case T::Bcd:
      return 34;
    default:
      return 0;
  }
}

std::uint16_t GetFieldKeySize(const TFieldDescriptor& field) {
  // A BCD takes 34 bytes in the record but only 8 in a key, since it is keyed through its 64-bit
  // Currency form.
  return field.DataType() == T::Bcd ? 8 : field.PhysicalSize();
}

void EncodeFieldKey(const TFieldDescriptor& field, void* value, std::uint8_t* dest, std::int32_t locale,
                    bool case_insensitive) {
  switch (field.DataType()) {
    case T::String: {
      const std::size_t length = EncodeStringFieldKey(field, value, dest, locale, case_insensitive);
      // The key is finished by now; this changes only the caller's value, over the text length
      // that the encoder returned.
      if (case_insensitive) LocaleUpperCaseBuffer(locale, static_cast<char*>(value), length);
      return;
    }
    case T::Date: case T::Integer: case T::Time:
      IntegerToKeyBytes(Load<std::int32_t>(value), dest);
      return;
    case T::Boolean: case T::Word:
      WordToKeyBytes(Load<std::uint16_t>(value), dest);
      return;
    case T::SmallInt:
      SmallIntToKeyBytes(Load<std::int16_t>(value), dest);
      return;
    case T::Float: case T::TimeStamp:
      FloatToKeyBytes(Load<double>(value), dest);
      return;
    case T::Bcd:
      // Currency is scaled by 10000, so -12.5 is keyed as the integer -125000.
      CurrencyToKeyBytes(BcdToCurrency(Load<rtl::TBcd>(value)).raw, dest);
      return;
    case T::LargeInt:
      LargeIntToKeyBytes(Load<std::int64_t>(value), dest);
      return;
    default:
      // Also reached by Blob, whose 8 physical bytes are copied unchanged.
      std::memcpy(dest, value, field.PhysicalSize());
      return;
  }
}

void StoreBooleanValue(void* dest, bool value) {
  const std::uint16_t word = value ? 1 : 0;
  std::memcpy(dest, &word, sizeof word);
}

bool ReadBooleanValue(const void* src) { return Load<std::uint16_t>(src) != 0; }

bool IsValidFieldValueText(std::string_view text, std::uint8_t data_type) {
  // Empty text is accepted before the switch, so it is valid even for Blob, which refuses any
  // other text.
  if (data_type == T::String || data_type == T::Bytes || data_type == T::VarBytes || text.empty()) return true;
  auto is = [&](const char* keyword) { return rtl::SameText(text, keyword); };
  switch (data_type) {
    case T::Blob:
      return false;
    case T::Date:
      return is("CURRENT_DATE") || IsValidCanonicalDate(text);
    case T::Time:
      return is("CURRENT_TIME") || IsValidCanonicalTime(text);
    case T::TimeStamp:
      return is("CURRENT_TIMESTAMP") || is("CURRENT_DATE") || is("CURRENT_TIME") ||
             IsValidCanonicalDateTime(text);
    case T::Boolean:
      return IsValidCanonicalBoolean(text);
    case T::SmallInt:
      return IsValidSmallIntText(text);
    case T::Integer:
      return IsValidIntegerText(text);
    case T::Word:
      return IsValidWordText(text);
    case T::LargeInt:
      return IsValidLargeIntText(text);
    case T::Float:
      return IsValidCanonicalFloat(text);
    case T::Bcd:
      return IsValidCanonicalCurrency(text);
    default:
      return true;
  }
}

int CompareBufferBlock(const TBuffer& buffer, std::uint32_t block) {
  return buffer.BlockNumber < block ? -1 : (buffer.BlockNumber > block ? 1 : 0);
}

// Compares instead of subtracting, because INT32_MAX - INT32_MIN would overflow.
int CompareIntegers(std::int32_t a, std::int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareTableEntryName(std::string_view entry_table_name, std::string_view name) {
  int c = rtl::AnsiCompareText(TrimBlanks(entry_table_name), TrimBlanks(name));
  // Reduces the library's result to its sign, so callers may test for exactly -1 or 1.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareTableLockSlot(std::optional<std::int32_t> slot_a, std::optional<std::int32_t> slot_b) {
  // The missing cases are settled first, so both slots hold a value when they are dereferenced
  // below.
  if (!slot_a && !slot_b) return 0;
  if (!slot_a) return -1;
  if (!slot_b) return 1;
  return CompareIntegers(*slot_a, *slot_b);
}

}  // namespace tarn
