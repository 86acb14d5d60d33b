// TCollection and TCollectionItem: an owned, ordered list of items of one class.
//
// A collection makes its items through its item-class factory and owns them:
// deleting an item (Delete, Clear, or destroying the item) removes it from the
// collection, and destroying the collection destroys every item.  Each item gets
// an ID that is unique for the collection's lifetime (IDs are never reused).
// Every change calls the virtual Update(item) hook with the changed item, or with
// nullptr when the whole collection changed; between BeginUpdate and EndUpdate
// the hook is held back and called once (with nullptr) by the last EndUpdate.
// Index errors raise EListError "List index out of bounds (%d)".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/component.h"

namespace rtl {

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  // Joins collection (when not nullptr) as its last item.
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;
  std::string ClassName() const override { return "TCollectionItem"; }

  TCollection* Collection() const { return collection_; }
  // Moves the item from its collection to another (or to none).
  void SetCollection(TCollection* collection);
  int ID() const { return id_; }
  // Position in the collection, -1 when the item belongs to none.
  int Index() const;
  // Moves the item to index within its collection.
  virtual void SetIndex(int index);
  std::string DisplayName() const { return GetDisplayName(); }
  virtual void SetDisplayName(const std::string& /*name*/) { Changed(false); }

 protected:
  // The class name unless a subclass names its items.
  virtual std::string GetDisplayName() const { return ClassName(); }
  // Tells the collection this item (or, with all_items, every item) changed.
  void Changed(bool all_items);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

using TCollectionItemClass = std::function<TCollectionItem*(TCollection* collection)>;

// The factory of item class T (constructed as T(collection)).
template <class T>
TCollectionItemClass ItemClassOf() {
  return [](TCollection* collection) -> TCollectionItem* { return new T(collection); };
}

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollection : public TPersistent {
 public:
  explicit TCollection(TCollectionItemClass item_class, TPersistent* owner = nullptr);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;
  std::string ClassName() const override { return "TCollection"; }

  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const;
  // Items(index)->Assign(source).
  void SetItems(int index, const TCollectionItem* source);
  template <class T>
  T* ItemAs(int index) const {
    return static_cast<T*>(Items(index));
  }

  // A new item of the item class at the end.
  TCollectionItem* Add();
  template <class T>
  T* AddAs() {
    return static_cast<T*>(Add());
  }
  // A new item of the item class at index.
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // Replaces the items by new ones that each Assign from the source's items.
  void Assign(const TPersistent* source) override;
  TPersistent* GetOwner() const { return owner_; }
  const TCollectionItemClass& ItemClass() const { return item_class_; }

 protected:
  // Called after a change: item is the changed item, or nullptr for all.
  virtual void Update(TCollectionItem* /*item*/) {}
  virtual void Notify(TCollectionItem* /*item*/, TCollectionNotification /*action*/) {}
  // Update(nullptr) unless an update is in progress.
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);

  TCollectionItemClass item_class_;
  TPersistent* owner_;
  std::vector<TCollectionItem*> items_;
  int next_id_ = 0;
  int update_count_ = 0;
};

}  // namespace rtl
