// The 68-byte key of one word in a table's full-text index: 1, the field
// number (16-bit big-endian), the word upper-cased under the table's locale
// and zero-padded to 61 bytes (at most 60 characters and a terminating zero),
// and the record's RecordID in sortable form.  Keys sort by field, then word,
// then RecordID, so every record holding a word in a field lies together.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarn {

inline constexpr std::size_t kTextIndexKeySize = 68;
using TTextIndexKey = std::array<uint8_t, kTextIndexKeySize>;

TTextIndexKey MakeTextIndexKey(uint16_t field_number, std::string_view word, int32_t record_id,
                               int32_t locale);

}  // namespace tarn
