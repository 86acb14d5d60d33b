// The first TOP rows chosen from a read in record order (see
// sql_file_order_top.h).
#include "db/sql/sql_file_order_top.h"

#include <algorithm>
#include <numeric>

#include "db/engine/codec/le_bytes.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {
// Rows taken between two drops, at least: a drop's cost is shared by them.
constexpr std::size_t kFileOrderTopSlack = 1024;
}  // namespace

// record_size_ is chosen from the ranked parameter, not from ranked_: members are initialized in
// declaration order, and ranked_ comes after it.
TFileOrderTopRows::TFileOrderTopRows(TDataCursor& result, TDataCursor& driver, int32_t top, std::size_t most_bytes,
                                     bool ranked)
    : r_(result),
      top_(top),
      most_bytes_(most_bytes),
      row_size_(result.GetRecordSize()),
      record_size_(ranked ? sizeof(uint32_t) : driver.GetRecordSize()),
      key_length_(result.GetKeyLength()),
      numbered_(result, driver),
      d_(driver),
      ranked_(ranked) {
  // The key's last field is left out of order_length_, so two rows with equal ordering values
  // compare as 0 here and count as a tie.
  const TIndexDescriptor primary(result.Table()->GetIndexDef(0));
  order_length_ = result.PartialKeyLength(primary.FieldCount() - 1, 0);
  key_.assign(key_length_, 0);
  // A negative TOP counts as 0. With TOP 5 the first drop by count comes at 1029 waiting rows.
  drop_at_ = static_cast<std::size_t>(std::max(top_, 0)) + kFileOrderTopSlack;
}

int TFileOrderTopRows::Compare(std::size_t a, std::size_t b) const {
  return r_.CompareKeys(keys_.data() + a * key_length_, keys_.data() + b * key_length_, order_length_);
}

// For ranked rows this must run before the first Take: ranks_ is empty until then, and both Take
// and Finish dereference it.
bool TFileOrderTopRows::Rank() {
  if (!ranked_) return true;
  ranks_.emplace(r_, d_);
  return ranks_->Ready();
}

bool TFileOrderTopRows::Take(const uint8_t* row, const uint8_t* record, int32_t physical) {
  // A ranked row waits with its record's rank, every passing one marked.
  uint8_t rank[sizeof(uint32_t)];
  if (ranked_) {
    const uint32_t r = ranks_->Pass(physical);
    if (r == 0) return false;
    PutLE32(rank, r);
    record = rank;
  }
  // TOP 0 keeps no row, but this return stands after Pass so that a ranked record is still marked
  // as passing.
  if (top_ <= 0) return true;
  r_.BuildKey(row, key_.data());
  if (barred_ && r_.CompareKeys(key_.data(), bar_.data(), order_length_) > 0) return true;
  const std::size_t bytes = count_ * RowBytes();
  if (count_ >= drop_at_ || bytes + RowBytes() > most_bytes_) {
    Drop();
    // Drop may have set the bar or lowered it, so the row is tested again before it takes space.
    // With a bound of 1000 bytes and rows of 100, the eleventh row forces a drop, and is then
    // added only if at most four rows are left.
    if (barred_ && r_.CompareKeys(key_.data(), bar_.data(), order_length_) > 0) return true;
    // Rows left over half the bound would be dropped again at almost every
    // row: the walk is given up instead.
    if ((count_ + 1) * RowBytes() > most_bytes_ / 2) return false;
  }
  // The three arrays run in parallel: entry i of each belongs to the same waiting row, so they
  // must grow and shrink together.
  rows_.insert(rows_.end(), row, row + row_size_);
  records_.insert(records_.end(), record, record + record_size_);
  keys_.insert(keys_.end(), key_.begin(), key_.end());
  ++count_;
  return true;
}

// With no more than TOP rows waiting nothing can be ruled out, and the bar stays as it was.
void TFileOrderTopRows::Drop() {
  const std::size_t top = static_cast<std::size_t>(std::max(top_, 0));
  if (count_ > top && top > 0) {
    std::vector<uint32_t> order(count_);
    std::iota(order.begin(), order.end(), 0u);
    // Only the TOP-th place is needed, so a partial selection replaces a full sort. With TOP 2 and
    // ordering values 5, 1, 3, 3 the edge is 3, and 1, 3, 3 stay.
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top - 1), order.end(),
                     [this](uint32_t a, uint32_t b) { return Compare(a, b) < 0; });
    const std::size_t edge = order[top - 1];
    // The bar is a copy because the compaction below may overwrite the edge row's key.
    bar_.assign(keys_.begin() + static_cast<std::ptrdiff_t>(edge * key_length_),
                keys_.begin() + static_cast<std::ptrdiff_t>((edge + 1) * key_length_));
    barred_ = true;
    // Kept in the order they came, compacted in place.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      if (r_.CompareKeys(keys_.data() + i * key_length_, bar_.data(), order_length_) > 0) continue;
      if (kept != i) {
        std::copy_n(rows_.begin() + static_cast<std::ptrdiff_t>(i * row_size_), row_size_,
                    rows_.begin() + static_cast<std::ptrdiff_t>(kept * row_size_));
        std::copy_n(records_.begin() + static_cast<std::ptrdiff_t>(i * record_size_), record_size_,
                    records_.begin() + static_cast<std::ptrdiff_t>(kept * record_size_));
        std::copy_n(keys_.begin() + static_cast<std::ptrdiff_t>(i * key_length_), key_length_,
                    keys_.begin() + static_cast<std::ptrdiff_t>(kept * key_length_));
      }
      ++kept;
    }
    count_ = kept;
    rows_.resize(kept * row_size_);
    records_.resize(kept * record_size_);
    keys_.resize(kept * key_length_);
  }
  // The threshold grows with what stayed, so a large tie does not cause a drop at every row: 3000
  // rows left put the next one at 7024.
  drop_at_ = std::max(drop_at_, 2 * count_ + kFileOrderTopSlack);
}

bool TFileOrderTopRows::Finish(const std::function<void(uint8_t* row)>& append) {
  Drop();
  // Ranked by ordering values: rows of equal values share a rank, and
  // their records' positions order them.
  std::vector<uint32_t> order(count_);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return Compare(a, b) < 0; });
  uint32_t rank = 0;
  for (std::size_t k = 0; k < count_; ++k) {
    // Ordering values 1, 3, 3 get ranks 0, 1, 1. As ties share a rank, it does not matter that
    // std::sort may swap them.
    if (k > 0 && Compare(order[k - 1], order[k]) != 0) ++rank;
    const uint8_t* row = rows_.data() + std::size_t{order[k]} * row_size_;
    const uint8_t* record = records_.data() + std::size_t{order[k]} * record_size_;
    if (ranked_) ranks_->Take(row, rank, GetLE32(record));
    else numbered_.Take(row, record, rank);
  }
  rows_ = {};
  records_ = {};
  keys_ = {};
  count_ = 0;
  return ranked_ ? ranks_->Finish(top_, append) : numbered_.Finish(top_, append);
}

}  // namespace tarn
