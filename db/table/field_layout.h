// The stored record's layout: system fields, physical record size, RecordHash.
//
// A record is a 25-byte header (status, link, RecordID, RecordHash) followed by
// the fields at their descriptors' offsets, each a has-value byte and the value.
// ComputeRecordSize sums 25 and, for every field that is not computed, its
// physical size + 1, rounded up to a multiple of 8.  ComputeFieldOffsets lays
// the fields out in that order (what a table definition stores).
// ComputeRecordHash is the MD5 digest of record bytes 25..R-1; when BLOB fields
// or hidden columns must stay out of it (masked) it digests a scratch copy that
// holds only the other fields.
//
// The in-memory working data of a descriptor (bytes from 481 on) also holds the
// position at which the last look-up by name or number found it (16-bit at
// kFoundPositionOffset); it is zero in files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/engine/codec/digest.h"
#include "db/engine/core/field_descriptor.h"

namespace tarn {

inline constexpr std::size_t kRecordHeaderSize = 25;
inline constexpr std::size_t kRecordStatusOffset = 0;
inline constexpr std::size_t kRecordLinkOffset = 1;
inline constexpr std::size_t kRecordIDOffset = 5;
inline constexpr std::size_t kRecordHashOffset = 9;
inline constexpr uint32_t kMaxRecordSize = 65534;
inline constexpr uint16_t kMaxFieldCount = 1024;
inline constexpr uint16_t kMaxBlobFieldCount = 128;
inline constexpr std::size_t kFoundPositionOffset = 692;

inline constexpr uint8_t kRecordActive = 0;
inline constexpr uint8_t kRecordDeleted = 1;
inline constexpr uint8_t kRecordWorkingCopy = 3;

TFieldDescriptor MakeRecordIDDescriptor();
TFieldDescriptor MakeRecordHashDescriptor();

// The record size the fields need (not yet checked against the limit).
uint32_t ComputeRecordSize(const std::vector<TFieldDescriptor>& fields);
// Sets physical sizes, decimals and offsets; returns the record size.
uint32_t ComputeFieldOffsets(std::vector<TFieldDescriptor>& fields);

TDigest ComputeRecordHash(const std::vector<const TFieldDescriptor*>& fields,
                          const uint8_t* record, uint32_t record_size, bool masked);

}  // namespace tarn
