/*
 * Sorted batches enter through Write, pass entry by entry through one write buffer to the end of a
 * scratch file, and come back through Merge, where a heap picks the next row among buffered
 * readers. An entry is the record's bytes with its key right behind, so merging compares stored
 * keys and builds none. A run is just an offset and a count, and end_ counts flushed bytes only,
 * so the write buffer must be flushed before a run is read or a merged run's start is taken.
 */
#include "db/sql/sql_row_runs.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "db/engine/data_directory.h"
#include "db/engine/storage/storage_errors.h"
#include "db/table/data_cursor.h"
#include "db/table/prefetch_ahead.h"
#include "platform/os/system_info.h"

namespace tarn {

namespace {
constexpr std::size_t kMaxFanIn = 64;
constexpr std::size_t kMaxWriteBytes = std::size_t{4} << 20;
}  // namespace

// One run read through a buffer of whole rows.
class TRowRuns::TReader {
 public:
  TReader(TRowRuns& runs, TRun run, std::size_t rows)
      : runs_(runs), offset_(run.Offset), left_(run.Count), buffer_(rows * runs.entry_) {
    Fill();
  }
  bool Done() const { return at_ == have_; }
  uint8_t* Row() { return buffer_.data() + at_ * runs_.entry_; }
  // May refill the buffer, so a pointer from Row holds only until this call.
  void Next() {
    if (++at_ == have_) Fill();
  }

 private:
  void Fill() {
    // Equal positions make Done true, which is how a reader with no rows left reports its end.
    at_ = have_ = 0;
    if (left_ == 0) return;
    // The last read is cut to the rows left: a run of 10 rows with a 4-row buffer is read as 4, 4
    // and 2.
    const std::size_t rows = std::min(left_, buffer_.size() / runs_.entry_);
    const auto bytes = static_cast<int64_t>(rows * runs_.entry_);
    if (runs_.file_->ReadAt(buffer_.data(), bytes, offset_) != bytes)
      RaiseLastOSError(TARN_READERR, runs_.c_.GetTableName());
    offset_ += bytes;
    left_ -= rows;
    have_ = rows;
  }

