/*
 * Reads and writes a BLOB field in place in a record image, as a flag byte at 0, a little-endian
 * reference at 1 and a revision at 5 from the field's offset.
 */
#include "db/table/blob_field_ref.h"

#include "db/table/field_layout.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

TBlobFieldRef GetBlobFieldRef(const TFieldDescriptor& field, const uint8_t* record) {
  const uint8_t* p = record + field.Offset();
  return {p[0] != 0, GetLE32s(p + 1), GetLE32s(p + 5)};
}

void SetBlobReference(const TFieldDescriptor& field, uint8_t* record, int32_t reference,
                      bool has_value) {
  uint8_t* p = record + field.Offset();
  p[0] = has_value ? 1 : 0;
  PutLE32(p + 1, static_cast<uint32_t>(reference));
}

void SetBlobRevision(const TFieldDescriptor& field, uint8_t* record, int32_t revision) {
  // The flag and the reference stay as they are, so a revision can be stamped separately.
  PutLE32(record + field.Offset() + 5, static_cast<uint32_t>(revision));
}

int32_t GetRecordNumber(const uint8_t* record) { return GetLE32s(record + kRecordLinkOffset); }
int32_t GetRecordIdOf(const uint8_t* record) { return GetLE32s(record + kRecordIDOffset); }

}  // namespace tarn
