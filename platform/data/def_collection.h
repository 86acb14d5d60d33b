// TNamedItem and TDefCollection: the named-item collections behind field and
// index definitions.
//
// A definition collection belongs to a dataset; Find and IndexOf look a name up
// without regard to case.  Updated says whether the items reflect the dataset's
// current structure: Update refreshes them through the dataset when they are
// not.  Every change to the items tells the dataset (DefChanged) unless the
// dataset is loading.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/collection.h"

namespace data {

class TDataSet;

// The names of a ";"-separated list, blanks trimmed, empty entries skipped.
std::vector<std::string> SplitNameList(const std::string& names);

class TNamedItem : public rtl::TCollectionItem {
 public:
  explicit TNamedItem(rtl::TCollection* collection) : rtl::TCollectionItem(collection) {}
  std::string ClassName() const override { return "TNamedItem"; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  void SetDisplayName(const std::string& name) override { SetName(name); }

 protected:
  std::string GetDisplayName() const override { return name_; }

 private:
  std::string name_;
};

class TDefCollection : public rtl::TCollection {
 public:
  TDefCollection(TDataSet* dataset, rtl::TPersistent* owner, rtl::TCollectionItemClass item_class);
  std::string ClassName() const override { return "TDefCollection"; }

  TDataSet* DataSet() const { return dataset_; }
  TNamedItem* Find(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  std::vector<std::string> GetItemNames() const;
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  // Runs refresh and marks the collection updated, unless it is already.
  void UpdateDefs(const std::function<void()>& refresh);

 protected:
  void Update(rtl::TCollectionItem* item) override;

 private:
  TDataSet* dataset_;
  bool updated_ = false;
};

}  // namespace data
