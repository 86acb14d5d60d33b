/*
 * Moves the table header between disk and a plain in-memory image, and turns a memory budget into
 * a block count.
 */
#include "db/table/table_file_common.h"

namespace tarn {

// Decipher must match the encipher choice of the last write, or the counters come out garbled.
void ReadTableHeader(TEngineFile& file, TDataTable* table, bool decipher,
                     TTableFileHeader& header) {
  ReadHeaderImage(file, header.Bytes.data());
  if (decipher) DecryptTableBuffer(table, header.Bytes.data(), TTableFileHeader::kSize);
}

void WriteTableHeader(TEngineFile& file, TDataTable* table, bool encipher,
                      const TTableFileHeader& header) {
  if (!encipher) {
    WriteHeaderImage(file, header.Bytes.data());
    return;
  }
  // The image in memory stays plain.
  TTableFileHeader copy = header;
  EncryptTableBuffer(table, copy.Bytes.data(), TTableFileHeader::kSize);
  WriteHeaderImage(file, copy.Bytes.data());
}

uint32_t BufferCountFor(int64_t budget, int64_t most, int64_t area, int64_t object) {
  // Keeps the upper bound from falling below 1, which std::clamp requires.
  most = std::max<int64_t>(1, most);
  // With most 50, area 90 and object 10, a budget of 1000 gives 10, and one of 60 divides to 0 and
  // is raised to 1.
  const int64_t n = area != 0 ? budget / (area + object) : most;
  return static_cast<uint32_t>(std::clamp<int64_t>(n, 1, most));
}

}  // namespace tarn
