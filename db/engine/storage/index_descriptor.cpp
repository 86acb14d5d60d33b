/*
 * Keeps the index name inside the fixed image and builds two ready-made definitions. Both start
 * from an all-zero image, so whatever is not set here stays zero.
 */
#include "db/engine/storage/index_descriptor.h"

#include <cstring>

namespace tarn {

std::string TIndexDescriptor::Name() const {
  std::size_t n = Data[kName];
  // A stored length byte can reach 255; the cap keeps the read inside the 60-byte field.
  if (n > kNameMax) n = kNameMax;
  return std::string(reinterpret_cast<const char*>(&Data[kName + 1]), n);
}

void TIndexDescriptor::SetName(std::string_view name) {
  std::size_t n = name.size() < kNameMax ? name.size() : kNameMax;
  Data[kName] = static_cast<uint8_t>(n);
  if (n) std::memcpy(&Data[kName + 1], name.data(), n);
  // Zeroes the rest of the field, so a shorter new name leaves nothing of the old one.
  std::memset(&Data[kName + 1 + n], 0, kNameMax - n);
}

TIndexDescriptor MakeDefaultPrimaryIndex() {
  TIndexDescriptor d;
  d.SetKeyLength(5);
  d.Data[TIndexDescriptor::kUnique] = 1;
  d.Data[TIndexDescriptor::kFieldCount] = 1;
  d.SetFieldNumber(1, -1);
  return d;
}

TIndexDescriptor MakeTextIndex(const int16_t* fields, int count) {
  TIndexDescriptor d;
  d.SetName(kTextIndexName);
  d.SetKeyLength(kTextIndexKeyLength);
  d.Data[TIndexDescriptor::kCompression] = icFull;
  d.Data[TIndexDescriptor::kNoCounts] = 1;
  // Capped before the cast to a byte, where 300 would become 44.
  if (count > kMaxIndexFields) count = kMaxIndexFields;
  if (count < 0) count = 0;
  d.Data[TIndexDescriptor::kFieldCount] = static_cast<uint8_t>(count);
  for (int k = 1; k <= count; ++k) d.SetFieldNumber(k, fields[k - 1]);
  return d;
}

}  // namespace tarn
