// TTarnTable's maintenance operations: verify, repair, upgrade, optimize,
// restructure, index add and delete, and copy.  Each holds the database for
// its length, runs on the dataset's cursor or on one of its own, and turns the
// cursor's progress, log and data-lost callbacks into the dataset's events for
// as long as it runs.
#include <algorithm>

#include "db/components/table_cursor_use.h"
#include "db/components/tarn_table.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/expr/field_value_conversion.h"
#include "db/table/table_alter.h"
#include "db/table/table_upgrade.h"
#include "db/table/table_verify.h"
#include "platform/data/def_collection.h"
#include "platform/rtl/string_utils.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

using namespace data;

namespace {

std::uint16_t Percent(int percent) { return static_cast<std::uint16_t>(std::clamp(percent, 0, 100)); }

// Installs the adapters from the cursor's callbacks to the dataset's events
// given; every handler is taken off again when the operation ends, so the
// dataset's own cursor never keeps one.
class TEventAdapters {
 public:
  TEventAdapters(TCursorBase& cursor, TTarnDataSet& dataset) : cursor_(cursor), dataset_(dataset) {}
  ~TEventAdapters() {
    cursor_.SetProgressHandler(nullptr);
    cursor_.SetSteppedProgressHandler(nullptr);
    cursor_.SetLogHandler(nullptr);
    cursor_.SetDataLostHandler(nullptr);
  }
  TEventAdapters(const TEventAdapters&) = delete;
  TEventAdapters& operator=(const TEventAdapters&) = delete;

  TEventAdapters& Progress(const TProgressEvent& event) {
    if (event) cursor_.SetProgressHandler([&event, this](int percent) { event(&dataset_, Percent(percent)); });
    return *this;
  }
  TEventAdapters& Stepped(const TSteppedProgressEvent& event) {
    if (event)
      cursor_.SetSteppedProgressHandler(
          [&event, this](const std::string& step, int percent) { event(&dataset_, step, Percent(percent)); });
    return *this;
  }
  TEventAdapters& Log(const TLogEvent& event) {
    if (event) cursor_.SetLogHandler([&event, this](const std::string& line) { event(&dataset_, line); });
    return *this;
  }
  // Without the event a loss fails the operation (the cursor's own rule).
  TEventAdapters& DataLost(const TDataLostEvent& event) {
    if (event)
      cursor_.SetDataLostHandler(
          [&event, this](TDataLossCause cause, const std::string& context, bool& stop_asking, bool& go_on) {
            event(&dataset_, cause, context, go_on, stop_asking);
          });
    return *this;
  }

 private:
  TCursorBase& cursor_;
  TTarnDataSet& dataset_;
};

}  // namespace

// Runs work on the cursor given; when that is the open dataset's own cursor,
// whose position the work moves, the dataset goes back to its current record
// afterwards, also when the work fails.
template <typename Work>
void TTarnTable::OnTableCursor(TTableCursorUse& cursor, Work&& work) {
  if (cursor.Temporary()) {
    work();
    return;
  }
  rtl::TScopeEnd after([this] { AfterBulkChange(true); });
  work();
}

bool TTarnTable::VerifyTable() {
  CheckInactive();
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, true, TTableCursorUse::TOpen::Closed);
  TEventAdapters adapters(*cursor, *this);
  adapters.Stepped(Events.OnVerifyProgress).Log(Events.OnVerifyLog);
  TRepairOptions options;
  options.VerifyOnly = true;
  return cursor->RepairTable(options);
}

bool TTarnTable::RepairTable(const TTableRepairParams& params) {
  CheckInactive();
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, true, TTableCursorUse::TOpen::Closed);
  cursor->ReadOnly = false;
  TEventAdapters adapters(*cursor, *this);
  adapters.Stepped(Events.OnRepairProgress).Log(Events.OnRepairLog);
  TRepairOptions options;
  options.VerifyOnly = false;
  options.ForceIndexRebuild = params.ForceIndexRebuild || params.RecoverDeleted;
  options.RecoverDeleted = params.RecoverDeleted;
  const bool sound = cursor->RepairTable(options);
  DataEvent(dePropertyChange);
  return sound;
}

