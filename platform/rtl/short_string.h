// Short strings: a length byte followed by at most 255 characters.
//
// Names, paths and messages handed to and inside the engine are short strings;
// longer values are cut, never rejected.  In table files a short string sits in a
// fixed-width field of 1 + max bytes at a byte offset of a buffer.  The writer
// cuts to the field's maximum and zero-fills the unused tail of the field; the
// reader refuses a length byte larger than the field's maximum or one that would
// run past the end of the buffer, so a damaged header never reads stray memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rtl {

inline constexpr std::size_t kShortStringMax = 255;

// The first max characters of s (all of s when it is shorter).
std::string CutString(std::string_view s, std::size_t max);

// s cut to a short string's 255 characters.
inline std::string ShortString(std::string_view s) { return CutString(s, kShortStringMax); }

// Writes s, cut to max_chars (itself at most 255), as a short string at
// buffer[offset]: the length byte, the characters, then zeros up to the field's
// end (1 + max_chars bytes).  Raises EStreamError "Short string field at offset
// %zu does not fit in a buffer of %zu bytes" when the field runs past the buffer.
void WriteShortString(void* buffer, std::size_t buffer_size, std::size_t offset,
                      std::string_view s, std::size_t max_chars = kShortStringMax);

// Reads the short string at buffer[offset].  Returns nothing when the length
// byte exceeds max_chars or the characters would run past the buffer's end.
std::optional<std::string> TryReadShortString(const void* buffer, std::size_t buffer_size,
                                              std::size_t offset,
                                              std::size_t max_chars = kShortStringMax);

// As TryReadShortString, raising EStreamError "Invalid short string at offset %zu"
// when the field is damaged.
std::string ReadShortString(const void* buffer, std::size_t buffer_size, std::size_t offset,
                            std::size_t max_chars = kShortStringMax);

}  // namespace rtl
