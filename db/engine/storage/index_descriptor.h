// TIndexDescriptor: the 768-byte definition of one index, and TIndexCompression.
//
// Offsets: 0 name (short string, 60), 61 key length (uint16), 126 descending,
// 127 case-insensitive, 128 unique, 129 compression, 130 key field count,
// 131 + k - 1 descending flag of key field k, 259 + 2(k - 1) field number of
// key field k (int16; -1 RecordID, -2 RecordHash; 0 after the last), 515
// no-counts, 516 restructuring mark, 517 repair removal mark; the rest zero.
// The image is stored as it is in the index definition area (slot k at
// 512 + 768k) and travels on the wire unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/codec/le_bytes.h"

namespace tarn {

enum TIndexCompression : uint8_t { icNone = 0, icDuplicateByte = 1, icTrailingByte = 2, icFull = 3 };

inline constexpr int kMaxIndexFields = 128;
inline constexpr int kMaxSecondaryIndexes = 30;
inline constexpr int kTextIndexSlot = 31;
inline constexpr int kIndexSlotCount = 32;
inline constexpr int kMaxKeyLength = 4106;
inline constexpr uint16_t kTextIndexKeyLength = 68;
inline constexpr char kTextIndexName[] = "Sys Text";

struct TIndexDescriptor {
  static constexpr std::size_t kSize = 768;
  static constexpr std::size_t kName = 0;
  static constexpr std::size_t kNameMax = 60;
  static constexpr std::size_t kKeyLength = 61;
  static constexpr std::size_t kDescending = 126;
  static constexpr std::size_t kCaseInsensitive = 127;
  static constexpr std::size_t kUnique = 128;
  static constexpr std::size_t kCompression = 129;
  static constexpr std::size_t kFieldCount = 130;
  static constexpr std::size_t kFieldDescending = 131;
  static constexpr std::size_t kFieldNumbers = 259;
  static constexpr std::size_t kNoCounts = 515;
  static constexpr std::size_t kRestructureMark = 516;
  static constexpr std::size_t kRemovalMark = 517;

  std::array<uint8_t, kSize> Data{};

  TIndexDescriptor() = default;
  explicit TIndexDescriptor(const std::array<uint8_t, kSize>& image) : Data(image) {}

  std::string Name() const;
  void SetName(std::string_view name);
  uint16_t KeyLength() const { return GetLE16(&Data[kKeyLength]); }
  void SetKeyLength(uint16_t n) { PutLE16(&Data[kKeyLength], n); }
  bool Unique() const { return Data[kUnique] != 0; }
  uint8_t Compression() const { return Data[kCompression]; }
  bool NoCounts() const { return Data[kNoCounts] != 0; }
  uint8_t FieldCount() const { return Data[kFieldCount]; }
  // k from 1 to 128; any other k reads as 0 and is not stored.
  int16_t FieldNumber(int k) const {
    return ValidField(k) ? GetLE16s(&Data[kFieldNumbers + 2 * (k - 1)]) : 0;
  }
  void SetFieldNumber(int k, int16_t n) {
    if (ValidField(k)) PutLE16(&Data[kFieldNumbers + 2 * (k - 1)], static_cast<uint16_t>(n));
  }
  bool FieldDescending(int k) const { return ValidField(k) && Data[kFieldDescending + k - 1] != 0; }
  static bool ValidField(int k) { return k >= 1 && k <= 128; }
};

static_assert(sizeof(TIndexDescriptor) == TIndexDescriptor::kSize);

// The primary index on RecordID that stands in when none is defined.
TIndexDescriptor MakeDefaultPrimaryIndex();
// The full-text index over the given field numbers (at most 128 are taken).
TIndexDescriptor MakeTextIndex(const int16_t* fields, int count);

}  // namespace tarn
