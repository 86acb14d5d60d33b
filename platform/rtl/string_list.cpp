// TStringList: the string list with sorting, duplicates and change events.
#include <algorithm>
#include <memory>
#include <numeric>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/list.h"
#include "platform/rtl/strings.h"

namespace rtl {

namespace {

// Orders by unsigned byte value and narrows the result to -1, 0 or 1.
int CompareBytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
}

std::string TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)]->text;
}

// Refused on a sorted list, because a new text in an old place could break the order Find relies
// on. Every check comes before Changing, so a rejected call raises no event.
void TStringList::Put(int index, const std::string& s) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)]->text = s;
  Changed();
}

void* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)]->object;
}

// Allowed on a sorted list too: the object plays no part in the ordering.
void TStringList::PutObject(int index, void* object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)]->object = object;
  Changed();
}

// Does no checking of its own; callers must pass an index from 0 to Count(), and on a sorted list
// the one Find gave.
void TStringList::InsertItem(int index, const std::string& s, void* object) {
  Changing();
  items_.insert(items_.begin() + index, std::make_unique<Item>(Item{s, object}));
  Changed();
}

void TStringList::Insert(int index, const std::string& s) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) ListIndexError(index);
  InsertItem(index, s, nullptr);
}

// Appends to an unsorted list; a sorted one takes the position from Find. Duplicates are looked
// for only when sorted. With dupIgnore the existing entry's index is returned and the object
// passed in is not stored.
int TStringList::AddObject(const std::string& s, void* object) {
  int index = Count();
  if (sorted_) {
    if (Find(s, index)) {
      if (duplicates_ == dupIgnore) return index;
      if (duplicates_ == dupError) throw EListError("String list does not allow duplicates");
    }
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list raises no change events.
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

int TStringList::IndexOf(std::string_view s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

// Binary search that needs the items ordered by CompareStrings. When nothing matches, index is
// where s would have to be inserted, possibly Count().
bool TStringList::Find(std::string_view s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareStrings(items_[static_cast<size_t>(mid)]->text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Without accepted duplicates one match is enough: lo = mid with hi = mid - 1 ends the
        // loop. With dupAccept the search goes on to the left, so in a, b, b, c a search for b
        // hits 1, then tries 0 and settles on 1, the first b.
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  CustomSort([](TStringList& list, int a, int b) {
    return list.CompareStrings(list.items_[static_cast<size_t>(a)]->text,
                               list.items_[static_cast<size_t>(b)]->text);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  if (items_.size() < 2 || !compare) return;
  Changing();
  // Sorts indices rather than items, so compare sees the list in its old order throughout. For c,
  // a, b the order becomes 1, 2, 0, and the items are then moved over in that sequence. Equal
  // items keep their relative order.
  std::vector<int> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<std::unique_ptr<Item>> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(std::move(items_[static_cast<size_t>(i)]));
  items_.swap(sorted);
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (sorted_ == value) return;
  // Sorting comes before the flag is set; otherwise an OnChanging handler calling IndexOf would
  // run a binary search over unsorted items. Turning the flag off keeps the current order.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (case_sensitive_ == value) return;
  case_sensitive_ = value;
  // Find compares under the new rule from now on, so a sorted list has to be put in that order
  // again.
  if (sorted_) Sort();
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return case_sensitive_ ? CompareBytes(a, b) : AnsiCompareText(a, b);
}

// Goes through the UpdateCount() test in Changing and Changed, so an event comes out only if the
// count is 0 at the time of the call.
void TStringList::SetUpdateState(bool updating) {
  if (updating) {
    Changing();
  } else {
    Changed();
  }
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

}  // namespace rtl
