/*
 * Keeps each string in one malloc block and hands out a pointer four bytes past its start, so
 * measuring and freeing both step back by the same amount.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/wide_text.h"

namespace com {

BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length) {
  // For "ab" this is 4 + 3 * 2 = 10 bytes; the prefix holds 4, which SysStringLen halves to 2.
  std::size_t bytes = sizeof(std::uint32_t) + (std::size_t{length} + 1) * sizeof(char16_t);
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (!block) throw std::bad_alloc();
  std::uint32_t byte_length = length * 2;
  std::memcpy(block, &byte_length, sizeof byte_length);
  auto* chars = reinterpret_cast<char16_t*>(block + sizeof(std::uint32_t));
  // A null text with a length gives a zeroed buffer of that size for the caller to fill.
  if (text && length) std::memcpy(chars, text, length * sizeof(char16_t));
  else std::memset(chars, 0, length * sizeof(char16_t));
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

void SysFreeString(BSTR s) {
  if (s) std::free(reinterpret_cast<unsigned char*>(s) - sizeof(std::uint32_t));
}

std::uint32_t SysStringLen(const char16_t* s) {
  if (!s) return 0;
  std::uint32_t byte_length;
  std::memcpy(&byte_length, reinterpret_cast<const unsigned char*>(s) - sizeof(std::uint32_t),
              sizeof byte_length);
  return byte_length / 2;
}

Bstr Bstr::FromAnsi(std::string_view text) { return Bstr(AnsiToWide(text)); }

std::string Bstr::ToAnsi() const { return WideToAnsi(View()); }

}  // namespace com
