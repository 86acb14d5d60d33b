// TFieldDescriptor: the 768-byte definition of one field, and TEngineDataType.
//
// The descriptor is a plain byte image (zero-filled when made) because it is
// stored after a data file's header and sent on the wire exactly as it is.
// Integers inside it are little-endian and sit at unaligned offsets, so the
// accessors copy bytes rather than overlay a struct.  Short strings sit in
// fixed-width fields (length byte + up to the field's maximum characters).
//
// Offsets: 0 field number (int16; -1 RecordID, -2 RecordHash in memory),
// 2 name (60), 63 description (100), 164 data type, 165 sub type,
// 166 declared size (uint16), 168 declared decimals, 169 physical size (uint16),
// 171 physical decimals, 172 offset of the has-value byte (uint16),
// 174 required, 175 character case, 176 / 277 / 378 minimum, maximum and
// default texts (100 each), 479 compression level, 480 computed flag,
// 481.. in-memory working data (485 hidden flag, 486 origin (100),
// 587 origin field number (uint16), 591 origin database (100)); the bytes from
// 481 on are zero in files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarn {

// Engine data type bytes (offset 164) and sub type bytes (offset 165).
namespace TEngineDataType {
inline constexpr std::uint8_t String = 1;
inline constexpr std::uint8_t Date = 2;
inline constexpr std::uint8_t Blob = 3;
inline constexpr std::uint8_t Boolean = 4;
inline constexpr std::uint8_t SmallInt = 5;
inline constexpr std::uint8_t Integer = 6;
inline constexpr std::uint8_t Float = 7;
inline constexpr std::uint8_t Bcd = 8;
inline constexpr std::uint8_t Bytes = 9;
inline constexpr std::uint8_t Time = 10;
inline constexpr std::uint8_t TimeStamp = 11;
inline constexpr std::uint8_t Word = 12;
inline constexpr std::uint8_t VarBytes = 15;
inline constexpr std::uint8_t LargeInt = 18;

inline constexpr std::uint8_t SubTypeFixedChar = 31;
inline constexpr std::uint8_t SubTypeWideChar = 32;
inline constexpr std::uint8_t SubTypeGuid = 50;
inline constexpr std::uint8_t SubTypeMemo = 22;
inline constexpr std::uint8_t SubTypeGraphic = 26;
inline constexpr std::uint8_t SubTypeAutoInc = 29;
inline constexpr std::uint8_t SubTypeMoney = 21;
inline constexpr std::uint8_t SubTypeRecordHash = 100;
}  // namespace TEngineDataType

struct TFieldDescriptor {
  static constexpr std::size_t kSize = 768;

  static constexpr std::size_t kFieldNoOffset = 0;
  static constexpr std::size_t kNameOffset = 2;
  static constexpr std::size_t kNameMax = 60;
  static constexpr std::size_t kDescriptionOffset = 63;
  static constexpr std::size_t kDescriptionMax = 100;
  static constexpr std::size_t kDataTypeOffset = 164;
  static constexpr std::size_t kSubTypeOffset = 165;
  static constexpr std::size_t kSizeOffset = 166;
  static constexpr std::size_t kDecimalsOffset = 168;
  static constexpr std::size_t kPhysicalSizeOffset = 169;
  static constexpr std::size_t kPhysicalDecimalsOffset = 171;
  static constexpr std::size_t kOffsetOffset = 172;
  static constexpr std::size_t kRequiredOffset = 174;
  static constexpr std::size_t kCharCaseOffset = 175;
  static constexpr std::size_t kMinValueOffset = 176;
  static constexpr std::size_t kMaxValueOffset = 277;
  static constexpr std::size_t kDefaultValueOffset = 378;
  static constexpr std::size_t kValueTextMax = 100;
  static constexpr std::size_t kCompressionOffset = 479;
  static constexpr std::size_t kComputedOffset = 480;
  static constexpr std::size_t kWorkingDataOffset = 481;
  static constexpr std::size_t kHiddenOffset = 485;
  static constexpr std::size_t kOriginOffset = 486;
  static constexpr std::size_t kOriginFieldNoOffset = 587;
  static constexpr std::size_t kOriginDatabaseOffset = 591;
  static constexpr std::size_t kOriginMax = 100;

  std::array<std::uint8_t, kSize> Data{};

  std::uint8_t GetByte(std::size_t offset) const { return Data[offset]; }
  void SetByte(std::size_t offset, std::uint8_t v) { Data[offset] = v; }
  std::uint16_t GetWord(std::size_t offset) const {
    return static_cast<std::uint16_t>(Data[offset] | (Data[offset + 1] << 8));
  }
  void SetWord(std::size_t offset, std::uint16_t v) {
    Data[offset] = static_cast<std::uint8_t>(v);
    Data[offset + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  // A short string field; a damaged length byte reads as at most max characters.
  std::string GetText(std::size_t offset, std::size_t max) const {
    std::size_t n = Data[offset];
    if (n > max) n = max;
    return std::string(reinterpret_cast<const char*>(&Data[offset + 1]), n);
  }
  // Writes text cut to max characters and zero-fills the rest of the field.
  void SetText(std::size_t offset, std::size_t max, std::string_view text) {
    std::size_t n = text.size() < max ? text.size() : max;
    Data[offset] = static_cast<std::uint8_t>(n);
    if (n > 0) std::memcpy(&Data[offset + 1], text.data(), n);
    std::memset(&Data[offset + 1 + n], 0, max - n);
  }

  std::int16_t FieldNo() const { return static_cast<std::int16_t>(GetWord(kFieldNoOffset)); }
  void SetFieldNo(std::int16_t v) { SetWord(kFieldNoOffset, static_cast<std::uint16_t>(v)); }
  std::string Name() const { return GetText(kNameOffset, kNameMax); }
  void SetName(std::string_view v) { SetText(kNameOffset, kNameMax, v); }
  std::uint8_t DataType() const { return Data[kDataTypeOffset]; }
  void SetDataType(std::uint8_t v) { Data[kDataTypeOffset] = v; }
  std::uint8_t SubType() const { return Data[kSubTypeOffset]; }
  void SetSubType(std::uint8_t v) { Data[kSubTypeOffset] = v; }
  std::uint16_t Size() const { return GetWord(kSizeOffset); }
  void SetSize(std::uint16_t v) { SetWord(kSizeOffset, v); }
  std::uint8_t Decimals() const { return Data[kDecimalsOffset]; }
  void SetDecimals(std::uint8_t v) { Data[kDecimalsOffset] = v; }
  std::uint16_t PhysicalSize() const { return GetWord(kPhysicalSizeOffset); }
  void SetPhysicalSize(std::uint16_t v) { SetWord(kPhysicalSizeOffset, v); }
  std::uint8_t PhysicalDecimals() const { return Data[kPhysicalDecimalsOffset]; }
  void SetPhysicalDecimals(std::uint8_t v) { Data[kPhysicalDecimalsOffset] = v; }
  std::uint16_t Offset() const { return GetWord(kOffsetOffset); }
  void SetOffset(std::uint16_t v) { SetWord(kOffsetOffset, v); }
};

static_assert(sizeof(TFieldDescriptor) == TFieldDescriptor::kSize);

}  // namespace tarn
