// PackLeafEntry: one leaf entry of an index page written in the packed form
// the index file stores; every writer of leaf pages (TPage::SaveToDisk,
// TLeafImagePacker) writes its entries through it.
//
// Under the index's compression a leaf entry is L (compressions 1 and 3:
// the leading key bytes it shares with the previous entry's key), T
// (compressions 2 and 3: the trailing zero bytes dropped), the key bytes L
// to K - T - 1 and the value (the record number, 4 bytes).  A non-unique
// key ends in four bytes that make equal keys distinct; under trailing-byte
// compression they are kept when at least five key bytes follow L: the zero
// run dropped lies before them, and the bytes stored are L to K - T - 5,
// then K - 4 to K - 1.
#pragma once

#include <cstdint>
#include <cstring>

#include "db/engine/storage/index_descriptor.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

// An index's leaf entry form, decided once for its pages.
struct TLeafEntryFormat {
  TLeafEntryFormat(uint32_t key_length, bool unique, uint8_t compression)
      : KeyLength(key_length),
        Leading(compression == icDuplicateByte || compression == icFull),
        Trailing(compression == icTrailingByte || compression == icFull),
        KeepsRecordNumber(Trailing && !unique) {}
  uint32_t KeyLength;
  bool Leading;            // entries hold L
  bool Trailing;           // entries hold T
  bool KeepsRecordNumber;  // a key's last four bytes are kept past its dropped zeros
};

// Writes the entry of `key` with the counts lead (L) and trail (T), each 0
// where the format holds none, and its value at out, and returns the byte
// after it.  Returns nullptr, writing nothing, when the counts do not fit
// the key (L + T above K, or fewer than the four kept bytes of the record
// number left between them) or the entry would not end by end: the page it
// comes from is corrupt.
inline uint8_t* PackLeafEntry(const TLeafEntryFormat& format, const uint8_t* key, uint8_t lead, uint8_t trail,
                              int32_t value, uint8_t* out, const uint8_t* end) {
  const uint32_t k = format.KeyLength;
  if (uint32_t{lead} + trail > k) return nullptr;
  const uint32_t stored = k - lead - trail;
  const bool keeps_record_number = format.KeepsRecordNumber && k - lead >= 5;
  if (keeps_record_number && stored < 4) return nullptr;
  const uint32_t size = uint32_t{format.Leading} + uint32_t{format.Trailing} + stored + 4u;
  if (size > static_cast<std::size_t>(end - out)) return nullptr;
  if (format.Leading) *out++ = lead;
  if (format.Trailing) *out++ = trail;
  if (keeps_record_number) {
    std::memcpy(out, key + lead, stored - 4);
    std::memcpy(out + stored - 4, key + k - 4, 4);
  } else {
    std::memcpy(out, key + lead, stored);
  }
  out += stored;
  PutLE32(out, static_cast<uint32_t>(value));
  return out + 4;
}

}  // namespace tarn
