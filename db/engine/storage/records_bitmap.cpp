#include "db/engine/storage/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace tarn {

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Set bits of a word, inline: without a processor-specific build the
// standard count is a library call, which dominated walks over sparse sets.
inline int32_t CountBits(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int32_t>((x * 0x01010101u) >> 24);
}

// The position (0..31) of the k-th set bit of word counted from the bottom
// (k >= 1, k <= popcount).
int NthSetBitUp(uint32_t word, int32_t k) {
  for (;;) {
    const int bit = std::countr_zero(word);
    if (--k == 0) return bit;
    word &= word - 1;
  }
}

// The position of the k-th set bit counted from the top.
int NthSetBitDown(uint32_t word, int32_t k) {
  for (;;) {
    const int bit = 31 - std::countl_zero(word);
    if (--k == 0) return bit;
    word &= ~(1u << bit);
  }
}

}  // namespace

uint32_t TRecordsBitmap::ValidMask(int32_t w) const {
  if (w == word_count_ - 1 && partial_bits_ != 0) return (1u << partial_bits_) - 1;
  return kAllOnes;
}

void TRecordsBitmap::SortList() const {
  if (list_sorted_) return;
  std::sort(list_.begin(), list_.end());
  list_.erase(std::unique(list_.begin(), list_.end()), list_.end());
  list_sorted_ = true;
}

bool TRecordsBitmap::IsListed() const {
  if (form_ != TForm::List) return false;
  SortList();
  return true;
}

bool TRecordsBitmap::IsListedRecord(int32_t n) const {
  SortList();
  // A walk asks about the record it has just found.
  if (list_found_ < list_.size() && list_[list_found_] == n) return true;
  return std::binary_search(list_.begin(), list_.end(), n);
}

void TRecordsBitmap::MakeWords() const {
  if (form_ == TForm::Words) return;
  if (bits_.size() < static_cast<std::size_t>(word_count_)) bits_.resize(word_count_);
  // Words at and above the word count stay clear, as in the word form.
  std::fill(bits_.begin(), bits_.end(), 0u);
  const TForm form = form_;
  form_ = TForm::Words;
  if (form == TForm::All) SetWordRange(1, all_);
  else
    for (int32_t n : list_) bits_[(n - 1) / 32] |= 1u << ((n - 1) % 32);
  list_.clear();
  list_sorted_ = true;
}

void TRecordsBitmap::CheckListSize() {
  if (form_ == TForm::List && list_.size() > static_cast<std::size_t>(word_count_)) MakeWords();
}

void TRecordsBitmap::SetWordRange(int32_t first, int32_t last) const {
  first = std::max(first, 1);
  last = std::min(last, size_);
  for (int32_t n = first; n <= last;) {
    const int32_t bit = (n - 1) % 32;
    if (bit == 0 && last - n >= 31) {
      bits_[(n - 1) / 32] = kAllOnes;
      n += 32;
    } else {
      bits_[(n - 1) / 32] |= 1u << bit;
      ++n;
    }
  }
}

void TRecordsBitmap::SetSize(int32_t size) {
  if (size < 0) size = 0;
  if (size == size_) return;
  const int32_t old_words = word_count_;
  const bool shrinks = size < size_;
  size_ = size;
  partial_bits_ = size % 32;
  rounded_size_ = partial_bits_ != 0 ? (size / 32) * 32 + 32 : size;
  word_count_ = rounded_size_ / 32;
  if (form_ == TForm::List) {
    if (shrinks) {
      SortList();
      list_.erase(std::upper_bound(list_.begin(), list_.end(), size_), list_.end());
    }
    return;
  }
  if (form_ == TForm::All) {
    all_ = std::min(all_, size_);
    return;
  }
  if (static_cast<std::size_t>(word_count_) > bits_.size()) bits_.resize(word_count_, 0);
  // Clear what lies above the new size: the rest of the last word and every
  // word that was in use before.
  if (word_count_ > 0) bits_[word_count_ - 1] &= ValidMask(word_count_ - 1);
  for (int32_t w = word_count_; w < old_words; ++w) bits_[w] = 0;
}

void TRecordsBitmap::SetRecordOther(int32_t n) {
  switch (form_) {
    case TForm::All:
      if (n <= all_) return;
      if (n == all_ + 1) {
        all_ = n;
        return;
      }
      MakeWords();
      bits_[(n - 1) / 32] |= 1u << ((n - 1) % 32);
      return;
    case TForm::List:
      if (list_sorted_ && !list_.empty() && n <= list_.back()) {
        // A record set again (a walk re-checking what it shows) leaves the
        // list as it is, in order.
        if (std::binary_search(list_.begin(), list_.end(), n)) return;
        list_sorted_ = false;
      }
      list_.push_back(n);
      CheckListSize();
      return;
    case TForm::Words: bits_[(n - 1) / 32] |= 1u << ((n - 1) % 32); return;
  }
}

