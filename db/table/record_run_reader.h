// TRecordRunReader: a table's records read in physical order straight from
// its data file, in runs of consecutive records (at most 256 KB), past the
// block cache: a rebuild reading every record once then costs no cache
// buffer, lookup or eviction per record.
//
// Usable for a local table whose cache holds no changed record (what the
// file holds is then what the cache would give) outside a change.  Record(n)
// answers record n's image as the cache keeps it (deciphered in an encrypted
// table), valid until the next call; numbers outside 1..physical count raise
// the file's corrupt error.  A reader reads only the file; a caller must not
// write the table while it reads.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

class TDataTable;
class TDataFile;

class TRecordRunReader {
 public:
  explicit TRecordRunReader(TDataTable& table);

  static bool Usable(TDataTable& table);

  const uint8_t* Record(int32_t n);

 private:
  TDataFile& file_;
  uint32_t size_;
  uint32_t limit_;
  std::vector<uint8_t> run_;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
};

}  // namespace tarn
