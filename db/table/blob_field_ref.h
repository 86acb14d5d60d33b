// The 9 bytes of a BLOB field in a record image: the has-value byte, the
// reference (the chain's first block in a stored record, 0 for an empty BLOB;
// the negated handle of an open BLOB in a cursor's record buffer) and the
// revision stamped when the BLOB was last written.  The record image starts
// with its 25-byte header; the field lies at its descriptor's offset.
#pragma once

#include <cstdint>

#include "db/engine/core/field_descriptor.h"

namespace tarn {

struct TBlobFieldRef {
  bool HasValue = false;
  int32_t Reference = 0;
  int32_t Revision = 0;
};

TBlobFieldRef GetBlobFieldRef(const TFieldDescriptor& field, const uint8_t* record);
// Writes the reference; has_value is the has-value byte to store.
void SetBlobReference(const TFieldDescriptor& field, uint8_t* record, int32_t reference,
                      bool has_value);
void SetBlobRevision(const TFieldDescriptor& field, uint8_t* record, int32_t revision);
// A stored chain reference: has-value 1 exactly when it names a block.
inline void SetBlobBlockReference(const TFieldDescriptor& field, uint8_t* record, int32_t block) {
  SetBlobReference(field, record, block, block != 0);
}

// The physical record number and RecordID of a record image's header.
int32_t GetRecordNumber(const uint8_t* record);
int32_t GetRecordIdOf(const uint8_t* record);

}  // namespace tarn