void TRecordsBitmap::ClearRecordOther(int32_t n) {
  if (form_ == TForm::List) {
    SortList();
    const auto it = std::lower_bound(list_.begin(), list_.end(), n);
    if (it != list_.end() && *it == n) list_.erase(it);
    return;
  }
  if (form_ == TForm::All) {
    if (n > all_) return;
    if (n == all_) {
      --all_;
      return;
    }
  }
  MakeWords();
  bits_[(n - 1) / 32] &= ~(1u << ((n - 1) % 32));
}

int32_t TRecordsBitmap::CountSet() const {
  if (form_ == TForm::All) return all_;
  if (form_ == TForm::List) {
    SortList();
    return static_cast<int32_t>(list_.size());
  }
  // Two words at a time: the clear pairs of a sparse set cost one test.
  int32_t count = 0;
  int32_t w = 0;
  for (; w + 2 <= word_count_; w += 2) {
    uint64_t pair = 0;
    std::memcpy(&pair, bits_.data() + w, 8);
    if (pair == 0) continue;
    count += CountBits(static_cast<uint32_t>(pair)) + CountBits(static_cast<uint32_t>(pair >> 32));
  }
  if (w < word_count_) count += CountBits(bits_[w]);
  return count;
}

std::size_t TRecordsBitmap::ListPlaceAbove(int32_t n) const {
  // A walk steps from the record it found last: the places next to it are
  // tried before a search.
  const std::size_t size = list_.size();
  for (const std::size_t place : {list_found_ + 1, list_found_}) {
    if (place <= size && (place == 0 || list_[place - 1] <= n) && (place == size || list_[place] > n)) return place;
  }
  return static_cast<std::size_t>(std::upper_bound(list_.begin(), list_.end(), n) - list_.begin());
}

bool TRecordsBitmap::FindNext(int32_t& n, int32_t k) const {
  const int32_t start = std::max<int32_t>(n, 0);  // bit index of record start + 1
  if (k < 1 || start >= size_) return false;
  if (form_ == TForm::All) {
    if (static_cast<int64_t>(start) + k > all_) return false;
    n = start + k;
    return true;
  }
  if (form_ == TForm::List) {
    SortList();
    const std::size_t place = ListPlaceAbove(start);
    if (list_.size() - place < static_cast<std::size_t>(k)) return false;
    list_found_ = place + static_cast<std::size_t>(k - 1);
    n = list_[list_found_];
    return true;
  }
  int32_t w = start / 32;
  // The part of the first word from the start bit upwards.
  uint32_t word = bits_[w] & (kAllOnes << (start % 32));
  if (k == 1) {
    // The next set record (a walk's step): the first set bit from here.
    while (word == 0) {
      if (++w >= word_count_) return false;
      word = bits_[w];
    }
    const int32_t found = w * 32 + std::countr_zero(word) + 1;
    if (found > size_) return false;
    n = found;
    return true;
  }
  for (;;) {
    while (word == 0) {
      if (++w >= word_count_) return false;
      word = bits_[w];
    }
    const int32_t count = CountBits(word);
    if (count >= k) {
      const int32_t found = w * 32 + NthSetBitUp(word, k) + 1;
      if (found > size_) return false;
      n = found;
      return true;
    }
    k -= count;
    if (++w >= word_count_) return false;
    word = bits_[w];
  }
}

bool TRecordsBitmap::FindPrior(int32_t& n, int32_t k) const {
  if (k < 1 || n <= 1 || size_ == 0) return false;
  // Record n - 1, kept inside the bitmap.
  const int32_t from = std::min<int32_t>(n - 1, size_);
  if (form_ == TForm::All) {
    const int32_t found = std::min(from, all_) - (k - 1);
    if (found < 1) return false;
    n = found;
    return true;
  }
  if (form_ == TForm::List) {
    SortList();
    const std::size_t place = ListPlaceAbove(from);
    if (place < static_cast<std::size_t>(k)) return false;
    list_found_ = place - static_cast<std::size_t>(k);
    n = list_[list_found_];
    return true;
  }
  // Bit index of record n - 1.
  const int32_t start = from - 1;
  int32_t w = start / 32;
  const int32_t top = start % 32;
  uint32_t word = bits_[w] & (top == 31 ? kAllOnes : ((1u << (top + 1)) - 1));
  for (;;) {
    while (word == 0) {
      if (--w < 0) return false;
      word = bits_[w];
    }
    const int32_t count = CountBits(word);
    if (count >= k) {
      n = w * 32 + NthSetBitDown(word, k) + 1;
      return true;
    }
    k -= count;
    if (--w < 0) return false;
    word = bits_[w];
  }
}

