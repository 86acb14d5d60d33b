// Table name, open modes, opening, the active index, keys, ranges,
// master/detail and provider support of TTarnTable.
#include "db/components/tarn_table.h"

#include "db/components/component_globals.h"
#include "db/components/query_params.h"
#include "db/components/table_cursor_use.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_engine.h"
#include "db/table/cursor_factory.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/text/file_name_routines.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

using namespace data;

// The definition collections and the master link get this table as their owner object. The link
// reports through the two callbacks, which capture this; the destructor releases the link before
// the collections.
TTarnTable::TTarnTable(rtl::TComponent* owner)
    : TTarnDBDataSet(owner),
      table_field_defs_(std::make_unique<TTarnFieldDefs>(this)),
      table_index_defs_(std::make_unique<TTarnIndexDefs>(this)),
      master_link_(std::make_unique<TMasterDataLink>(this)) {
  master_link_->OnMasterChange = [this] { MasterChanged(); };
  master_link_->OnMasterDisable = [this] { MasterDisabled(); };
}

TTarnTable::~TTarnTable() {
  // Closing happens here because virtual calls no longer reach this class's overrides, such as
  // FreeCursor, once the base destructors run. An exception leaving a destructor would end the
  // program, so it is swallowed.
  try {
    Close();
  } catch (...) {
    // Destruction goes on; the bases let the database go.
  }
  master_link_.reset();
  table_index_defs_.reset();
  table_field_defs_.reset();
}

std::string TTarnTable::EngineVersion() const { return kTarnEngineVersion; }

// ---- Table name and open modes -------------------------------------------------------

void TTarnTable::SetTableName(const std::string& value) {
  // During streaming the value is stored as it is: no path is split off, the table needn't be
  // inactive and no event is sent.
  if (HasState(rtl::csReading) || HasState(rtl::csLoading)) {
    table_name_ = value;
    return;
  }
  const std::string name = ForwardSlashesToBackslashes(value.substr(0, 255));
  if (name == table_name_) return;
  CheckInactive();
  if (IsPathSpecified(name)) {
    // The last backslash or colon divides the path, and the separator stays with the database
    // part: "C:\data\orders" gives the database name "C:\data\" and the table name "orders".
    // Forward slashes have been converted by now, so they divide in the same way.
    const std::size_t slash = name.find_last_of("\\:");
    SetDatabaseName(name.substr(0, slash + 1));
    table_name_ = name.substr(slash + 1);
  } else {
    table_name_ = name;
  }
  // Comes back through DataEvent, which marks the field and index definitions as outdated, since
  // they described the former table.
  DataEvent(dePropertyChange);
}

void TTarnTable::SetExclusive(bool value) {
  // The comparison comes first, so setting the current value again is allowed on an open table.
  if (value == exclusive_) return;
  CheckInactive();
  exclusive_ = value;
}

void TTarnTable::SetReadOnly(bool value) {
  if (value == read_only_) return;
  CheckInactive();
  read_only_ = value;
}

// Returns a configured but unopened cursor. Exclusive use is a parameter rather than taken from
// exclusive_, so a caller can ask for another mode than the table's own. The namespace qualifier
// is needed because the member's name hides the free function.
std::unique_ptr<TCursorBase> TTarnTable::NewCursor(bool exclusive) const {
  auto cursor = tarn::NewCursor(Database()->OpenDirectory());
  cursor->SetTableName(table_name_.substr(0, 255));
  cursor->Exclusive = exclusive;
  cursor->ReadOnly = read_only_;
  return cursor;
}

bool TTarnTable::Exists() {
  // An open table answers at once. Otherwise an empty name or a missing directory means false, and
  // the name is looked up in the same 255-character form that NewCursor uses.
  if (Active()) return true;
  if (table_name_.empty()) return false;
  THold hold(*this, THoldReason::hrTableOperation);
  TDataDirectory* directory = Database()->OpenDirectory();
  return directory != nullptr && directory->TableExists(table_name_.substr(0, 255), false, false);
}

// ---- Import, export and streams --------------------------------------------------------

