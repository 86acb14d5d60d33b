/*
 * Stores and reads strings in fixed fields of a byte buffer: one length byte, then up to max_chars
 * characters. Writing cuts a long string and raises an error if the whole field does not fit,
 * while reading checks the stored length before copying.
 */
#include "platform/rtl/short_string.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

namespace rtl {

std::string CutString(std::string_view s, std::size_t max) {
  return std::string(s.substr(0, std::min(s.size(), max)));
}

void WriteShortString(void* buffer, std::size_t buffer_size, std::size_t offset,
                      std::string_view s, std::size_t max_chars) {
  max_chars = std::min(max_chars, kShortStringMax);
  // The offset is compared first so that the subtraction cannot wrap. The extra 1 is the length
  // byte.
  if (buffer == nullptr || offset > buffer_size || buffer_size - offset < max_chars + 1) {
    throw EStreamError(Format("Short string field at offset %zu does not fit in a buffer of %zu bytes",
                              offset, buffer_size));
  }
  auto* field = static_cast<unsigned char*>(buffer) + offset;
  std::size_t n = std::min(s.size(), max_chars);
  field[0] = static_cast<unsigned char>(n);
  if (n > 0) std::memcpy(field + 1, s.data(), n);
  // Clears the unused tail, so no earlier buffer contents stay in the field.
  std::memset(field + 1 + n, 0, max_chars - n);
}

std::optional<std::string> TryReadShortString(const void* buffer, std::size_t buffer_size,
                                              std::size_t offset, std::size_t max_chars) {
  max_chars = std::min(max_chars, kShortStringMax);
  if (buffer == nullptr || offset >= buffer_size) return std::nullopt;
  const auto* field = static_cast<const unsigned char*>(buffer) + offset;
  std::size_t n = field[0];
  // Only the characters in use must lie inside the buffer: with 10 bytes and offset 6, a length of
  // 3 passes and 4 fails.
  if (n > max_chars || n > buffer_size - offset - 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(field + 1), n);
}

std::string ReadShortString(const void* buffer, std::size_t buffer_size, std::size_t offset,
                            std::size_t max_chars) {
  auto s = TryReadShortString(buffer, buffer_size, offset, max_chars);
  if (!s) throw EStreamError(Format("Invalid short string at offset %zu", offset));
  return *s;
}

}  // namespace rtl
