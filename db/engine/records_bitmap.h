// TRecordsBitmap: a set of 1-based record numbers, one bit per record.
//
// Record n is bit (n - 1) mod 32 (from the least significant bit) of word
// (n - 1) div 32.  The bitmap covers records 1 to Size; bits above Size are
// always clear (SetSize clears them when it shrinks, and the whole-bitmap
// operations touch only valid bits), which CountSet, FindNext and FindPrior
// rely on.  Storage grows with Size and never shrinks.
//
// Record numbers outside 1..Size are not part of the set: IsRecordSet answers
// false for them and SetRecord / ClearRecord ignore them, so a stray number can
// never write past the words.  AndWith and OrWith combine with another bitmap
// as if its records above its own Size were clear: AND clears our records above
// the other's Size, OR leaves them as they are.
//
// FindNext(n, k) searches n + 1, n + 2, ... for the k-th set record (k >= 1);
// FindPrior(n, k) searches n - 1, n - 2, ... down to 1.  Found: n becomes that
// record and the result is true; otherwise n is unchanged.
//
// No lock: the owner serialises access.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

class TRecordsBitmap {
 public:
  TRecordsBitmap() = default;

  int32_t Size() const { return size_; }
  int32_t RoundedSize() const { return rounded_size_; }
  int32_t PartialBits() const { return partial_bits_; }
  int32_t WordCount() const { return word_count_; }
  // Bytes of storage held for the words.
  uint32_t Allocated() const { return static_cast<uint32_t>(bits_.size() * 4); }
  // The words (WordCount of them are in use).
  const uint32_t* Bits() const { return bits_.data(); }

  void SetSize(int32_t size);
  // Asked for every record a walk or a write meets: inline.
  bool IsRecordSet(int32_t n) const {
    if (n < 1 || n > size_) return false;
    return (bits_[static_cast<uint32_t>(n - 1) / 32] >> (static_cast<uint32_t>(n - 1) % 32)) & 1u;
  }
  void SetRecord(int32_t n);
  void ClearRecord(int32_t n);
  int32_t CountSet() const;
  bool FindNext(int32_t& n, int32_t k) const;
  bool FindPrior(int32_t& n, int32_t k) const;
  void AndWith(const TRecordsBitmap& other);
  void OrWith(const TRecordsBitmap& other);
  void InvertAll();
  void ClearAll();
  void SetAll();
  void Assign(const TRecordsBitmap& other);

 private:
  // Mask of the valid bits of word w.
  uint32_t ValidMask(int32_t w) const;

  std::vector<uint32_t> bits_;
  int32_t size_ = 0;
  int32_t rounded_size_ = 0;
  int32_t partial_bits_ = 0;
  int32_t word_count_ = 0;
};

}  // namespace tarn