std::int32_t TTarnTable::ImportTable(const TTextTransferParams& params) {
  // The hold is declared before the cursor use, so it is destroyed after it: the cursor is given
  // up while the hold is still in place. The other three transfer methods depend on the same
  // order.
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, false);
  return TTarnDBDataSet::ImportTable(*cursor, params);
}

std::int32_t TTarnTable::ExportTable(const TTextTransferParams& params) {
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, false);
  return TTarnDBDataSet::ExportTable(*cursor, params);
}

void TTarnTable::LoadFromStream(rtl::TStream& stream) {
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, false);
  TTarnDBDataSet::LoadFromStream(*cursor, *cursor.Blobs(), stream);
}

void TTarnTable::SaveToStream(rtl::TStream& stream) {
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, false);
  TTarnDBDataSet::SaveToStream(*cursor, *cursor.Blobs(), stream);
}

// ---- Opening ------------------------------------------------------------------------

TCursorBase* TTarnTable::CreateCursor() {
  if (table_name_.empty()) DatabaseError("Missing table name");
  CreateDesignMemoryTable();
  // Marks the index definitions as outdated, so that the Update in ResolveIndexName doesn't rely
  // on what an earlier opening found.
  table_index_defs_->SetUpdated(false);
  std::unique_ptr<TCursorBase> cursor = NewCursor(exclusive_);
  cursor->OpenCursor();
  // Takes over the mode the cursor actually has after opening, which may differ from the one
  // requested.
  read_only_ = cursor->ReadOnly;
  opening_cursor_ = cursor.get();
  {
    // If resolving or setting the index fails, the guards run in reverse order: opening_cursor_ is
    // cleared first, then the cursor is closed, and the unique_ptr deletes it during unwinding. On
    // success just the pointer is cleared and the cursor stays open.
    rtl::TScopeFail close([&cursor] { cursor->CloseCursor(); });
    rtl::TScopeEnd opened([this] { opening_cursor_ = nullptr; });
    const std::string index = ResolveIndexName(index_text_, index_by_fields_);
    if (!index.empty()) cursor->SetIndexName(index);
  }
  // Ownership passes to the caller from here on; nothing after this point may throw, or the cursor
  // would be lost.
  return cursor.release();
}

void TTarnTable::FreeCursor() {
  // The reverse of CreateCursor: the cursor goes first, then the design-time memory table that was
  // made before the cursor was opened.
  TTarnDBDataSet::FreeCursor();
  DeleteDesignMemoryTable();
}

void TTarnTable::AfterCursorOpen() {
  // The returned name isn't needed, as CreateCursor has already set the index. With an index text
  // present the call still runs Update on the definitions, and the master's range is set on the
  // cursor afterwards.
  ResolveIndexName(index_text_, index_by_fields_);
  ApplyMasterRange();
}

// ---- Active index ----------------------------------------------------------------------

std::string TTarnTable::ResolveIndexName(const std::string& text, bool by_fields) {
  // No text gives an empty name without touching the definitions. A plain index name is returned
  // unchanged and isn't checked here; a field list such as "City;Name" is replaced by the name of
  // the index found for those fields.
  if (text.empty()) return {};
  table_index_defs_->Update();
  if (!by_fields) return text;
  return table_index_defs_->GetIndexForFields(text)->Name();
}

void TTarnTable::SetIndex(const std::string& text, bool by_fields) {
  if (Active()) CheckBrowseMode();
  if (text == index_text_ && by_fields == index_by_fields_) return;
  if (Active()) {
    // The index is switched before the master's range is applied, because the link's values belong
    // to the fields of the active index by position. The new text is stored after both steps, so a
    // failed switch leaves the old setting in place.
    SwitchIndex(ResolveIndexName(text, by_fields));
    ApplyMasterRange();
  }
  index_text_ = text;
  index_by_fields_ = by_fields;
  // Rebuilds the visible records around the current one in the new order, once text and flag agree
  // with the cursor.
  if (Active()) Resync({});
}

// ---- Keys and ranges ---------------------------------------------------------------------

