/*
 * Keeps an ordered list of heap-allocated items, linked both ways: the collection stores pointers
 * and each item points back to it. Whichever side starts a change, joining goes through InsertItem
 * and leaving through RemoveItem, which keep the list, the back pointer and the notifications in
 * step. Change reports pass through update_count_, so nested updates end in one report, while
 * Notify is called at once regardless.
 */
#include "platform/rtl/collection.h"

#include <algorithm>

#include "platform/rtl/exception.h"
#include "platform/rtl/list.h"
#include "platform/rtl/update_scope.h"

namespace rtl {

// ---- TCollectionItem ----

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

// Leaving the list here is what makes the loops that delete items_.back() end: each delete
// shortens items_.
TCollectionItem::~TCollectionItem() {
  if (collection_ != nullptr) collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection_ == collection) return;
  if (collection_ != nullptr) collection_->RemoveItem(this);
  if (collection != nullptr) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  auto& items = collection_->items_;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// The index is the final position, counted after the item is taken out: in a b c d, moving a to 3
// gives b c d a. The range check comes before the erase, so a refused move leaves the order
// intact.
void TCollectionItem::SetIndex(int index) {
  int current = Index();
  if (current < 0 || current == index) return;
  auto& items = collection_->items_;
  if (index < 0 || index >= static_cast<int>(items.size())) ListIndexError(index);
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, this);
  Changed(true);
}

void TCollectionItem::Changed(bool all_items) {
  if (collection_ != nullptr && collection_->update_count_ == 0) {
    collection_->Update(all_items ? nullptr : this);
  }
}

// ---- TCollection ----

TCollection::TCollection(TCollectionItemClass item_class, TPersistent* owner)
    : item_class_(std::move(item_class)), owner_(owner) {}

// Notify is not held back, but here it runs as the base's empty version. A subclass that wants
// notices for its last items must clear them in its own destructor.
TCollection::~TCollection() {
  // Hold back the update hook: a subclass's override is gone by now.
  update_count_ = 1;
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

void TCollection::SetItems(int index, const TCollectionItem* source) { Items(index)->Assign(source); }

TCollectionItem* TCollection::Add() {
  // The item joins from its base constructor, before its own class exists:
  // the change is reported once it is complete, so Update sees whole items.
  TCollectionItem* item = nullptr;
  {
    TUpdateScope update(*this);
    item = item_class_ ? item_class_(this) : nullptr;
  }
  // Both an empty factory and one that returns nullptr end here.
  if (item == nullptr) throw EListError("Collection has no item class");
  // A factory that builds an item without a collection still yields one of ours.
  if (item->collection_ != this) item->SetCollection(this);
  return item;
}

// Add places the item last, so an index equal to the old count is valid and needs no move. Any
// other index reports twice, once for the add and once for the move, unless an update is open.
TCollectionItem* TCollection::Insert(int index) {
  if (index < 0 || index > Count()) ListIndexError(index);
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int index) {
  TCollectionItem* item = Items(index);
  // Sent while the item is still whole; the cnExtracting that follows comes from its base
  // destructor.
  Notify(item, cnDeleting);
  delete item;
}

void TCollection::Clear() {
  if (items_.empty()) return;
  TUpdateScope update(*this);
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_) {
    if (item->id_ == id) return item;
  }
  return nullptr;
}

void TCollection::BeginUpdate() { ++update_count_; }

void TCollection::EndUpdate() {
  // An unmatched EndUpdate is ignored, so the count cannot go negative.
  if (update_count_ <= 0) return;
  if (--update_count_ == 0) Changed();
}

void TCollection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TCollection*>(source)) {
    // Clearing first would delete the very items to be copied.
    if (other == this) return;
    {
      TUpdateScope update(*this);
      Clear();
      for (TCollectionItem* item : other->items_) Add()->Assign(item);
    }
    return;
  }
  TPersistent::Assign(source);
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = next_id_++;
  // The list, back pointer and ID are set by now, so a handler sees a joined item.
  Notify(item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  // The item is still listed and still points to its collection during this call.
  Notify(item, cnExtracting);
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
  item->collection_ = nullptr;
  Changed();
}

}  // namespace rtl
