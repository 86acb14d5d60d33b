// TRecordRunReader: a cursor's table records read one by one in physical
// order, for a rebuild that reads every record once.  When the table's cache
// holds no changed record (what the file holds is then what the cache would
// give; Usable), they come straight from the data file in runs of consecutive
// records (at most 256 KB), past the block cache: no cache buffer, lookup or
// eviction per record.  Otherwise each is read through the cursor's cache.
//
// Record(n) answers record n's image as the cache keeps it (deciphered in an
// encrypted table), valid until the next call; a record that cannot be read
// raises the file's corrupt error.  A caller must not write the table while
// it reads.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

class TDataCursor;
class TDataTable;
class TDataFile;

class TRecordRunReader {
 public:
  explicit TRecordRunReader(TDataCursor& cursor);

  static bool Usable(TDataTable& table);

  const uint8_t* Record(int32_t n);

 private:
  const uint8_t* RecordThroughCache(int32_t n);

  TDataCursor& cursor_;
  TDataFile& file_;
  bool direct_;
  uint32_t size_;
  uint32_t limit_ = 1;
  std::vector<uint8_t> run_;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
};

}  // namespace tarn
