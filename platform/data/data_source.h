// TDataSource and the data links: how controls and detail datasets follow a
// dataset.
//
// A data source names one dataset and passes its notices (DataEvent) to every
// data link attached to it, and to its own OnStateChange and OnDataChange
// events.  A data link reacts through virtual hooks: ActiveChanged,
// EditingChanged, DataSetChanged, DataSetScrolled, RecordChanged, LayoutChanged,
// UpdateData and CheckBrowseMode.  TMasterDataLink tracks a list of master
// fields and tells its owner when the master record changes; TDetailDataLink
// names the detail dataset it feeds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/data_types.h"
#include "platform/rtl/component.h"

namespace data {

class TDataLink;
class TDataSource;
class TDataSet;
class TField;

using TDataChangeEvent = std::function<void(TDataSource* sender, TField* field)>;

class TDataSource : public rtl::TComponent {
 public:
  explicit TDataSource(rtl::TComponent* owner);
  ~TDataSource() override;
  std::string ClassName() const override { return "TDataSource"; }

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool value) { auto_edit_ = value; }
  // The dataset's state, dsInactive without an enabled dataset.
  TDataSetState State() const;
  // Puts the dataset into edit mode when AutoEdit allows it.
  void Edit();
  bool IsLinkedTo(const TDataSet* dataset) const;

  // Called by the dataset.
  void DataEvent(TDataEvent event, const void* info);
  void DataSetGone(TDataSet* dataset);

  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  int DataLinkCount() const { return static_cast<int>(links_.size()); }

  std::function<void(TDataSource* sender)> OnStateChange;
  TDataChangeEvent OnDataChange;
  std::function<void(TDataSource* sender)> OnUpdateData;

 private:
  void NotifyLinks(TDataEvent event, const void* info);
  TDataSet* dataset_ = nullptr;
  bool enabled_ = true;
  bool auto_edit_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // Puts the dataset into edit mode; answers whether it now edits.
  bool Edit();
  // Asks the link to write its control's value to the field (UpdateData).
  void UpdateRecord();

  // Called by the data source.
  void DataEvent(TDataEvent event, const void* info);
  void SourceGone() { source_ = nullptr; UpdateState(); }

 protected:
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  virtual void FocusControl(TField* /*field*/) {}

 private:
  friend class TDataSource;
  void UpdateState();
  TDataSource* source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
};

// Follows a master dataset's key fields for a detail dataset.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* owner) : owner_(owner) {}
  TDataSet* Owner() const { return owner_; }
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(const std::string& names);
  // The master's fields named by FieldNames (empty while the master is closed).
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  TDataSet* owner_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

// The link a master dataset follows to reach its detail dataset.
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};

}  // namespace data
