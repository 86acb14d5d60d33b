/*
 * Keeps the pointers in one vector and reports changes of membership through Notify. Removal goes
 * through Delete, Extract or SetItems, which update the vector before they notify, so an override
 * sees the list without the old item. Exchange, Move, Sort and Pack do not notify, since no
 * non-null item enters or leaves. Bad indexes and sizes raise EListError before anything changes.
 */
#include "platform/rtl/list.h"

#include <algorithm>

#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

namespace rtl {

void ListIndexError(int index) { throw EListError(Format("List index out of bounds (%d)", index)); }

void TList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
}

void TList::SetCount(int count) {
  if (count < 0) throw EListError(Format("List count out of bounds (%d)", count));
  while (Count() > count) Delete(Count() - 1);
  // New slots are null, so growth sends no notification.
  if (count > Count()) items_.resize(static_cast<size_t>(count), nullptr);
}

void TList::SetCapacity(int capacity) {
  if (capacity < Count()) throw EListError(Format("List capacity out of bounds (%d)", capacity));
  if (capacity > Capacity()) {
    items_.reserve(static_cast<size_t>(capacity));
  } else {
    // Builds a fresh vector to give memory back, because reserve never shrinks one.
    std::vector<void*> copy;
    copy.reserve(static_cast<size_t>(capacity));
    copy.assign(items_.begin(), items_.end());
    items_.swap(copy);
  }
}

void* TList::Items(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TList::SetItems(int index, void* item) {
  CheckIndex(index);
  void* old = items_[static_cast<size_t>(index)];
  // Storing the same pointer again must do nothing: an owning subclass would otherwise free an
  // item that is still in the list.
  if (old == item) return;
  items_[static_cast<size_t>(index)] = item;
  if (old != nullptr) Notify(old, lnDeleted);
  if (item != nullptr) Notify(item, lnAdded);
}

int TList::Add(void* item) {
  items_.push_back(item);
  if (item != nullptr) Notify(item, lnAdded);
  return Count() - 1;
}

void TList::Insert(int index, void* item) {
  // Unlike CheckIndex, this admits index == Count(), which appends.
  if (index < 0 || index > Count()) ListIndexError(index);
  items_.insert(items_.begin() + index, item);
  if (item != nullptr) Notify(item, lnAdded);
}

void TList::Delete(int index) {
  CheckIndex(index);
  void* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  if (item != nullptr) Notify(item, lnDeleted);
}

int TList::Remove(void* item) {
  int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void* TList::Extract(void* item) {
  int index = IndexOf(item);
  if (index < 0) return nullptr;
  void* found = items_[static_cast<size_t>(index)];
  // Erased directly rather than through Delete, which would report lnDeleted and make an owner
  // free the item.
  items_.erase(items_.begin() + index);
  if (found != nullptr) Notify(found, lnExtracted);
  return found;
}

int TList::IndexOf(const void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Clear() {
  // Remove from the end so a Notify that frees the item never sees it twice.
  while (!items_.empty()) Delete(Count() - 1);
  items_.shrink_to_fit();
}

void TList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

void TList::Move(int cur_index, int new_index) {
  if (cur_index == new_index) {
    CheckIndex(cur_index);
    return;
  }
  CheckIndex(cur_index);
  CheckIndex(new_index);
  void* item = items_[static_cast<size_t>(cur_index)];
  items_.erase(items_.begin() + cur_index);
  // new_index counts positions after the removal: moving 0 to 4 in "41230" gives "12304".
  items_.insert(items_.begin() + new_index, item);
}

void TList::Pack() {
  items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
}

void TList::Sort(const TListSortCompare& compare) {
  if (!compare || items_.size() < 2) return;
  std::stable_sort(items_.begin(), items_.end(),
                   [&](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::Assign(const TList& source) {
  if (&source == this) return;
  // Copied before Clear, so a Notify that alters source cannot disturb the new contents. The
  // pointers are shared, not what they point to.
  std::vector<void*> copy = source.items_;
  Clear();
  for (void* p : copy) Add(p);
}

}  // namespace rtl
