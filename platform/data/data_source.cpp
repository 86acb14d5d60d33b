/*
 * Carries a dataset's notices through a data source to its links, and from a master's link on to
 * the detail dataset. State changes take a separate route: NotifyLinks has each link recompute its
 * state from the source, and a link calls its hooks only when the result differs from what it
 * held. Other events go straight to the matching hook. Sources and links point at each other
 * without ownership, so whichever is destroyed first detaches itself.
 */
#include "platform/data/data_source.h"

#include <algorithm>

#include "platform/data/dataset.h"

namespace data {

TDataSource::TDataSource(rtl::TComponent* owner) : rtl::TComponent(owner) {}

TDataSource::~TDataSource() {
  if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
  dataset_ = nullptr;
  std::vector<TDataLink*> links = links_;
  // SourceGone clears the link's pointer, so the link's own destructor will not call back into
  // this destroyed source.
  for (TDataLink* link : links) link->SourceGone();
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->AddDataSource(this);
  NotifyLinks(deUpdateState, nullptr);
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  // This calls NotifyLinks directly because DataEvent drops everything once enabled_ is false, and
  // the links would never learn that they became inactive.
  NotifyLinks(deUpdateState, nullptr);
}

TDataSetState TDataSource::State() const {
  return dataset_ != nullptr && enabled_ ? dataset_->State() : dsInactive;
}

void TDataSource::Edit() {
  // A state of dsBrowse implies an enabled, non-null dataset, so the pointer needs no check of its
  // own.
  if (auto_edit_ && State() == dsBrowse) dataset_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataset) const {
  for (TDataLink* link : links_) {
    // Only detail links name a dataset they feed; other links fail the cast and are skipped.
    auto* detail = dynamic_cast<TDetailDataLink*>(link);
    if (detail != nullptr && detail->DetailDataSet() == dataset) return true;
  }
  return false;
}

void TDataSource::DataEvent(TDataEvent event, const void* info) {
  if (!enabled_) return;
  NotifyLinks(event, info);
}

void TDataSource::DataSetGone(TDataSet* dataset) {
  // A notice from a dataset that is no longer the current one is ignored.
  if (dataset != dataset_) return;
  dataset_ = nullptr;
  NotifyLinks(deUpdateState, nullptr);
}

void TDataSource::NotifyLinks(TDataEvent event, const void* info) {
  if (event == deUpdateState) {
    TDataSetState now = State();
    // The hooks may attach or detach links, which would invalidate iteration over links_ itself.
    std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links) link->UpdateState();
    // OnStateChange compares with the last reported state, so a repeated update, or a swap between
    // two datasets in the same state, stays silent.
    if (now != state_) {
      state_ = now;
      if (OnStateChange) OnStateChange(this);
    }
    return;
  }
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->DataEvent(event, info);
  if (event == deFieldChange || event == deRecordChange || event == deDataSetChange ||
      event == deDataSetScroll || event == deLayoutChange) {
    if (OnDataChange)
      OnDataChange(this, event == deFieldChange || event == deRecordChange
                             ? static_cast<TField*>(const_cast<void*>(info))
                             : nullptr);
  } else if (event == deUpdateRecord && OnUpdateData) {
    OnUpdateData(this);
  }
}

void TDataSource::AddDataLink(TDataLink* link) {
  links_.push_back(link);
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

TDataLink::~TDataLink() {
  if (source_ != nullptr) source_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_ != nullptr) source_->RemoveDataLink(this);
  source_ = source;
  if (source_ != nullptr) source_->AddDataLink(this);
  else UpdateState();
}

TDataSet* TDataLink::DataSet() const { return source_ != nullptr ? source_->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool value) {
  if (value == read_only_) return;
  read_only_ = value;
  UpdateState();
}

bool TDataLink::Edit() {
  if (!read_only_ && source_ != nullptr) source_->Edit();
  // The answer comes from editing_, which UpdateState refreshes when the dataset reports its new
  // state. It is also true if the dataset was already editing, and false for a read-only link.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While the control's value is being written, DataEvent holds back RecordChanged, so the link
  // does not react to its own write. The flag is reset on an exception too.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateState() {
  const TDataSetState state = source_ != nullptr ? source_->State() : dsInactive;
  const bool active = state != dsInactive;
  if (active != active_) {
    // The field is stored before the hook runs, so Active() inside ActiveChanged gives the new
    // value. On closing from edit mode, ActiveChanged comes before EditingChanged.
    active_ = active;
    ActiveChanged();
  }
  const bool editing = !read_only_ && (state == dsEdit || state == dsInsert || state == dsSetKey);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, const void* info) {
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(static_cast<TField*>(const_cast<void*>(info)));
      break;
    case deDataSetChange:
      DataSetChanged();
      break;
    case deDataSetScroll:
      // For a scroll, info points to an int distance, not to a field; null counts as 0.
      DataSetScrolled(info != nullptr ? *static_cast<const int*>(info) : 0);
      break;
    case deLayoutChange:
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(static_cast<TField*>(const_cast<void*>(info)));
      break;
    default:
      break;
  }
}

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == field_names_) return;
  field_names_ = names;
  ActiveChanged();
}

// Looks up the master fields again, then tells an open owner the outcome: OnMasterChange if there
// are fields to follow, OnMasterDisable if the master is closed or no fields are named. If the
// lookup throws, the list is left empty.
void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      fields_ = DataSet()->GetFieldList(field_names_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  if (owner_ != nullptr && owner_->Active()) {
    if (Active() && !fields_.empty()) {
      if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
      OnMasterDisable();
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (owner_ != nullptr && owner_->Active()) owner_->CheckBrowseMode();
}

// A layout change may replace field objects, so the stored pointers are looked up again.
void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  if (!Active() || fields_.empty() || !OnMasterChange) return;
  // A null field stands for the whole record and always counts; a change to a field outside the
  // master list is ignored.
  if (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end()) OnMasterChange();
}

}  // namespace data
