/*
 * Exercises collections through a subclass that writes a short mark for each hook call into one
 * string, so tests can compare the order of calls as well as the result. Items carry one-letter
 * names, and joining them shows the list order in a single comparison.
 */
#include "platform/rtl/collection.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

class TNamedItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  std::string ClassName() const override { return "TNamedItem"; }
  std::string name;
  void SetName(const std::string& n) {
    name = n;
    Changed(false);
  }
  // Copies the name without reporting a change; a source of another type goes to the base, which
  // raises.
  void Assign(const TPersistent* source) override {
    if (auto* other = dynamic_cast<const TNamedItem*>(source)) {
      name = other->name;
      return;
    }
    TCollectionItem::Assign(source);
  }

 protected:
  std::string GetDisplayName() const override {
    return name.empty() ? TCollectionItem::GetDisplayName() : name;
  }
};

// Marks in the log: + added, d deleting, x extracting, u* the whole collection changed, u(name)
// one item changed.
class TLoggedCollection : public TCollection {
 public:
  TLoggedCollection() : TCollection(ItemClassOf<TNamedItem>()) {}
  // Clearing here lets the overrides run while log still exists; the base destructor then finds an
  // empty list.
  ~TLoggedCollection() override { Clear(); }
  std::string log;

 protected:
  void Update(TCollectionItem* item) override {
    log += item ? "u(" + item->DisplayName() + ")" : "u*";
  }
  void Notify(TCollectionItem*, TCollectionNotification action) override {
    log += action == cnAdded ? "+" : action == cnDeleting ? "d" : "x";
  }
};

std::string Names(const TCollection& c) {
  std::string s;
  for (int i = 0; i < c.Count(); ++i) s += c.ItemAs<TNamedItem>(i)->name;
  return s;
}

TEST(TCollection, AddInsertDeleteAndIDs) {
  TLoggedCollection c;
  auto* a = c.AddAs<TNamedItem>();
  a->SetName("a");
  auto* b = c.AddAs<TNamedItem>();
  b->SetName("b");
  auto* z = static_cast<TNamedItem*>(c.Insert(0));
  z->SetName("z");
  EXPECT_EQ(Names(c), "zab");
  EXPECT_EQ(a->ID(), 0);
  // IDs follow the order of creation, not position: z is third made but first in the list.
  EXPECT_EQ(z->ID(), 2);
  EXPECT_EQ(z->Index(), 0);
  EXPECT_EQ(c.FindItemID(1), b);
  EXPECT_EQ(c.FindItemID(7), nullptr);
  c.Delete(1);  // a
  auto* n = c.AddAs<TNamedItem>();
  EXPECT_EQ(n->ID(), 3);  // IDs are never reused
  EXPECT_EQ(n->DisplayName(), "TNamedItem");
  EXPECT_THROW(c.Items(3), EListError);
  // Three items remain, so 3 would still be a valid insert position but not a valid item index.
  EXPECT_THROW(c.Insert(5), EListError);
  EXPECT_THROW(c.Delete(-1), EListError);
}

TEST(TCollection, UpdateHookAndNotifications) {
  TLoggedCollection c;
  auto* a = c.AddAs<TNamedItem>();
  a->SetName("a");
  // Add gives + and then u* once the item is complete; SetName adds u(a).
  EXPECT_EQ(c.log, "+u*u(a)");
  c.log.clear();
  c.BeginUpdate();
  c.Add();
  a->SetName("b");
  c.EndUpdate();
  // Notify is not delayed by the open update, but the two change reports merge into one u*.
  EXPECT_EQ(c.log, "+u*");
  c.log.clear();
  delete a;  // freeing an item takes it out of its collection
  EXPECT_EQ(c.Count(), 1);
  // No d appears, because only Delete sends cnDeleting.
  EXPECT_EQ(c.log, "xu*");
  c.log.clear();
  c.Delete(0);
  EXPECT_EQ(c.log, "dxu*");
  c.log.clear();
  c.Add();
  c.Add();
  c.log.clear();
  c.Clear();
  // Each item sends its own x, with a single u* for the whole clear.
  EXPECT_EQ(c.log, "xxu*");
}

TEST(TCollection, SetIndexMovesTheItem) {
  TLoggedCollection c;
  for (const char* n : {"a", "b", "c", "d"}) c.AddAs<TNamedItem>()->SetName(n);
  c.ItemAs<TNamedItem>(0)->SetIndex(3);
  EXPECT_EQ(Names(c), "bcda");
  // Index 2 of b c d a is d, which moves to the front.
  c.ItemAs<TNamedItem>(2)->SetIndex(0);
  EXPECT_EQ(Names(c), "dbca");
  // The largest valid index is 3; the list must stay as it was after the error.
  EXPECT_THROW(c.Items(0)->SetIndex(4), EListError);
  EXPECT_EQ(Names(c), "dbca");
}

TEST(TCollection, ItemsMoveBetweenCollectionsAndAssignCopies) {
  TLoggedCollection c1, c2;
  for (const char* n : {"a", "b", "c"}) c1.AddAs<TNamedItem>()->SetName(n);
  TCollectionItem* b = c1.Items(1);
  b->SetCollection(&c2);
  EXPECT_EQ(Names(c1), "ac");
  EXPECT_EQ(Names(c2), "b");
  EXPECT_EQ(b->Collection(), &c2);
  // Assign clears c2 first, which deletes b, so b must not be used after this.
  c2.Assign(&c1);
  EXPECT_EQ(Names(c2), "ac");
  EXPECT_NE(c2.Items(0), c1.Items(0));
  // Copies the content of c into the first item; the item objects and their count stay the same.
  c1.SetItems(0, c1.Items(1));
  EXPECT_EQ(Names(c1), "cc");
  TPersistent other;
  // A plain TPersistent is no collection, so the call falls through to the base Assign and its
  // error.
  EXPECT_THROW(c1.Assign(&other), EConvertError);
  // A free-standing item belongs to no collection.
  TNamedItem loose(nullptr);
  EXPECT_EQ(loose.Index(), -1);
}

TEST(TCollection, MissingItemClassIsAnError) {
  // A null factory is accepted at construction and matters only when Add needs it.
  TCollection c(nullptr);
  EXPECT_THROW(c.Add(), EListError);
  EXPECT_EQ(c.Count(), 0);
}

TEST(TCollection, OwnerIsKept) {
  // The collection stores only a pointer to its owner and never deletes it.
  TPersistent owner;
  TCollection c(ItemClassOf<TCollectionItem>(), &owner);
  EXPECT_EQ(c.GetOwner(), &owner);
  c.Add();
  c.Add();
  EXPECT_EQ(c.Count(), 2);
}  // the collection frees its items

}  // namespace
}  // namespace rtl
