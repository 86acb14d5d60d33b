#include "db/table/block_run.h"

#include <algorithm>

#include "db/engine/base_file.h"
#include "db/engine/buffered_file.h"
#include "db/engine/data_table.h"

namespace tarn {

namespace {
constexpr uint32_t kRunBytes = 256 * 1024;
}  // namespace

TBlockRun::TBlockRun(TDataTable& table, TBufferedFile& file)
    : table_(table), file_(file), block_size_(file.GetDiskBlockSize()) {
  limit_ = std::max<uint32_t>(1, kRunBytes / block_size_);
  run_.resize(static_cast<std::size_t>(limit_) * block_size_);
}

bool TBlockRun::Usable(TDataTable& table, TBufferedFile& file, int32_t free_head) {
  // A run journal that holds the files' old lengths needs no image of a
  // block past them (the files are cut back): such a run may go on.
  return table.Private && !table.InTransaction() && !table.IsRemote() &&
         (!table.HoldsWriteBack() || table.WritesPastEnd()) &&
         file.IsOpen && !file.ChangeOpen() && free_head == 0;
}

uint32_t TBlockRun::Append() {
  const uint32_t n = file_.GetBlockCount() + 1;
  // A cached copy of a block past the end would hide what is written here.
  if (file_.IsCached(n)) file_.RaiseBuffersCorrupt();
  file_.BlockAdded();
  return n;
}

void TBlockRun::Put(TBuffer& block) {
  if (count_ > 0 && (block.BlockNumber != first_ + count_ || count_ == limit_)) Flush();
  if (count_ == 0) first_ = block.BlockNumber;
  block.SaveToDisk(run_.data() + static_cast<std::size_t>(count_) * block_size_);
  block.MarkClean();
  ++count_;
}

void TBlockRun::Flush() {
  if (count_ == 0) return;
  file_.CheckCanGrow();
  {
    TFileAccessGuard guard(file_.File);
    file_.Seek(0, file_.GetHeaderSize() + static_cast<int64_t>(first_ - 1) * block_size_);
    file_.WriteBytes(run_.data(), static_cast<int32_t>(static_cast<int64_t>(count_) * block_size_));
  }
  table_.MarkWritten();
  count_ = 0;
}

}  // namespace tarn
