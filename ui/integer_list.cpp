/*
 * Holds a vector of 32-bit values and guards it with index, range and duplicate checks. The
 * methods that change one value check first, alter the vector next and call Changed() last, so a
 * throw from a check comes before that value is touched. Add and Insert both end in InsertItem,
 * which repeats the range and duplicate tests. AddList and ReadIntegers feed their values through
 * Add one by one, while Assign checks the whole source before it replaces anything.
 */
#include "ui/integer_list.h"

#include <algorithm>

namespace ui {

namespace {
std::string OutOfBounds(int index) { return "List index out of bounds (" + std::to_string(index) + ")"; }
}  // namespace

void TVnIntegerList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw rtl::EListError(OutOfBounds(index));
}

void TVnIntegerList::CheckRange(std::int32_t value) const {
  // Equal bounds switch the check off instead of allowing one value: with 20..20, -5 passes.
  if (min_ != max_ && (value < min_ || value > max_))
    throw EOutOfRange("Value must be within " + std::to_string(min_) + ".." + std::to_string(max_));
}

std::int32_t TVnIntegerList::Items(int index) const {
  CheckIndex(index);
  return values_[static_cast<size_t>(index)];
}

void TVnIntegerList::Put(int index, std::int32_t value) {
  // With both arguments bad, the range error is the one raised. Duplicates are not looked for
  // here: Put(1, 5) on {5, 6} gives {5, 5}.
  CheckRange(value);
  CheckIndex(index);
  values_[static_cast<size_t>(index)] = value;
  Changed();
}

// Binary search, so the values must be in ascending order. *index is set on failure too, to the
// place where value would go: 9 in {4, 8, 15} gives false and 2.
bool TVnIntegerList::Find(std::int32_t value, int* index) const {
  auto it = std::lower_bound(values_.begin(), values_.end(), value);
  *index = static_cast<int>(it - values_.begin());
  return it != values_.end() && *it == value;
}

int TVnIntegerList::Add(std::int32_t value) {
  // An unsorted list appends; for a sorted one Find replaces this with the ordered position.
  int at = Count();
  if (sorted_ && Find(value, &at)) {
    if (duplicates_ == dupIgnoreInt) return at;
    if (duplicates_ == dupErrorInt) throw rtl::EListError("Duplicates not allowed");
  }
  // An ignored duplicate answers where the value already is.
  if (duplicates_ == dupIgnoreInt) {
    const int existing = IndexOf(value);
    if (existing >= 0) {
      // ReadMin and ReadMax set bounds without looking at the values, so one already present may
      // lie outside them; it raises here too.
      CheckRange(value);
      return existing;
    }
  }
  InsertItem(at, value);
  return at;
}

// Does not check index, which must lie in 0..Count(). An ignored duplicate returns without
// Changed().
void TVnIntegerList::InsertItem(int index, std::int32_t value) {
  CheckRange(value);
  if (duplicates_ == dupIgnoreInt && IndexOf(value) >= 0) return;
  values_.insert(values_.begin() + index, value);
  Changed();
}

void TVnIntegerList::Insert(int index, std::int32_t value) {
  if (sorted_) throw rtl::EListError("Operation not allowed on sorted list");
  // Count() itself is allowed and appends.
  if (index < 0 || index > Count()) throw rtl::EListError(OutOfBounds(index));
  InsertItem(index, value);
}

void TVnIntegerList::AddList(const TVnIntegerList& other) {
  const std::vector<std::int32_t> copy = other.values_;  // other may be this list
  for (std::int32_t v : copy) Add(v);
}

void TVnIntegerList::Clear() {
  values_.clear();
  Changed();
}

void TVnIntegerList::Delete(int index) {
  CheckIndex(index);
  values_.erase(values_.begin() + index);
  Changed();
}

void TVnIntegerList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(values_[static_cast<size_t>(index1)], values_[static_cast<size_t>(index2)]);
  Changed();
}

void TVnIntegerList::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  CheckIndex(cur_index);
  CheckIndex(new_index);
  const std::int32_t v = values_[static_cast<size_t>(cur_index)];
  values_.erase(values_.begin() + cur_index);
  // new_index is the place in the finished list: Move(0, 2) on {5, 6, 7} erases to {6, 7}, then
  // inserts at the end for {6, 7, 5}.
  values_.insert(values_.begin() + new_index, v);
  Changed();
}

int TVnIntegerList::IndexOf(std::int32_t value) const {
  if (sorted_) {
    int at = 0;
    return Find(value, &at) ? at : -1;
  }
  auto it = std::find(values_.begin(), values_.end(), value);
  return it == values_.end() ? -1 : static_cast<int>(it - values_.begin());
}

void TVnIntegerList::Sort() {
  if (sorted_ || Count() < 2) return;
  std::sort(values_.begin(), values_.end());
  Changed();
}

void TVnIntegerList::SetMin(std::int32_t v) {
  if (v == min_) return;
  for (std::int32_t x : values_)
    if (x < v)
      throw EOutOfRange("Unable to set new minimum value.\rList contains values below " + std::to_string(v));
  min_ = v;
  // Equal bounds after the drag mean that no range is active until one of them moves again.
  if (max_ < min_) max_ = min_;
}

void TVnIntegerList::SetMax(std::int32_t v) {
  if (v == max_) return;
  for (std::int32_t x : values_)
    if (x > v)
      throw EOutOfRange("Unable to set new maximum value.\rList contains values above " + std::to_string(v));
  max_ = v;
  if (min_ > max_) min_ = max_;
}

void TVnIntegerList::Assign(const rtl::TPersistent* source) {
  if (auto* other = dynamic_cast<const TVnIntegerList*>(source)) {
    if (other == this) return;
    const std::vector<std::int32_t> copy = other->values_;
    // All or nothing: a value out of range leaves the list as it was.
    for (std::int32_t v : copy) CheckRange(v);
    values_.clear();
    // Fills the vector directly, not through Add, so that Changed() runs once for the whole
    // assignment. Under dupIgnoreInt a source of {2, 2, 9} arrives as {2, 9}.
    for (std::int32_t v : copy)
      if (duplicates_ != dupIgnoreInt || std::find(values_.begin(), values_.end(), v) == values_.end())
        values_.push_back(v);
    Changed();
    return;
  }
  rtl::TPersistent::Assign(source);
}

bool TVnIntegerList::IntegersStored(const rtl::TPersistent* ancestor) const {
  if (!ancestor) return Count() > 0;
  // Equals compares order as well, so {3, 1} against an ancestor's {1, 3} is stored.
  if (auto* other = dynamic_cast<const TVnIntegerList*>(ancestor)) return !Equals(*other);
  return true;
}

void TVnIntegerList::ReadIntegers(const std::vector<std::int32_t>& values) {
  Clear();
  // Bounds read earlier already apply to these values.
  for (std::int32_t v : values) Add(v);
}

}  // namespace ui
