// TVnIntegerList: a persistent list of 32-bit integers with an optional range.
//
// The range is active only while Min differs from Max; a value outside it
// raises EOutOfRange "Value must be within %d..%d".  Duplicates are ignored: a
// value already present is not added again, and Add answers the index where it
// already is.  Insert checks its index ("List index out of bounds (%d)").  The
// Min and Max setters refuse a bound that a present value would break, and drag
// the other bound along when they cross it.  A failed operation leaves the list
// as it was.  Changed() runs after every successful change of the values (the
// tab-stop list re-sends its stops there).
//
// Stored form: "Min" and "Max" when not 0, and "Integers" (the values) when the
// list differs from its ancestor (always for an ancestor of another kind; when
// it has values without one).  Reading "Integers" clears and Adds each value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/exception.h"

namespace ui {

class EOutOfRange : public rtl::EListError {
 public:
  using rtl::EListError::EListError;
};

enum TIntegerDuplicates { dupIgnoreInt, dupAcceptInt, dupErrorInt };

class TVnIntegerList : public rtl::TPersistent {
 public:
  TVnIntegerList() = default;
  std::string ClassName() const override { return "TVnIntegerList"; }

  int Count() const { return static_cast<int>(values_.size()); }
  std::int32_t Items(int index) const;
  virtual void Put(int index, std::int32_t value);
  virtual int Add(std::int32_t value);
  void AddList(const TVnIntegerList& other);
  virtual void Clear();
  virtual void Delete(int index);
  void Exchange(int index1, int index2);
  int IndexOf(std::int32_t value) const;
  virtual void Insert(int index, std::int32_t value);
  void Move(int cur_index, int new_index);
  bool Find(std::int32_t value, int* index) const;
  void Sort();
  bool Equals(const TVnIntegerList& other) const { return values_ == other.values_; }
  const std::vector<std::int32_t>& Values() const { return values_; }

  std::int32_t Min() const { return min_; }
  void SetMin(std::int32_t v);
  std::int32_t Max() const { return max_; }
  void SetMax(std::int32_t v);
  bool Sorted() const { return sorted_; }
  TIntegerDuplicates Duplicates() const { return duplicates_; }

  void Assign(const rtl::TPersistent* source) override;

  // The stored form.
  bool MinStored() const { return min_ != 0; }
  bool MaxStored() const { return max_ != 0; }
  bool IntegersStored(const rtl::TPersistent* ancestor) const;
  void ReadMin(std::int32_t v) { min_ = v; }
  void ReadMax(std::int32_t v) { max_ = v; }
  void ReadIntegers(const std::vector<std::int32_t>& values);

 protected:
  // Inserts value at index unless it is already present (duplicates ignored).
  virtual void InsertItem(int index, std::int32_t value);
  virtual void Changed() {}

 private:
  void CheckRange(std::int32_t value) const;
  void CheckIndex(int index) const;
  std::vector<std::int32_t> values_;
  TIntegerDuplicates duplicates_ = dupIgnoreInt;
  std::int32_t min_ = 0;
  std::int32_t max_ = 0;
  bool sorted_ = false;
};

}  // namespace ui
