// TFramedValues: protocol values framed in a buffer of its own (each a
// 4-byte little-endian length and its bytes, as TRemoteMessage writes them),
// to be appended to a message with one copy (TRemoteMessage::WriteFramed).
// For a run of small values that goes out many times per message, like the
// cursor state with every record a read brings: one append instead of a
// growth check and a length per value.  Capacity bounds the framed bytes; a
// value that would pass it is a fault of the caller and raises
// std::length_error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "db/engine/le_bytes.h"

namespace tarn {

template <std::size_t Capacity>
class TFramedValues {
 public:
  void Value(const void* data, std::size_t length) {
    if (length > Capacity - size_ || Capacity - size_ - length < 4)
      throw std::length_error("framed values past their capacity");
    PutLE32(bytes_.data() + size_, static_cast<uint32_t>(length));
    if (length > 0) std::memcpy(bytes_.data() + size_ + 4, data, length);
    size_ += 4 + length;
  }
  void U8(uint8_t v) { Value(&v, 1); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void U16(uint16_t v) {
    uint8_t b[2];
    PutLE16(b, v);
    Value(b, 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    PutLE32(b, v);
    Value(b, 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v) {
    uint8_t b[8];
    PutLE32(b, static_cast<uint32_t>(v));
    PutLE32(b + 4, static_cast<uint32_t>(v >> 32));
    Value(b, 8);
  }
  // Room for a value of up to most bytes framed in place: fill it, then
  // keep the length actually written with EndValue.
  uint8_t* BeginValue(std::size_t most) {
    if (most > Capacity - size_ || Capacity - size_ - most < 4)
      throw std::length_error("framed values past their capacity");
    return bytes_.data() + size_ + 4;
  }
  void EndValue(std::size_t length) {
    PutLE32(bytes_.data() + size_, static_cast<uint32_t>(length));
    size_ += 4 + length;
  }

  const uint8_t* Data() const { return bytes_.data(); }
  std::size_t Size() const { return size_; }

 private:
  std::array<uint8_t, Capacity> bytes_;
  std::size_t size_ = 0;
};

}  // namespace tarn
