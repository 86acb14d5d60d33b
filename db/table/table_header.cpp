/*
 * Builds, checks and moves the 512-byte header image. For an opened file the image is read first,
 * then its version is checked, and the signature only once the version is the current one.
 */
#include "db/table/table_header.h"

#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/codec/digest.h"
#include "db/engine/storage/storage_errors.h"

namespace tarn {

std::string TTableFileHeader::GetText(std::size_t at, std::size_t max) const {
  // The byte at `at` holds the length, so a field takes max + 1 bytes. A stored length of 200 with
  // max 100 reads 100 characters.
  std::size_t n = Bytes[at];
  if (n > max) n = max;
  return std::string(reinterpret_cast<const char*>(&Bytes[at + 1]), n);
}

void TTableFileHeader::SetText(std::size_t at, std::size_t max, std::string_view text) {
  std::size_t n = text.size() < max ? text.size() : max;
  Bytes[at] = static_cast<uint8_t>(n);
  if (n) std::memcpy(&Bytes[at + 1], text.data(), n);
  // Clears the rest of the field so that nothing of a longer earlier text stays behind: "abc" with
  // max 100 zeroes 97 bytes.
  std::memset(&Bytes[at + 1 + n], 0, max - n);
}

void TTableFileHeader::InitNew() {
  Bytes.fill(0);
  Bytes[kVersion] = kTableFormatVersion;
  const TDigest& digest = GetEngine().EngineSignatureDigest();
  std::memcpy(&Bytes[kSignature], digest.data(), digest.size());
  Put32(kNextBlock, 1);
}

void CheckTableFileFormat(const TTableFileHeader& header, std::string_view table,
                          std::string_view database) {
  const uint8_t version = header.Version();
  if (version != kTableFormatVersion) {
    RaiseTableError(GetEngine().IsKnownTableVersion(version) ? TARN_OLDVERSION : TARN_BADSIGNATURE,
                    table, database);
  }
  const uint8_t* stored = &header.Bytes[TTableFileHeader::kSignature];
  if (SameDigest(stored, GetEngine().EngineSignatureDigest().data())) return;
  static const TDigest default_digest = DigestString(kDefaultEngineSignature);
  if (SameDigest(stored, default_digest.data())) return;
  RaiseTableError(TARN_BADSIGNATURE, table, database);
}

void ReadHeaderImage(TEngineFile& file, uint8_t* image) {
  file.ReadBytesAt(image, static_cast<int32_t>(TTableFileHeader::kSize), 0);
}

void WriteHeaderImage(TEngineFile& file, const uint8_t* image) {
  // Held over both calls, because the write lands wherever the seek left the file position.
  TFileAccessGuard guard(file.File);
  file.Seek(0, 0);
  file.WriteBytes(image, static_cast<int32_t>(TTableFileHeader::kSize));
}

}  // namespace tarn
