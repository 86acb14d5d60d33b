#include "db/engine/text/string_field_key.h"

#include <bit>
#include <cstring>

#include "db/engine/text/locale_services.h"
#include "db/engine/text/locale_text.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/ansi_case_tables.h"

namespace tarn {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The lowest zero byte of w (as a little-endian word) has its high bit set
// in the result; bytes above the first zero may be marked too.
std::uint64_t ZeroBytes(std::uint64_t w) { return (w - kOnes) & ~w & kHighBits; }

// The built-in locale's upper case of eight bytes below 0x80: 'a'..'z' lose
// 0x20, every other byte stays.  No byte carries into the next.
std::uint64_t AsciiUpper(std::uint64_t w) {
  const std::uint64_t from_a = w + kOnes * (0x80 - 'a');
  const std::uint64_t past_z = w + kOnes * (0x80 - 'z' - 1);
  return w - (((from_a & ~past_z) & kHighBits) >> 2);
}

// The text read eight bytes at a time: each word is cut at the terminator,
// upper-cased when asked (by the built-in locale's table, whose lower half is
// plain ASCII: a word with a byte of the upper half goes through the table)
// and stored; the key's bytes past the text are zeroed.
std::size_t EncodeByWords(const char* text, std::uint8_t* dest, std::size_t size, bool upper) {
  const std::size_t limit = size - 1;
  std::size_t at = 0;
  for (; at + 8 <= limit; at += 8) {
    std::uint64_t w;
    std::memcpy(&w, text + at, 8);
    const std::uint64_t zeros = ZeroBytes(w);
    std::size_t kept = 8;
    if (zeros != 0) {
      kept = static_cast<std::size_t>(std::countr_zero(zeros)) / 8u;
      w &= kept == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * kept);
    }
    if (upper) {
      if ((w & kHighBits) == 0) {
        w = AsciiUpper(w);
      } else {
        const auto& table = rtl::AnsiUpperTable();
        auto* bytes = reinterpret_cast<unsigned char*>(&w);
        for (int i = 0; i < 8; ++i) bytes[i] = table[bytes[i]];
      }
    }
    std::memcpy(dest + at, &w, 8);
    if (kept < 8) {
      std::memset(dest + at + 8, 0, size - at - 8);
      return at + kept;
    }
  }
  std::size_t length = at;
  for (; length < limit && text[length] != 0; ++length)
    dest[length] = upper ? rtl::AnsiUpperChar(static_cast<unsigned char>(text[length]))
                         : static_cast<std::uint8_t>(text[length]);
  std::memset(dest + length, 0, size - length);
  return length;
}

}  // namespace

std::size_t EncodeStringFieldKey(const TFieldDescriptor& field, const void* value, std::uint8_t* dest,
                                 std::int32_t locale, bool case_insensitive) {
  const std::size_t size = field.PhysicalSize();
  if (size == 0) return 0;
  const char* text = static_cast<const char*>(value);
  // Keys are built by the hundred thousand in an index build: the built-in
  // locale's keys (and any case-sensitive key) go a word at a time.
  if (std::endian::native == std::endian::little && (!case_insensitive || locale == 0 || FindLocaleData(locale) == nullptr))
    return EncodeByWords(text, dest, size, case_insensitive);
  const std::size_t length = strnlen(text, size - 1);
  std::memcpy(dest, text, length);
  if (case_insensitive) LocaleUpperCaseBuffer(locale, reinterpret_cast<char*>(dest), length);
  std::memset(dest + length, 0, size - length);
  return length;
}

}  // namespace tarn
