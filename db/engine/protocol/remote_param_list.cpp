/*
 * Flattens a parameter list into a message and rebuilds it on the other side. Both directions run
 * in two passes, definitions first and then values, because the reader can size its values buffer
 * only once it has every definition. The read order must mirror the write order exactly.
 */
#include "db/engine/protocol/remote_param_list.h"

#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

namespace {

constexpr std::size_t kBlobLengthOffset = 1;  // after the has-value byte
constexpr std::size_t kBlobSlotOffset = 5;
constexpr std::size_t kBlobValueSize = 9;     // has-value byte, length, slot

[[noreturn]] void Malformed() { GetEngine().RaiseError(TARN_UNCOMPRESS); }

bool IsBlob(const TFieldDescriptor& d) { return d.DataType() == TEngineDataType::Blob; }

// The value's place in a buffer of buffer_size bytes, checked.
std::size_t ValueSize(const TFieldDescriptor& d, std::size_t buffer_size) {
  // The extra byte is the has-value byte: offset 10 with size 4 takes 5 bytes, so the buffer needs
  // at least 15.
  const std::size_t size = static_cast<std::size_t>(d.Size()) + 1;
  if (static_cast<std::size_t>(d.Offset()) + size > buffer_size) Malformed();
  // Lets both callers read the length and slot of a BLOB without a bounds check of their own.
  if (IsBlob(d) && size < kBlobValueSize) Malformed();
  return size;
}

}  // namespace

void WriteRemoteParams(TRemoteMessage& message, const TProcedureParams& params) {
  if (params.Descriptors.size() > kMaxRemoteParams) Malformed();
  message.WriteU16(static_cast<uint16_t>(params.Descriptors.size()));
  for (const TFieldDescriptor& d : params.Descriptors) message.WriteValue(d.Data.data(), d.Data.size());
  for (const TFieldDescriptor& d : params.Descriptors) {
    const std::size_t size = ValueSize(d, params.Values.size());
    const uint8_t* value = params.Values.data() + d.Offset();
    message.WriteValue(value, size);
    if (!IsBlob(d)) continue;
    const uint32_t length = GetLE32(value + kBlobLengthOffset);
    const uint32_t slot = GetLE32(value + kBlobSlotOffset);
    // A null or empty BLOB still sends an empty value, as the reader takes one per BLOB; its slot
    // is not looked at.
    if (value[0] == 0 || length == 0) {
      message.WriteValue(nullptr, 0);
      continue;
    }
    if (slot >= params.BlobCopies.size() || params.BlobCopies[slot].size() < length) Malformed();
    message.WriteValue(params.BlobCopies[slot].data(), length);
  }
}

void ReadRemoteParams(TRemoteMessage& message, TProcedureParams& params) {
  // Empties BlobCopies too, so the slots assigned below count from 0.
  params = {};
  const uint16_t count = message.ReadU16();
  if (count > kMaxRemoteParams) Malformed();
  params.Descriptors.resize(count);
  std::size_t buffer_size = 0;
  for (TFieldDescriptor& d : params.Descriptors) {
    if (message.ReadValue(d.Data.data(), d.Data.size()) != d.Data.size()) Malformed();
    buffer_size += static_cast<std::size_t>(d.Size()) + 1;
  }
  for (const TFieldDescriptor& d : params.Descriptors) ValueSize(d, buffer_size);
  params.Values.assign(buffer_size, 0);
  for (const TFieldDescriptor& d : params.Descriptors) {
    const std::size_t size = ValueSize(d, buffer_size);
    uint8_t* value = params.Values.data() + d.Offset();
    message.ReadValue(value, size);
    if (!IsBlob(d)) continue;
    const uint32_t length = GetLE32(value + kBlobLengthOffset);
    const std::string_view data = message.ReadView(length);
    // A null BLOB may keep a nonzero length although its data was sent empty, so a mismatch counts
    // only when a value is present.
    if (value[0] != 0 && data.size() != length) Malformed();
    // Taken before the append, so the size is the index of the entry added next.
    PutLE32(value + kBlobSlotOffset, static_cast<uint32_t>(params.BlobCopies.size()));
    params.BlobCopies.emplace_back(data.begin(), data.end());
  }
}

}  // namespace tarn
