// TRecordsBitmap: a set of 1-based record numbers, one bit per record.
//
// Record n is bit (n - 1) mod 32 (from the least significant bit) of word
// (n - 1) div 32.  The bitmap covers records 1 to Size; bits above Size are
// always clear (SetSize clears them when it shrinks, and the whole-bitmap
// operations touch only valid bits), which CountSet, FindNext and FindPrior
// rely on.  Storage grows with Size and never shrinks.
//
// A set of few records, or of every record, is not held as words: while the
// set records number fewer than the words would, they are kept as a list of
// record numbers, and a set with every record 1..Size set is only marked so
// (SetAll; it stays a mark while records are added or taken at its end).  Sizing, clearing and setting all, combining and walking such a
// set then cost in proportion to its records, not to Size, so that a filter
// answered by a few index entries never touches a word per 32 records of the
// table.  The words are made when the list outgrows them, or when Bits is
// asked for.  Either form answers every operation alike.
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
// No lock: the owner serialises access (reads may reorder the list).
#pragma once

#include <cstddef>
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
  // Bytes of storage held for the words and the list.
  uint32_t Allocated() const { return static_cast<uint32_t>((bits_.capacity() + list_.capacity()) * 4); }
  // The words (WordCount of them are in use); a set kept in another form is
  // turned into words first.
  const uint32_t* Bits() const {
    MakeWords();
    return bits_.data();
  }
  // True when the set is kept as a list of record numbers; ListedRecords
  // then gives them in increasing order.
  bool IsListed() const;
  const std::vector<int32_t>& ListedRecords() const { return list_; }

  void SetSize(int32_t size);
  // Asked for every record a walk or a write meets: inline, and for a list
  // without a search when n lies at or past its last record (an empty set,
  // the record locked or written last).
  bool IsRecordSet(int32_t n) const {
    if (n < 1 || n > size_) return false;
    switch (form_) {
      case TForm::Words:
        return (bits_[static_cast<uint32_t>(n - 1) / 32] >> (static_cast<uint32_t>(n - 1) % 32)) & 1u;
      case TForm::All: return n <= all_;
      case TForm::List: break;
    }
    if (list_.empty()) return false;
    if (list_sorted_ && n >= list_.back()) return n == list_.back();
    return IsListedRecord(n);
  }
  // Both inline for the words and for a list's end: a record added after
  // the last one listed, or the last one taken away again.
  void SetRecord(int32_t n) {
    if (n < 1 || n > size_) return;
    if (form_ == TForm::Words) {
      bits_[static_cast<uint32_t>(n - 1) / 32] |= 1u << (static_cast<uint32_t>(n - 1) % 32);
      return;
    }
    if (form_ == TForm::List && list_sorted_ && (list_.empty() || n > list_.back()) &&
        list_.size() < static_cast<std::size_t>(word_count_)) {
      list_.push_back(n);
      return;
    }
    SetRecordOther(n);
  }
  void ClearRecord(int32_t n) {
    if (n < 1 || n > size_) return;
    if (form_ == TForm::Words) {
      bits_[static_cast<uint32_t>(n - 1) / 32] &= ~(1u << (static_cast<uint32_t>(n - 1) % 32));
      return;
    }
    if (form_ == TForm::List && list_sorted_ && (list_.empty() || n >= list_.back())) {
      if (!list_.empty() && n == list_.back()) list_.pop_back();
      return;
    }
    ClearRecordOther(n);
  }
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
  // Words: bits_ holds the set.  List: list_ holds the set records (sorted
  // and without repeats unless list_sorted_ is false).  All: records 1..all_
  // are set, none above.
  enum class TForm : uint8_t { Words, List, All };

  // Mask of the valid bits of word w.
  uint32_t ValidMask(int32_t w) const;
  // A list's search for n (sorting it first when it is out of order).
  bool IsListedRecord(int32_t n) const;
  // SetRecord and ClearRecord past their inline cases.
  void SetRecordOther(int32_t n);
  void ClearRecordOther(int32_t n);
  void SortList() const;
  // The place in the sorted list of the first record above n (the list's
  // size when there is none).
  std::size_t ListPlaceAbove(int32_t n) const;
  void MakeWords() const;
  // Sets records first..last (within 1..Size) in the words.
  void SetWordRange(int32_t first, int32_t last) const;
  // Turns a list that holds more entries than the words would into words.
  void CheckListSize();

  mutable std::vector<uint32_t> bits_;
  mutable std::vector<int32_t> list_;
  mutable TForm form_ = TForm::List;
  mutable bool list_sorted_ = true;
  // The place in the list of the record FindNext or FindPrior found last
  // (only a first guess for the next search: the list may have changed).
  mutable std::size_t list_found_ = 0;
  int32_t all_ = 0;
  int32_t size_ = 0;
  int32_t rounded_size_ = 0;
  int32_t partial_bits_ = 0;
  int32_t word_count_ = 0;
};

}  // namespace tarn
