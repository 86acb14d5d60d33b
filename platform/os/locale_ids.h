// Windows locale and language identifiers as the engine stores them.
//
// A locale identifier is sort x 65536 + language (16 bits); a language identifier
// is sub-language x 1024 + primary language (10 bits), cut to 18 bits as the
// engine's tables expect.
#pragma once

#include <cstdint>

namespace os {

constexpr uint32_t MakeLocaleId(uint32_t language, uint32_t sort) {
  return sort * 65536u + (language & 0xFFFFu);
}

constexpr uint32_t MakeLanguageId(uint32_t primary, uint32_t sub) {
  return (sub * 1024u + (primary & 0xFFu)) & 0x3FFFFu;
}

constexpr uint32_t PrimaryLanguageId(uint32_t language) { return language & 0x3FFu; }

constexpr uint32_t SubLanguageId(uint32_t language) { return (language >> 10) & 0x3Fu; }

}  // namespace os