bool TTarnTable::FindKey(const std::vector<rtl::Variant>& values) {
  CheckBrowseMode();
  // The values go into the lookup key buffer, and GotoKey reads both the key and the number of
  // fields to compare from that same buffer.
  SetKeyValues(kiLookup, values);
  return GotoKey();
}

bool TTarnTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (cursor_ == nullptr) return false;
  // At least one byte is allocated, so that data() gives a usable address even when the key length
  // is 0.
  std::vector<std::uint8_t> key(std::max<std::uint16_t>(cursor_->GetKeyLength(), 1));
  cursor_->BuildKey(KeyRecord(kiLookup), key.data());
  if (!cursor_->Find(key.data(), nullptr,
                     {.Source = TCursorBase::TKeySource::Key, .FieldCount = KeyFieldCount(kiLookup)})) return false;
  bool found = true;
  // The cursor has found a key, but the exact resync can still report that there is no current
  // record. That one error turns into a false result, any other is passed on. DoAfterScroll runs
  // in both of the handled cases, whereas a failed Find has returned before it.
  try {
    Resync({rmExact, rmCenter});
  } catch (const std::exception& e) {
    if (GetEngine().GetExceptionErrorCode(e) != TARN_NOCURRREC) throw;
    found = false;
  }
  DoAfterScroll();
  return found;
}

void TTarnTable::ApplyRange() {
  CheckBrowseMode();
  // Moves to the first record when ApplyKeyRange reports true; otherwise the position is left
  // alone.
  if (ApplyKeyRange()) First();
}

void TTarnTable::CancelRange() {
  CheckBrowseMode();
  // The cursor is brought to the dataset's current record before the range is lifted, so the
  // resync starts from that record. Unlike ApplyRange, this doesn't jump to the first record.
  UpdateCursorPos();
  if (CancelKeyRange()) Resync({});
}

void TTarnTable::SetRange(const std::vector<rtl::Variant>& start, const std::vector<rtl::Variant>& end) {
  CheckBrowseMode();
  // Both ends are filled before the range is applied, so the cursor never sees a new start
  // combined with an old end.
  SetKeyValues(kiRangeStart, start);
  SetKeyValues(kiRangeEnd, end);
  ApplyRange();
}

// ---- Master/detail -------------------------------------------------------------------------

void TTarnTable::SetMasterSource(TDataSource* source) {
  // Checked before the link is touched, so a refused source leaves the existing link as it was.
  if (LeadsBackTo(source, this)) DatabaseError("Circular data links are not allowed", this);
  master_link_->SetDataSource(source);
}

void TTarnTable::SaveFilterState() {
  TTarnDataSet::SaveFilterState();
  saved_master_fields_ = master_link_->FieldNames();
  saved_master_source_ = master_link_->DataSource();
  // Once the link is detached below, saved_master_source_ is a bare pointer. The notification lets
  // Notification clear it if the source is destroyed before RestoreFilterState runs, which would
  // otherwise attach a dangling source.
  if (saved_master_source_ != nullptr) saved_master_source_->FreeNotification(this);
  master_link_->SetFieldNames("");
  master_link_->SetDataSource(nullptr);
}

bool TTarnTable::RestoreFilterState() {
  // The link first: attaching it may cancel or set a range, which the
  // restored key buffers then put right.
  TDataSource* source = saved_master_source_;
  if (source != nullptr) source->RemoveFreeNotification(this);
  saved_master_source_ = nullptr;
  // The field names are put back before the source, so the link already knows its fields when it
  // is attached.
  master_link_->SetFieldNames(saved_master_fields_);
  master_link_->SetDataSource(source);
  saved_master_fields_.clear();
  return TTarnDataSet::RestoreFilterState();
}

void TTarnTable::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TTarnDataSet::Notification(component, operation);
  if (operation == rtl::opRemove && component == saved_master_source_) saved_master_source_ = nullptr;
}

