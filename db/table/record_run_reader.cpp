#include "db/table/record_run_reader.h"

#include <algorithm>

#include "db/engine/data_table.h"
#include "db/table/data_file.h"

namespace tarn {

namespace {
constexpr uint32_t kRunBytes = 256 * 1024;
}  // namespace

TRecordRunReader::TRecordRunReader(TDataTable& table)
    : file_(*static_cast<TDataFile*>(table.DataFile.get())), size_(file_.GetDiskBlockSize()) {
  limit_ = std::max<uint32_t>(1, kRunBytes / size_);
  run_.resize(static_cast<std::size_t>(limit_) * size_);
}

bool TRecordRunReader::Usable(TDataTable& table) {
  auto* file = static_cast<TDataFile*>(table.DataFile.get());
  return file != nullptr && !table.IsRemote() && file->IsOpen && !file->ChangeOpen() &&
         !file->HasDirtyBlocks() && file->GetDiskBlockSize() > 0;
}

const uint8_t* TRecordRunReader::Record(int32_t n) {
  const uint32_t blocks = file_.GetBlockCount();
  if (n < 1 || static_cast<uint32_t>(n) > blocks) file_.RaiseBuffersCorrupt();
  const auto at = static_cast<uint32_t>(n);
  if (at < first_ || at >= first_ + count_) {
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
