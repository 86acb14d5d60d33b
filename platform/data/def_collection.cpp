/*
 * Keeps named definitions in a collection, finds them by name and reports changes to the dataset
 * they belong to. Renaming an item goes through Changed, and Update passes the notice on as
 * DefChanged. Lookups scan in order, so the first match wins.
 */
#include "platform/data/def_collection.h"

#include "platform/data/dataset.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/string_utils.h"

namespace data {

std::vector<std::string> SplitNameList(const std::string& names) {
  std::vector<std::string> list;
  std::size_t start = 0;
  // The <= lets an empty string make one harmless pass; for "a;b" start goes 0, 2, 4 and stops.
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = rtl::Trim(std::string_view(names).substr(start, end - start));
    if (!name.empty()) list.push_back(std::move(name));
    start = end + 1;
  }
  return list;
}

void TNamedItem::SetName(const std::string& name) {
  if (name == name_) return;
  name_ = name;
  Changed(false);
}

TDefCollection::TDefCollection(TDataSet* dataset, rtl::TPersistent* owner, rtl::TCollectionItemClass item_class)
    : rtl::TCollection(std::move(item_class), owner), dataset_(dataset) {}

TNamedItem* TDefCollection::Find(const std::string& name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : ItemAs<TNamedItem>(i);
}

int TDefCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (rtl::SameText(ItemAs<TNamedItem>(i)->Name(), name)) return i;
  return -1;
}

std::vector<std::string> TDefCollection::GetItemNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < Count(); ++i) names.push_back(ItemAs<TNamedItem>(i)->Name());
  return names;
}

void TDefCollection::UpdateDefs(const std::function<void()>& refresh) {
  if (updated_) return;
  refresh();
  // Set only after refresh returns, so a refresh that throws leaves the collection due for another
  // attempt.
  updated_ = true;
}

void TDefCollection::Update(rtl::TCollectionItem* /*item*/) {
  if (dataset_ != nullptr && !dataset_->HasState(rtl::csLoading)) dataset_->DefChanged(this);
}

}  // namespace data