void TTarnTable::ApplyMasterRange() {
  // Used while the table is being opened or re-indexed, so it neither checks for browse mode nor
  // moves to the first record; SetIndex resyncs afterwards. A link without fields sets no range.
  if (!master_link_->Active() || master_link_->Fields().empty()) return;
  SetLinkRange(master_link_->Fields());
  ApplyKeyRange();
}

void TTarnTable::MasterChanged() {
  // When the master moves, the detail must leave any edit before its range changes. ApplyRange
  // then places it on the first matching record.
  CheckBrowseMode();
  SetLinkRange(master_link_->Fields());
  ApplyRange();
}

void TTarnTable::MasterDisabled() { CancelRange(); }

void TTarnTable::DoOnNewRecord() {
  if (master_link_->Active() && !master_link_->Fields().empty()) {
    const std::vector<TField*>& fields = master_link_->Fields();
    // Master fields and index fields pair up by position, not by name: with two linked fields, the
    // first value goes into index field 0 and the second into index field 1. This precedes the
    // inherited call, which therefore finds the link values already filled in.
    for (std::size_t i = 0; i < fields.size(); ++i) GetIndexField(static_cast<int>(i))->SetValue(fields[i]->Value());
  }
  TTarnDBDataSet::DoOnNewRecord();
}

void TTarnTable::GetDetailLinkFields(std::vector<TField*>& master, std::vector<TField*>& detail) {
  master.clear();
  detail.clear();
  TDataSource* source = MasterSource();
  if (source == nullptr || source->DataSet() == nullptr || MasterFields().empty()) return;
  master = source->DataSet()->GetFieldList(MasterFields());
  table_index_defs_->Update();
  // The detail side follows the index in use: the named one, else the one matching the index field
  // list, else the first with ixPrimary. If none is found, the detail list stays empty although
  // the master list is filled, so callers can't count on equal lengths.
  TTarnIndexDef* def = nullptr;
  if (!IndexName().empty()) {
    def = table_index_defs_->Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    def = table_index_defs_->FindIndexForFields(IndexFieldNames(), false);
  } else {
    for (int i = 0; i < table_index_defs_->Count() && def == nullptr; ++i)
      if (table_index_defs_->Items(i)->Options().Contains(ixPrimary)) def = table_index_defs_->Items(i);
  }
  if (def != nullptr) detail = GetFieldList(def->Fields());
}

// ---- Framework hooks -----------------------------------------------------------------------

void TTarnTable::DataEvent(TDataEvent event, const void* info) {
  // The definitions are marked as outdated before the event is passed on, so whoever reacts to it
  // doesn't get those of the former table.
  if (event == dePropertyChange) {
    table_field_defs_->SetUpdated(false);
    table_index_defs_->SetUpdated(false);
  }
  TTarnDBDataSet::DataEvent(event, info);
}

void TTarnTable::DefChanged(rtl::TPersistent* sender) {
  if (sender != table_field_defs_.get() && sender != table_index_defs_.get()) return;
  // Changes made while the table itself adds or clears definitions don't count; any other change
  // to the two collections marks them to be stored.
  if (!adding_defs_ && !clearing_defs_) store_defs_ = true;
}

void TTarnTable::SetFieldDefs(const TTarnFieldDefs& defs) { table_field_defs_->Assign(&defs); }
void TTarnTable::SetIndexDefs(const TTarnIndexDefs& defs) { table_index_defs_->Assign(&defs); }

// ---- Provider support ---------------------------------------------------------------------

void TTarnTable::PSSetCommandText(const std::string& text) {
  if (!text.empty()) SetTableName(text);
}

namespace {

// Whether every field of a ";"-separated list names a field of the dataset;
// a dataset without fields accepts any list when empty_accepts is set.
bool FieldsExist(const TDataSet& dataset, const std::string& fields, bool empty_accepts) {
  // Lets a closed table, which may have no field objects yet, still report its key in
  // PSGetKeyFields. PSGetDefaultOrder passes false and so requires real fields.
  if (empty_accepts && dataset.FieldCount() == 0) return true;
  try {
    for (const std::string& name : SplitNameList(fields))
      if (dataset.FindField(name) == nullptr) return false;
  } catch (...) {
    // A field list that cannot be read names no field of the dataset.
    return false;
  }
  return true;
}

std::unique_ptr<TIndexDef> CopyIndexDef(const TTarnIndexDef& def) {
  // The copy belongs to no collection and is handed to the caller, so it doesn't depend on the
  // table's own definitions staying alive.
  auto result = std::make_unique<TIndexDef>(nullptr);
  result->Assign(&def);
  return result;
}

}  // namespace

