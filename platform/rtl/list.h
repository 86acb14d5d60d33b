// TList: an ordered list of untyped pointers.
//
// Indexes run from 0 to Count() - 1; any other index raises EListError
// "List index out of bounds (%d)".  The list never owns what it points to:
// subclasses that own their items override Notify, which is called after a
// non-null item is added and after one is taken out (lnDeleted for Delete,
// Remove, Clear and a replaced item; lnExtracted for Extract), and clear
// themselves in their destructor.
// Sort takes a compare function (negative, zero, positive) and keeps items that
// compare equal in their present order.
#pragma once

#include <functional>
#include <vector>

namespace rtl {

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

using TListSortCompare = std::function<int(void* item1, void* item2)>;

class TList {
 public:
  TList() = default;
  virtual ~TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // Shrinking the count deletes the items past it; growing appends nullptrs.
  void SetCount(int count);
  int Capacity() const { return static_cast<int>(items_.capacity()); }
  // Raises EListError "List capacity out of bounds (%d)" below Count().
  void SetCapacity(int capacity);

  void* Items(int index) const;
  void SetItems(int index, void* item);
  void* operator[](int index) const { return Items(index); }
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }

  // Appends item; returns its index.
  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  // Deletes the first occurrence of item; returns its former index or -1.
  int Remove(void* item);
  // Removes item without the lnDeleted notification; returns it (nullptr if absent).
  void* Extract(void* item);
  int IndexOf(const void* item) const;
  virtual void Clear();
  void Exchange(int index1, int index2);
  // Takes the item at cur_index out and inserts it at new_index.
  void Move(int cur_index, int new_index);
  // Removes every nullptr entry.
  void Pack();
  void Sort(const TListSortCompare& compare);
  // Replaces the contents with a copy of source's pointers.
  void Assign(const TList& source);

  const std::vector<void*>& List() const { return items_; }

 protected:
  virtual void Notify(void* /*item*/, TListNotification /*action*/) {}

 private:
  void CheckIndex(int index) const;

  std::vector<void*> items_;
};

// Raises EListError "List index out of bounds (%d)".
[[noreturn]] void ListIndexError(int index);

}  // namespace rtl
