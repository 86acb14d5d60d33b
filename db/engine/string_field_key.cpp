/*
 * Turns a string field's value into a fixed-width key: the text, upper-cased on request, then
 * zeros up to the physical size.
 */
#include "db/engine/string_field_key.h"

#include <cstring>

#include "db/engine/locale_text.h"

namespace tarn {

std::size_t EncodeStringFieldKey(const TFieldDescriptor& field, const void* value, std::uint8_t* dest,
                                 std::int32_t locale, bool case_insensitive) {
  const std::size_t size = field.PhysicalSize();
  if (size == 0) return 0;
  const char* text = static_cast<const char*>(value);
  const std::size_t length = strnlen(text, size - 1);
  std::memcpy(dest, text, length);
  if (case_insensitive) LocaleUpperCaseBuffer(locale, reinterpret_cast<char*>(dest), length);
  // Zero fill gives equal texts identical keys: "abc" in size 10 leaves 7 zeros.
  std::memset(dest + length, 0, size - length);
  return length;
}

}  // namespace tarn
