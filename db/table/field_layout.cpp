/*
 * Builds descriptors for the two system fields inside the record header, and sizes, places and
 * hashes the fields behind it. ComputeFieldOffsets must run before ComputeRecordHash can mask,
 * since masking finds each field by its stored offset and physical size.
 */
#include "db/table/field_layout.h"

#include <cstring>

#include "db/engine/storage/field_values.h"

namespace tarn {

TFieldDescriptor MakeRecordIDDescriptor() {
  TFieldDescriptor d;
  d.SetFieldNo(-1);
  d.SetName("RecordID");
  d.SetDataType(TEngineDataType::Integer);
  d.SetPhysicalSize(4);
  d.SetOffset(kRecordIDOffset);
  return d;
}

// The 16 bytes at offset 9 end exactly at the 25-byte header, leaving no room for a has-value
// byte.
TFieldDescriptor MakeRecordHashDescriptor() {
  TFieldDescriptor d;
  d.SetFieldNo(-2);
  d.SetName("RecordHash");
  d.SetDataType(TEngineDataType::Bytes);
  d.SetSubType(TEngineDataType::SubTypeRecordHash);
  d.SetSize(16);
  d.SetPhysicalSize(16);
  d.SetOffset(kRecordHashOffset);
  return d;
}

uint32_t ComputeRecordSize(const std::vector<TFieldDescriptor>& fields) {
  uint32_t size = kRecordHeaderSize;
  for (const TFieldDescriptor& f : fields)
    if (f.GetByte(TFieldDescriptor::kComputedOffset) == 0) size += f.PhysicalSize() + 1u;
  // Physical sizes 4 and 20 give 25 + 5 + 21 = 51, rounded up to 56.
  return (size + 7u) & ~7u;
}

uint32_t ComputeFieldOffsets(std::vector<TFieldDescriptor>& fields) {
  uint32_t offset = kRecordHeaderSize;
  for (TFieldDescriptor& f : fields) {
    SetFieldPhysicalSize(f);
    SetFieldPhysicalDecimals(f);
    // A computed field gets its sizes but takes no space, and its offset stays as it was.
    if (f.GetByte(TFieldDescriptor::kComputedOffset) != 0) continue;
    f.SetOffset(static_cast<uint16_t>(offset));
    offset += f.PhysicalSize() + 1u;
  }
  return (offset + 7u) & ~7u;
}

TDigest ComputeRecordHash(const std::vector<const TFieldDescriptor*>& fields,
                          const uint8_t* record, uint32_t record_size, bool masked) {
  // Also keeps the unsigned subtraction below from wrapping.
  if (record_size <= kRecordHeaderSize) return DigestBuffer(nullptr, 0);
  if (!masked) return DigestBuffer(record + kRecordHeaderSize, record_size - kRecordHeaderSize);
  // Zeros stand in for skipped fields and padding, so their contents cannot change the digest.
  std::vector<uint8_t> scratch(record_size, 0);
  for (const TFieldDescriptor* f : fields) {
    if (f->DataType() == TEngineDataType::Blob) continue;
    if (f->GetByte(TFieldDescriptor::kHiddenOffset) != 0) continue;
    if (f->GetByte(TFieldDescriptor::kComputedOffset) != 0) continue;
    const uint32_t at = f->Offset();
    const uint32_t n = f->PhysicalSize() + 1u;
    // A field reaching outside the record is left out, which keeps the copy within both buffers.
    if (at < kRecordHeaderSize || at + n > record_size) continue;
    std::memcpy(&scratch[at], record + at, n);
  }
  return DigestBuffer(scratch.data() + kRecordHeaderSize, record_size - kRecordHeaderSize);
}

}  // namespace tarn