  TRowRuns& runs_;
  int64_t offset_;
  std::size_t left_;
  std::vector<uint8_t> buffer_;
  std::size_t at_ = 0, have_ = 0;
};

TRowRuns::TRowRuns(TDataCursor& cursor, std::size_t record_size, std::size_t budget)
    : c_(cursor), record_size_(record_size), key_length_(cursor.GetKeyLength()) {
  entry_ = std::max<std::size_t>(record_size_ + key_length_, 1);
  const std::size_t budget_rows = std::max<std::size_t>(budget / entry_, 1);
  // With a budget of 10,000 bytes and 100-byte entries, 100 rows fit, so 25 runs merge at once and
  // the write buffer holds 12 rows. At least 2 is needed, since groups of one run would never
  // shorten the list in Merge.
  fan_in_ = std::clamp<std::size_t>(budget_rows / 4, 2, kMaxFanIn);
  reads_ = std::max(budget / 4, entry_ * fan_in_);
  out_.resize(std::clamp(budget / 8 / entry_, std::size_t{1}, std::max<std::size_t>(kMaxWriteBytes / entry_, 1)) *
              entry_);
}

TRowRuns::~TRowRuns() = default;

void TRowRuns::Open() {
  if (file_) return;
  if (c_.Database() != nullptr) file_ = os::CreateAnonymousOSFile(c_.Database()->Directory);
  if (!file_) file_ = os::CreateAnonymousOSFile(os::GetTempDirectory());
  if (!file_) RaiseLastOSError(TARN_WRITEERR, c_.GetTableName());
}

void TRowRuns::Put(const uint8_t* record, const uint8_t* key) {
  // The buffer is a whole number of entries, at least one, so after a flush the next entry fits.
  if (out_used_ + entry_ > out_.size()) FlushWrites();
  std::memcpy(out_.data() + out_used_, record, record_size_);
  std::memcpy(out_.data() + out_used_ + record_size_, key, key_length_);
  out_used_ += entry_;
}

void TRowRuns::FlushWrites() {
  if (out_used_ == 0) return;
  Open();
  const auto bytes = static_cast<int64_t>(out_used_);
  if (file_->WriteAt(out_.data(), bytes, end_) != bytes) RaiseLastOSError(TARN_WRITEERR, c_.GetTableName());
  end_ += bytes;
  out_used_ = 0;
}

void TRowRuns::Write(const uint8_t* records, const uint8_t* keys, const uint32_t* order, std::size_t count) {
  if (count == 0) return;
  // Bytes still in the write buffer reach the file before this run's, so they count towards its
  // start.
  const int64_t start = end_ + static_cast<int64_t>(out_used_);
  for (std::size_t k = 0; k < count; ++k) {
    PrefetchAhead(records, order, k, count, record_size_);
    Put(records + std::size_t{order[k]} * record_size_, keys + std::size_t{order[k]} * key_length_);
  }
  FlushWrites();
  runs_.push_back({start, count});
  rows_ += count;
}

void TRowRuns::MergeRuns(std::size_t first, std::size_t last, const std::function<void(uint8_t* row)>& emit) {
  const std::size_t n = last - first;
  const std::size_t rows_each = std::max<std::size_t>(reads_ / n / entry_, 1);
  std::vector<TReader> readers;
  readers.reserve(n);
  for (std::size_t i = first; i < last; ++i) readers.emplace_back(*this, runs_[i], rows_each);
  // A heap whose top is the reader with the least key; of equal keys, the
  // run written first.
  const auto after = [&](std::size_t a, std::size_t b) {
    const int c = c_.CompareKeys(readers[a].Row() + record_size_, readers[b].Row() + record_size_, key_length_);
    return c != 0 ? c > 0 : a > b;
  };
  std::vector<std::size_t> heap;
  for (std::size_t i = 0; i < n; ++i)
    if (!readers[i].Done()) heap.push_back(i);
  std::make_heap(heap.begin(), heap.end(), after);
  while (!heap.empty()) {
    // The comparison reads each reader's current row, so a reader is taken out of the heap before
    // it advances and put back only if it has a row.
    std::pop_heap(heap.begin(), heap.end(), after);
    TReader& r = readers[heap.back()];
    emit(r.Row());
    r.Next();
    if (r.Done()) heap.pop_back();
    else std::push_heap(heap.begin(), heap.end(), after);
  }
}

TRowRuns::TRun TRowRuns::MergeGroup(std::size_t first, std::size_t last) {
  // The start is taken before Put moves end_, and is right because Merge and each earlier group
  // leave the write buffer empty.
  const TRun merged{end_, [&] {
                      std::size_t count = 0;
                      for (std::size_t i = first; i < last; ++i) count += runs_[i].Count;
                      return count;
                    }()};
  MergeRuns(first, last, [this](uint8_t* row) { Put(row, row + record_size_); });
  FlushWrites();
  return merged;
}

void TRowRuns::Merge(const std::function<void(uint8_t* record)>& take) {
  FlushWrites();
  // Groups of consecutive runs become one run each, so that runs written
  // earlier still come first among equal keys.
  while (runs_.size() > fan_in_) {
    std::vector<TRun> longer;
    for (std::size_t i = 0; i < runs_.size(); i += fan_in_) {
      const std::size_t last = std::min(i + fan_in_, runs_.size());
      // With a fan-in of 25, 60 runs become groups of 25, 25 and 10, then one last merge of 3. A
      // lone run left over keeps its place in the file and is not copied.
      longer.push_back(last - i == 1 ? runs_[i] : MergeGroup(i, last));
    }
    runs_ = std::move(longer);
  }
  MergeRuns(0, runs_.size(), take);
  runs_.clear();
  rows_ = 0;
  file_.reset();
  end_ = 0;
}

}  // namespace tarn
