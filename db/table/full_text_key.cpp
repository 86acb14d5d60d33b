/*
 * Builds an index key in a zero-filled array at fixed offsets, so unused word bytes are already
 * zero.
 */
#include "db/table/full_text_key.h"

#include <algorithm>
#include <cstring>

#include "db/engine/text/key_bytes.h"
#include "db/engine/text/locale_text.h"

namespace tarn {

namespace {
constexpr std::size_t kWordOffset = 3;
constexpr std::size_t kWordArea = 61;
constexpr std::size_t kRecordIdOffset = kWordOffset + kWordArea;
}  // namespace

TTextIndexKey MakeTextIndexKey(uint16_t field_number, std::string_view word, int32_t record_id,
                               int32_t locale) {
  TTextIndexKey key{};
  key[0] = 1;
  WordToKeyBytes(field_number, &key[1]);
  // One byte stays free for the terminating zero: min(70, 61 - 1) keeps the first 60 bytes of a
  // 70-byte word.
  const std::size_t n = std::min(word.size(), kWordArea - 1);
  char* text = reinterpret_cast<char*>(&key[kWordOffset]);
  std::memcpy(text, word.data(), n);
  LocaleUpperCaseBuffer(locale, text, n);
  IntegerToKeyBytes(record_id, &key[kRecordIdOffset]);
  return key;
}

}  // namespace tarn
