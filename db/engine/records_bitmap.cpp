#include "db/engine/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

void TRecordsBitmap::SetSize(int32_t size) {
  if (size < 0) size = 0;
  if (size == size_) return;
  const int32_t old_words = word_count_;
  size_ = size;
  partial_bits_ = size % 32;
  rounded_size_ = partial_bits_ != 0 ? (size / 32) * 32 + 32 : size;
  word_count_ = rounded_size_ / 32;
  if (static_cast<std::size_t>(word_count_) > bits_.size()) bits_.resize(word_count_, 0);
  // Clear what lies above the new size: the rest of the last word and every
  // word that was in use before.
  if (word_count_ > 0) bits_[word_count_ - 1] &= ValidMask(word_count_ - 1);
  for (int32_t w = word_count_; w < old_words; ++w) bits_[w] = 0;
}

void TRecordsBitmap::SetRecord(int32_t n) {
  if (n < 1 || n > size_) return;
  bits_[(n - 1) / 32] |= 1u << ((n - 1) % 32);
}

void TRecordsBitmap::ClearRecord(int32_t n) {
  if (n < 1 || n > size_) return;
  bits_[(n - 1) / 32] &= ~(1u << ((n - 1) % 32));
}

int32_t TRecordsBitmap::CountSet() const {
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

bool TRecordsBitmap::FindNext(int32_t& n, int32_t k) const {
  const int32_t start = std::max<int32_t>(n, 0);  // bit index of record start + 1
  if (k < 1 || start >= size_) return false;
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
  // Bit index of record n - 1, kept inside the bitmap.
  const int32_t start = std::min<int32_t>(n - 2, size_ - 1);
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
  // Their bits above their size are clear, and so are ours after this.
  const int32_t words = std::min(word_count_, other.word_count_);
  CombineWords(bits_.data(), other.bits_.data(), words, [](uint64_t a, uint64_t b) { return a & b; });
  std::fill(bits_.begin() + words, bits_.begin() + word_count_, 0u);
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
  const int32_t words = std::min(word_count_, other.word_count_);
  CombineWords(bits_.data(), other.bits_.data(), words, [](uint64_t a, uint64_t b) { return a | b; });
  if (words > 0) bits_[words - 1] &= ValidMask(words - 1);
}

void TRecordsBitmap::InvertAll() {
  uint32_t* mine = bits_.data();
  for (int32_t w = 0; w < word_count_; ++w) mine[w] = ~mine[w];
  if (word_count_ > 0) mine[word_count_ - 1] &= ValidMask(word_count_ - 1);
}

void TRecordsBitmap::ClearAll() {
  std::fill(bits_.begin(), bits_.begin() + word_count_, 0u);
}

void TRecordsBitmap::SetAll() {
  std::fill(bits_.begin(), bits_.begin() + word_count_, kAllOnes);
  if (word_count_ > 0) bits_[word_count_ - 1] &= ValidMask(word_count_ - 1);
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  if (&other == this) return;
  SetSize(other.size_);
  std::copy(other.bits_.begin(), other.bits_.begin() + word_count_, bits_.begin());
}

}  // namespace tarn