// The whole-bitmap operations run plain loops over the words, two at a time,
// and mask the partial last word once after.

namespace {

// mine[w] = combine(mine[w], theirs[w]) for the first count words.
template <typename Combine>
void CombineWords(uint32_t* mine, const uint32_t* theirs, int32_t count, Combine combine) {
  int32_t w = 0;
  for (; w + 2 <= count; w += 2) {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, mine + w, 8);
    std::memcpy(&b, theirs + w, 8);
    a = combine(a, b);
    std::memcpy(mine + w, &a, 8);
  }
  for (; w < count; ++w) mine[w] = static_cast<uint32_t>(combine(mine[w], theirs[w]));
}

}  // namespace

void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
  if (&other == this) return;
  if (form_ == TForm::All) {
    // Our records 1..all: the other's among them, within our size.
    const int32_t size = size_, all = all_;
    Assign(other);
    SetSize(std::min(all, other.size_));
    SetSize(size);
    return;
  }
  if (other.form_ == TForm::All) {
    if (other.all_ < size_) {
      // Clear our records above the other's last.
      const int32_t size = size_;
      SetSize(other.all_);
      SetSize(size);
    }
    return;
  }
  if (form_ == TForm::List || other.form_ == TForm::List) {
    // The result is no larger than the listed side: kept as a list.
    const TRecordsBitmap& listed = form_ == TForm::List ? *this : other;
    const TRecordsBitmap& tested = form_ == TForm::List ? other : *this;
    listed.SortList();
    std::vector<int32_t> kept;
    kept.reserve(listed.list_.size());
    for (int32_t n : listed.list_)
      if (n <= size_ && tested.IsRecordSet(n)) kept.push_back(n);
    list_.swap(kept);
    list_sorted_ = true;
    form_ = TForm::List;
    return;
  }
  // Their bits above their size are clear, and so are ours after this.
  const int32_t words = std::min(word_count_, other.word_count_);
  CombineWords(bits_.data(), other.bits_.data(), words, [](uint64_t a, uint64_t b) { return a & b; });
  std::fill(bits_.begin() + words, bits_.begin() + word_count_, 0u);
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
  if (&other == this || (form_ == TForm::All && all_ == size_)) return;
  if (other.form_ == TForm::All) {
    const int32_t last = std::min(other.all_, size_);
    if (form_ == TForm::All) {
      all_ = std::max(all_, last);
      return;
    }
    if (last == size_) {
      SetAll();
      return;
    }
    MakeWords();
    SetWordRange(1, last);
    return;
  }
  if (form_ == TForm::All) MakeWords();
  if (other.form_ == TForm::List) {
    other.SortList();
    if (form_ == TForm::List) {
      SortList();
      std::vector<int32_t> merged;
      merged.reserve(list_.size() + other.list_.size());
      const auto end = std::upper_bound(other.list_.begin(), other.list_.end(), size_);
      std::set_union(list_.begin(), list_.end(), other.list_.begin(), end, std::back_inserter(merged));
      list_.swap(merged);
      CheckListSize();
      return;
    }
    for (int32_t n : other.list_) SetRecord(n);
    return;
  }
  MakeWords();
  const int32_t words = std::min(word_count_, other.word_count_);
  CombineWords(bits_.data(), other.bits_.data(), words, [](uint64_t a, uint64_t b) { return a | b; });
  if (words > 0) bits_[words - 1] &= ValidMask(words - 1);
}

void TRecordsBitmap::InvertAll() {
  if (form_ == TForm::All && all_ == size_) {
    ClearAll();
    return;
  }
  if (form_ == TForm::List && list_.empty()) {
    SetAll();
    return;
  }
  MakeWords();
  uint32_t* mine = bits_.data();
  for (int32_t w = 0; w < word_count_; ++w) mine[w] = ~mine[w];
  if (word_count_ > 0) mine[word_count_ - 1] &= ValidMask(word_count_ - 1);
}

void TRecordsBitmap::ClearAll() {
  list_.clear();
  list_sorted_ = true;
  form_ = TForm::List;
}

void TRecordsBitmap::SetAll() {
  list_.clear();
  list_sorted_ = true;
  form_ = TForm::All;
  all_ = size_;
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  if (&other == this) return;
  ClearAll();
  SetSize(other.size_);
  form_ = other.form_;
  all_ = other.all_;
  if (other.form_ == TForm::List) {
    list_ = other.list_;
    list_sorted_ = other.list_sorted_;
  } else if (other.form_ == TForm::Words) {
    if (bits_.size() < static_cast<std::size_t>(word_count_)) bits_.resize(word_count_);
    std::copy(other.bits_.begin(), other.bits_.begin() + word_count_, bits_.begin());
    std::fill(bits_.begin() + word_count_, bits_.end(), 0u);
  }
}

}  // namespace tarn