void TTarnTable::UpgradeTable() {
  CheckInactive();
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, true, TTableCursorUse::TOpen::Closed);
  cursor->ReadOnly = false;
  TEventAdapters adapters(*cursor, *this);
  adapters.Stepped(Events.OnUpgradeProgress).Log(Events.OnUpgradeLog);
  cursor->UpgradeTable();
  DataEvent(dePropertyChange);
}

std::int32_t TTarnTable::OptimizeTable(const TTableOptimizeParams& params) {
  CheckInactive();
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, true, TTableCursorUse::TOpen::Closed);
  cursor->ReadOnly = false;
  TEventAdapters adapters(*cursor, *this);
  adapters.Progress(Events.OnOptimizeProgress);
  return cursor->OptimizeTable(params.IndexName, params.NoBackup);
}

void TTarnTable::AlterTable(const TAlterTableRequest& request) {
  CheckInactive();
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, true, TTableCursorUse::TOpen::Closed);
  cursor->ReadOnly = false;
  TEventAdapters adapters(*cursor, *this);
  adapters.Progress(Events.OnAlterProgress).DataLost(Events.OnDataLost);
  InstallFieldValueConversion(*cursor);
  cursor->AlterTable(request);
  DataEvent(dePropertyChange);
}

void TTarnTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                          const std::string& desc_fields) {
  if (Active()) CheckBrowseMode();
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, true);
  // The key fields by their numbers in the table; a name the table lacks is
  // refused before the engine sees the definition.
  TIndexDescriptor d;
  d.SetName(name);
  d.Data[TIndexDescriptor::kDescending] = options.Contains(ixDescending) ? 1 : 0;
  d.Data[TIndexDescriptor::kCaseInsensitive] = options.Contains(ixCaseInsensitive) ? 1 : 0;
  d.Data[TIndexDescriptor::kUnique] = options.Contains(ixUnique) || options.Contains(ixPrimary) ? 1 : 0;
  const std::vector<std::string> names = SplitNameList(fields);
  const std::vector<std::string> descending = SplitNameList(desc_fields);
  if (names.empty() || names.size() > static_cast<std::size_t>(kMaxIndexFields))
    cursor->RaiseError(TARN_INVALIDFIELDNAME, fields, name);
  for (std::size_t k = 0; k < names.size(); ++k) {
    const int field_no = cursor->FindTableFieldNo(names[k]);
    if (field_no == 0) cursor->RaiseError(TARN_INVALIDFIELDNAME, names[k], name);
    d.SetFieldNumber(static_cast<int>(k) + 1, static_cast<std::int16_t>(field_no));
    // A descending index without named descending fields is descending on
    // every field: the engine orders keys by the flags of the fields.
    const bool all_desc = options.Contains(ixDescending) && descending.empty();
    const bool desc = all_desc || std::any_of(descending.begin(), descending.end(),
                                  [&](const std::string& n) { return rtl::CompareText(n, names[k]) == 0; });
    if (desc) d.Data[TIndexDescriptor::kFieldDescending + k] = 1;
  }
  d.Data[TIndexDescriptor::kFieldCount] = static_cast<std::uint8_t>(names.size());

  TEventAdapters adapters(*cursor, *this);
  adapters.Progress(Events.OnIndexProgress).DataLost(Events.OnDataLost);
  OnTableCursor(cursor, [&] {
    if (options.Contains(ixPrimary))
      cursor->AddPrimaryIndex(d);
    else
      cursor->AddSecondaryIndex(d);
  });
  table_index_defs_->SetUpdated(false);
}

void TTarnTable::DeleteIndex(const std::string& name) {
  if (Active()) CheckBrowseMode();
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, true);
  TEventAdapters adapters(*cursor, *this);
  adapters.Progress(Events.OnIndexProgress);
  OnTableCursor(cursor, [&] { cursor->DeleteIndex(name); });
  table_index_defs_->SetUpdated(false);
}

void TTarnTable::CopyTable(const TTableCopyParams& params) {
  if (Active()) CheckBrowseMode();
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, false);
  TEventAdapters adapters(*cursor, *this);
  adapters.Progress(Events.OnCopyProgress);
  OnTableCursor(cursor, [&] { cursor->CopyTable(params.TargetDatabase, params.NewTableName, params.CopyIndexes); });
}

}  // namespace tarn
