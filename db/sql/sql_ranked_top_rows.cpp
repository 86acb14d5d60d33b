// TOP rows numbered by the ranks of the rows passing a WHERE (see
// sql_ranked_top_rows.h).
#include "db/sql/sql_ranked_top_rows.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <numeric>

#include "db/engine/codec/le_bytes.h"
#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

// Gathers candidate rows during one read of the source and numbers them at the end. Pass turns a
// physical number into a rank and sets its bit; Take stores a row, its group and its rank at
// matching positions. Finish derives RecordIDs by counting bits, so it must follow the last Pass,
// and each rank given to Take must be one that Pass has marked.
TRankedTopRows::TRankedTopRows(TDataCursor& result, TDataCursor& driver)
    : r_(result), row_size_(result.GetRecordSize()), ranks_(driver) {
  const int32_t last = result.Table()->GetLastRecordID();
  // The largest int32_t has no successor, so adding 1 would overflow; numbering starts at 1
  // instead.
  first_id_ = last == INT32_MAX ? 1 : last + 1;
}

uint32_t TRankedTopRows::Pass(int32_t physical) {
  const uint32_t rank = ranks_.Rank(physical);
  if (rank == 0) return 0;
  const std::size_t word = rank / 64;
  // At least doubling keeps regrowth rare as higher ranks arrive; new words start with no bit set.
  if (word >= passed_.size()) passed_.resize(std::max(word + 1, 2 * passed_.size()), 0);
  passed_[word] |= uint64_t{1} << (rank % 64);
  return rank;
}

void TRankedTopRows::Take(const uint8_t* row, uint32_t group, uint32_t rank) {
  rows_.insert(rows_.end(), row, row + row_size_);
  groups_.push_back(group);
  row_ranks_.push_back(rank);
}

std::size_t TRankedTopRows::PassedBefore(uint32_t rank, const std::vector<uint32_t>& word_counts) const {
  const std::size_t word = rank / 64;
  // Rank 130 is bit 2 of word 2: the mask 3 picks ranks 128 and 129, leaving out the rank itself,
  // and word_counts[2] covers ranks 0 to 127.
  const uint64_t below = (uint64_t{1} << (rank % 64)) - 1;
  return word_counts[word] + static_cast<std::size_t>(std::popcount(passed_[word] & below));
}

bool TRankedTopRows::Finish(int32_t top, const std::function<void(uint8_t* row)>& append) {
  // The passing rows before each bit word, and all of them.
  std::vector<uint32_t> word_counts(passed_.size() + 1, 0);
  for (std::size_t k = 0; k < passed_.size(); ++k)
    word_counts[k + 1] = word_counts[k] + static_cast<uint32_t>(std::popcount(passed_[k]));
  const int64_t passing = word_counts.back();
  // Tested in 64 bits and before the first append, so a refusal leaves the result untouched; a
  // last RecordID equal to INT32_MAX is refused too.
  if (int64_t{first_id_} - 1 + passing >= INT32_MAX) return false;
  const std::size_t count = groups_.size();
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  // Sorts positions rather than rows, so the row bytes stay where they are.
  std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
    return groups_[a] != groups_[b] ? groups_[a] < groups_[b] : row_ranks_[a] < row_ranks_[b];
  });
  const std::size_t kept = std::min(count, static_cast<std::size_t>(std::max(top, 0)));
  {
    r_.KeepRecordIDs = true;
    rtl::TScopeEnd numbered([this] { r_.KeepRecordIDs = false; });
    for (std::size_t k = 0; k < kept; ++k) {
      uint8_t* row = rows_.data() + std::size_t{order[k]} * row_size_;
      const std::size_t before = PassedBefore(row_ranks_[order[k]], word_counts);
      // If first_id_ is 11 and ranks 2, 5 and 7 passed, the row of rank 7 has two before it and
      // gets 13, even when the others are not kept.
      PutLE32(row + kRecordIDOffset, static_cast<uint32_t>(int64_t{first_id_} + static_cast<int64_t>(before)));
      append(row);
    }
  }
  // No passing row takes no RecordID.
  if (passing > 0) r_.Table()->SetLastRecordID(static_cast<int32_t>(first_id_ - 1 + passing));
  return true;
}

}  // namespace tarn
