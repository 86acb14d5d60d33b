#include "db/table/block_run.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "db/engine/storage/base_file.h"
#include "db/engine/storage/buffered_file.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/storage_errors.h"
#include "db/table/run_writer.h"

namespace tarn {

namespace {
constexpr int64_t kRunBytes = 256 * 1024;
// A run takes a writer thread once it has written this much: shorter runs
// (most of them) are not worth a thread.
constexpr int64_t kThreadFrom = int64_t{4} << 20;
}  // namespace

TBlockRun::TBlockRun(TDataTable& table, TBufferedFile& file)
    : table_(table), file_(file), block_size_(file.GetDiskBlockSize()) {
  // A boundary is passed by less than a block.
  run_.resize(static_cast<std::size_t>(kRunBytes) + block_size_);
  // Nothing but this run writes such a table's file while it lasts.
  thread_allowed_ = table.Private && !table.HoldsWriteBack() && !file.InMemory;
  // An emptied result table keeps its buffers cached for its next fill:
  // those past the end go before blocks are written there.
  if (table.Private) file.DropBlocksPastEnd();
}

TBlockRun::~TBlockRun() = default;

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
  block.SaveToDisk(Slot(block.BlockNumber));
  block.MarkClean();
  Placed(block.BlockNumber);
}

void TBlockRun::PutImage(uint32_t number, const uint8_t* image) {
  std::memcpy(Slot(number), image, block_size_);
  Placed(number);
}

uint8_t* TBlockRun::Slot(uint32_t number) {
  if (used_ > 0 && number != next_) Flush();
  if (used_ == 0) start_ = file_.GetHeaderSize() + static_cast<int64_t>(number - 1) * block_size_;
  return run_.data() + used_;
}

void TBlockRun::Placed(uint32_t number) {
  used_ += block_size_;
  next_ = number + 1;
  const int64_t boundary = (start_ + static_cast<int64_t>(used_)) / kRunBytes * kRunBytes;
  if (boundary > start_) WritePending(static_cast<std::size_t>(boundary - start_));
}

void TBlockRun::Flush() {
  if (used_ > 0) WritePending(used_);
  if (writer_ && !writer_->Wait()) RaiseWriteError();
}

void TBlockRun::WritePending(std::size_t bytes) {
  file_.CheckCanGrow();
  if (!writer_ && thread_allowed_ && written_ >= kThreadFrom) {
    try {
      writer_ = std::make_unique<TRunWriter>(*file_.File, file_.Handle, run_.size());
    } catch (const std::system_error&) {
      thread_allowed_ = false;  // no thread: the run writes its parts itself
    }
  }
  if (writer_) {
    HandOver(bytes);
  } else {
    {
      TFileAccessGuard guard(file_.File);
      file_.Seek(0, start_);
      file_.WriteBytes(run_.data(), static_cast<int32_t>(bytes));
    }
    std::memmove(run_.data(), run_.data() + bytes, used_ - bytes);
  }
  table_.MarkWritten();
  used_ -= bytes;
  start_ += static_cast<int64_t>(bytes);
  written_ += static_cast<int64_t>(bytes);
}

void TBlockRun::HandOver(std::size_t bytes) {
  if (!file_.IsOpen || !file_.File) RaiseWriteError();
  table_.BeforeFileWrite();
  std::vector<uint8_t> full = std::exchange(run_, writer_->TakeBuffer());
  std::memcpy(run_.data(), full.data() + bytes, used_ - bytes);
  if (!writer_->Write(std::move(full), bytes, start_)) RaiseWriteError();
}

void TBlockRun::RaiseWriteError() const { RaiseTableError(TARN_WRITEERR, file_.FileName); }

}  // namespace tarn