std::unique_ptr<TIndexDefs> TTarnTable::PSGetIndexDefs(TIndexOptions types) {
  table_index_defs_->Update();
  auto result = std::make_unique<TIndexDefs>(nullptr);
  for (int i = 0; i < table_index_defs_->Count(); ++i) {
    TTarnIndexDef* def = table_index_defs_->Items(i);
    // An empty set of types selects all indexes; otherwise one shared option is enough. Asking for
    // ixPrimary and ixUnique also returns an index that is just unique.
    if (!types.Empty() && (def->Options() * types).Empty()) continue;
    result->AddIndexDef()->Assign(def);
  }
  return result;
}

std::unique_ptr<TIndexDef> TTarnTable::PSGetDefaultOrder() {
  table_index_defs_->Update();
  TTarnIndexDef* candidate = nullptr;
  try {
    if (!IndexName().empty()) candidate = table_index_defs_->Find(IndexName());
    else if (!IndexFieldNames().empty()) candidate = table_index_defs_->FindIndexForFields(IndexFieldNames(), false);
    // An index over a field the dataset doesn't have can't serve as its order. Dropping it here
    // lets the search below run as if no index had been chosen.
    if (candidate != nullptr && !FieldsExist(*this, candidate->Fields(), false)) candidate = nullptr;
  } catch (...) {
    // An index that cannot be looked up is no default order; the others are tried below.
    candidate = nullptr;
  }
  // Primary indexes are tried throughout before unique ones, so a unique index listed first
  // doesn't win over a later primary one. The inner condition ends both passes once a candidate is
  // set; with none at all the result is null.
  for (TIndexOption wanted : {ixPrimary, ixUnique}) {
    for (int i = 0; i < table_index_defs_->Count() && candidate == nullptr; ++i) {
      TTarnIndexDef* def = table_index_defs_->Items(i);
      if (def->Options().Contains(wanted) && FieldsExist(*this, def->Fields(), false)) candidate = def;
    }
  }
  return candidate != nullptr ? CopyIndexDef(*candidate) : nullptr;
}

std::string TTarnTable::PSGetKeyFields() {
  if (!Exists()) return {};
  table_index_defs_->Update();
  for (int i = 0; i < table_index_defs_->Count(); ++i) {
    TTarnIndexDef* def = table_index_defs_->Items(i);
    // The first unique index with usable fields decides, and its field list is returned as stored.
    // A table that doesn't exist, or has no such index, gives an empty string.
    if (def->Options().Contains(ixUnique) && FieldsExist(*this, def->Fields(), true)) return def->Fields();
  }
  return {};
}

void TTarnTable::PSSetParams(const TTarnParams* params) {
  if (params != nullptr && params->Count() > 0) {
    Open();
    const auto assign = [&] {
      for (int i = 0; i < params->Count(); ++i) {
        TTarnParam* param = params->Item(i);
        // The position counts all parameters, named ones included: with a named parameter at 0 and
        // an unnamed one at 1, the unnamed value goes into index field 1, not 0.
        if (!param->Name().empty()) FieldByName(param->Name())->SetValue(param->Value());
        else SetIndexField(i, param->Value());
      }
    };
    // The same values are written twice, first into the start of the range and then into its end,
    // so the range holds just the records equal to them. Each assignment goes to the key buffer
    // selected right before it, so the order of the calls matters.
    SetRangeStart();
    assign();
    SetRangeEnd();
    assign();
    ApplyRange();
  } else if (Active()) {
    CancelRange();
  }
  // Runs after either branch, including when there were no parameters and the table was closed, in
  // which case no range is touched.
  PSReset();
}

}  // namespace tarn
