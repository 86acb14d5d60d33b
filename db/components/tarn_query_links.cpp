// The master source, import, export and streams of the open result, and
// provider support of TTarnQuery.
#include "db/components/tarn_query.h"
#include "db/table/cursor_blobs.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/data/sql_text.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

using namespace data;

// ---- Master source ------------------------------------------------------------------------

TDataSet* TTarnQueryDataLink::DetailDataSet() const { return &query_; }

void TTarnQueryDataLink::ActiveChanged() {
  if (query_.Active()) query_.RefreshFromMaster();
}

void TTarnQueryDataLink::RecordChanged(TField* field) {
  // A null field means that the record as a whole changed. An edit of a single master field does
  // not run the query again.
  if (field == nullptr && query_.Active()) query_.RefreshFromMaster();
}

void TTarnQueryDataLink::CheckBrowseMode() {
  if (query_.Active()) query_.CheckBrowseMode();
}

void TTarnQuery::SetDataSource(TDataSource* source) {
  // Checked before linking, so a refused source leaves the present link in place. In a circle, a
  // refresh of this query would end up setting off itself.
  if (LeadsBackTo(source, this)) DatabaseError("Circular data links are not allowed", this);
  link_->SetDataSource(source);
}

void TTarnQuery::SetParamsFromMaster() {
  TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (int i = 0; i < params_.Count(); ++i) {
    TTarnParam* param = params_.Item(i);
    if (param->Bound()) continue;
    param->AssignField(master->FieldByName(param->Name()));
    // Marks the value as the master's, not the caller's. Left bound, the parameter would be
    // skipped at the next run and keep the value of the earlier master record.
    param->SetBound(false);
  }
}

void TTarnQuery::RefreshFromMaster() {
  // Controls stay disabled across the close and reopen, and the scope end enables them again even
  // if Open throws. With a closed master the query keeps its present result.
  DisableControls();
  rtl::TScopeEnd enable([this] { EnableControls(); });
  TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master != nullptr && master->Active() && master->State() != dsSetKey) {
    Close();
    Open();
  }
}

void TTarnQuery::GetDetailLinkFields(std::vector<TField*>& master, std::vector<TField*>& detail) {
  master.clear();
  detail.clear();
  TDataSet* source = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (source == nullptr) return;
  for (int i = 0; i < params_.Count(); ++i) {
    const std::string& name = params_.Item(i)->Name();
    TField* field = source->FindField(name);
    if (field == nullptr) continue;
    master.push_back(field);
    // The lists can differ in length, so they must not be paired by index. With parameters A and B
    // both found in the master but only A in the result, master gets two fields and detail one.
    if (TField* own = FindField(name)) detail.push_back(own);
  }
}

// ---- Import, export and streams -------------------------------------------------------------

template <typename Work>
void TTarnQuery::WithResultBlobs(Work&& work) {
  // Hooks already on the cursor are reused and left in place; only those installed below are
  // removed again.
  if (TCursorBlobs* installed = InstalledCursorBlobs(*cursor_)) {
    work(*installed);
    return;
  }
  TCursorBlobs blobs(*cursor_);
  cursor_->SetRecordWriteHooks(&blobs);
  // Scope ends run in reverse order: the hooks come off the cursor first, then the blobs are
  // closed. Swapped, the cursor would still point at closed blobs.
  rtl::TScopeEnd close([&blobs] { blobs.Close(); });
  rtl::TScopeEnd unhook([this] { cursor_->SetRecordWriteHooks(nullptr); });
  work(blobs);
}

std::int32_t TTarnQuery::ImportTable(const TTextTransferParams& params) {
  // The open dataset supplies cursor_, which is dereferenced below.
  CheckActive();
  std::int32_t count = 0;
  // The work ignores its argument but still needs the call, which puts the record write hooks in
  // place for the rows being added.
  WithResultBlobs([&](TCursorBlobs&) { count = TTarnDBDataSet::ImportTable(*cursor_, params); });
  return count;
}

std::int32_t TTarnQuery::ExportTable(const TTextTransferParams& params) {
  CheckActive();
  return TTarnDBDataSet::ExportTable(*cursor_, params);
}

void TTarnQuery::LoadFromStream(rtl::TStream& stream) {
  CheckActive();
  WithResultBlobs([&](TCursorBlobs& blobs) { TTarnDBDataSet::LoadFromStream(*cursor_, blobs, stream); });
}

void TTarnQuery::SaveToStream(rtl::TStream& stream) {
  CheckActive();
  WithResultBlobs([&](TCursorBlobs& blobs) { TTarnDBDataSet::SaveToStream(*cursor_, blobs, stream); });
}

// ---- Provider support ----------------------------------------------------------------------

TParams& TTarnQuery::PSGetParams() {
  // The list is refilled on each call, so a reference from an earlier call shows the new content.
  // Changes made to it do not reach Params.
  provider_params_->Clear();
  for (int i = 0; i < params_.Count(); ++i) provider_params_->AddParam()->Assign(params_.Item(i));
  return *provider_params_;
}

void TTarnQuery::PSSetParams(const TParams& params) {
  // An empty set leaves the present parameters alone, but the query is closed either way.
  if (params.Count() > 0) params_.Assign(&params);
  Close();
}

void TTarnQuery::PSSetCommandText(const std::string& text) {
  if (!text.empty()) SetSQL(text);
}

// Works from the SQL text alone, so the query need not be open.
std::string TTarnQuery::PSGetTableName() const { return GetTableNameFromSQL(sql_.Text()); }

std::unique_ptr<TIndexDef> TTarnQuery::PSGetDefaultOrder() const { return GetIndexForOrderBy(sql_.Text(), this); }

}  // namespace tarn
