// TTableFileHeader: the 512-byte header image at the start of every table file.
//
// Bytes 0..32 are common to the data, index and BLOB files: change counter (0),
// version (8, 6 for this engine), digest of the engine signature (9..24),
// free-list head (25), next block number (29).  The rest depends on the file
// kind; the offsets of all three kinds are named here.  The image is plain in
// memory; callers encipher copies where the file kind asks for it.
//
// CheckTableFileFormat raises 12035 for a known older version, 12036 for an
// unknown version or a foreign signature (the digest of "MCSCDV_MJP" is always
// accepted beside the engine's own).  ReadHeaderImage / WriteHeaderImage move
// the 512 bytes at offset 0 inside the file's access section; a file shorter
// than its header raises 9217 there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/storage/engine_file.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

inline constexpr uint8_t kTableFormatVersion = 6;
inline constexpr char kDefaultEngineSignature[] = "MCSCDV_MJP";

struct TTableFileHeader {
  static constexpr std::size_t kSize = 512;

  // Common part.
  static constexpr std::size_t kChangeCount = 0;
  static constexpr std::size_t kVersion = 8;
  static constexpr std::size_t kSignature = 9;
  static constexpr std::size_t kFreeHead = 25;
  static constexpr std::size_t kNextBlock = 29;

  // Data file.
  static constexpr std::size_t kLastRecordID = 33;
  static constexpr std::size_t kLastAutoInc = 37;
  static constexpr std::size_t kRecordCount = 41;
  static constexpr std::size_t kRecordSize = 45;
  static constexpr std::size_t kFieldCount = 47;
  static constexpr std::size_t kBlobFieldCount = 49;
  static constexpr std::size_t kBlobBlockSize = 51;
  static constexpr std::size_t kBlobRevision = 55;
  static constexpr std::size_t kIndexPageSize = 59;
  static constexpr std::size_t kLastUpdated = 63;
  static constexpr std::size_t kDescription = 71;
  static constexpr std::size_t kDescriptionMax = 100;
  static constexpr std::size_t kEncrypted = 172;
  static constexpr std::size_t kPasswordCheck = 173;
  static constexpr std::size_t kLocaleID = 189;
  static constexpr std::size_t kUserMajor = 193;
  static constexpr std::size_t kUserMinor = 195;
  static constexpr std::size_t kDataChangedFlag = 197;

  // Index file.
  static constexpr std::size_t kIndexCount = 33;
  static constexpr std::size_t kRootPages = 34;
  static constexpr std::size_t kDataRootPages = 162;
  static constexpr std::size_t kIndexChangedFlag = 290;

  // BLOB file.
  static constexpr std::size_t kBlobChangedFlag = 33;

  // Days between 1 January of year 1 and 30 December 1899, taken off the stored
  // last-update time.
  static constexpr double kLastUpdatedBias = 693594.0;

  std::array<uint8_t, kSize> Bytes{};

  int32_t Get32(std::size_t at) const { return GetLE32s(&Bytes[at]); }
  void Put32(std::size_t at, int32_t v) { PutLE32(&Bytes[at], static_cast<uint32_t>(v)); }
  uint16_t Get16(std::size_t at) const { return GetLE16(&Bytes[at]); }
  void Put16(std::size_t at, uint16_t v) { PutLE16(&Bytes[at], v); }
  uint8_t Get8(std::size_t at) const { return Bytes[at]; }
  void Put8(std::size_t at, uint8_t v) { Bytes[at] = v; }

  int32_t ChangeCount() const { return Get32(kChangeCount); }
  // Raises the change counter by one (wrapping as a 32-bit value).
  void BumpChangeCount() {
    PutLE32(&Bytes[kChangeCount], GetLE32(&Bytes[kChangeCount]) + 1u);
  }
  uint8_t Version() const { return Bytes[kVersion]; }
  int32_t FreeHead() const { return Get32(kFreeHead); }
  int32_t NextBlock() const { return Get32(kNextBlock); }

  // Short string of at most max characters at `at` (a damaged length reads as max).
  std::string GetText(std::size_t at, std::size_t max) const;
  void SetText(std::size_t at, std::size_t max, std::string_view text);

  // Zeroes the image, then version 6, the engine's signature digest and next
  // block number 1.
  void InitNew();
};

// The format checks of an opened file (version, then signature).
void CheckTableFileFormat(const TTableFileHeader& header, std::string_view table,
                          std::string_view database);

void ReadHeaderImage(TEngineFile& file, uint8_t* image);
void WriteHeaderImage(TEngineFile& file, const uint8_t* image);

}  // namespace tarn
