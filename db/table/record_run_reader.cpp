/*
 * Serves record images by number from a buffer holding one run of consecutive records, refilled
 * when the number asked for lies outside it. The constructor chooses once between direct reads and
 * the cursor's cache, and sizes the buffer for a full run or a single record. Reading upwards
 * costs one file read per run; stepping back before the run starts a new one there.
 */
#include "db/table/record_run_reader.h"

#include <algorithm>
#include <cstring>

#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/data_file.h"
#include "db/table/record.h"

namespace tarn {

namespace {
constexpr uint32_t kRunBytes = 256 * 1024;
}  // namespace

TRecordRunReader::TRecordRunReader(TDataCursor& cursor)
    : cursor_(cursor),
      file_(*static_cast<TDataFile*>(cursor.Table()->DataFile.get())),
      direct_(Usable(*cursor.Table())),
      size_(file_.GetDiskBlockSize()) {
  // With 1000-byte records a run holds 262144 / 1000 = 262 of them; a record larger than kRunBytes
  // still gets a run of one.
  if (direct_) limit_ = std::max<uint32_t>(1, kRunBytes / size_);
  run_.resize(static_cast<std::size_t>(limit_) * size_);
}

bool TRecordRunReader::Usable(TDataTable& table) {
  auto* file = static_cast<TDataFile*>(table.DataFile.get());
  return file != nullptr && !table.IsRemote() && file->IsOpen && !file->ChangeOpen() &&
         !file->HasDirtyBlocks() && file->GetDiskBlockSize() > 0;
}

const uint8_t* TRecordRunReader::RecordThroughCache(int32_t n) {
  TRecord* r = nullptr;
  if (!cursor_.GetRecordBuffer(n, TReadDirection::Forward, r, false)) cursor_.RaiseError(TARN_FILECORRUPT);
  std::memcpy(run_.data(), r->DataPtr(), std::min<std::size_t>(run_.size(), r->Size));
  cursor_.ReleaseRecordBuffer(r);
  return run_.data();
}

const uint8_t* TRecordRunReader::Record(int32_t n) {
  if (!direct_) return RecordThroughCache(n);
  const uint32_t blocks = file_.GetBlockCount();
  if (n < 1 || static_cast<uint32_t>(n) > blocks) file_.RaiseBuffersCorrupt();
  const auto at = static_cast<uint32_t>(n);
  // count_ starts at 0, so the first call fails this range test and reads.
  if (at < first_ || at >= first_ + count_) {
    // The last run is cut at the end of the file: with 10 blocks and a limit of 4, record 9 gives
    // a run of 2.
    const uint32_t run = std::min(limit_, blocks - at + 1);
    const int64_t offset = file_.GetHeaderSize() + static_cast<int64_t>(at - 1) * size_;
    const int32_t got = file_.ReadBytesAt(run_.data(), static_cast<int32_t>(run * size_), offset);
    if (got != static_cast<int32_t>(run * size_)) file_.RaiseBuffersCorrupt();
    file_.LoadImagesInPlace(run_.data(), run);
    first_ = at;
    count_ = run;
  }
  return run_.data() + static_cast<std::size_t>(at - first_) * size_;
}

}  // namespace tarn
