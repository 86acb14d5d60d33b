// Key buffers, ranges, filters, FindRecord, Locate and Lookup of TTarnDataSet.
#include <algorithm>
#include <cstring>

#include "db/components/tarn_dataset.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "db/expr/expression_filter.h"
#include "platform/data/database_error.h"
#include "platform/data/field_classes.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

using namespace data;

namespace {
// Key buffers, ranges, filters and searches share one technique: a temporary dataset state and a
// pointer (editing_key_ or filter_record_) make the ordinary field objects work on a buffer other
// than the current record. Keys entered that way are turned into index keys by ApplyKeyRange,
// which hands them to the cursor. Filters are objects inside the cursor, and the dataset keeps a
// pointer to each in a slot that ReplaceFilter changes. Searches move the cursor first; the record
// buffers follow in a Resync, or in Lookup not at all.
constexpr int kMaxLocateFields = 128;

// FindRecord and Locate use this to treat a record lost during Resync as not found, while other
// engine errors go on to the caller.
bool IsNoCurrentRecord(const ETarnEngineError& e) { return e.ErrorCode() == TARN_NOCURRREC; }
}  // namespace

// ---- Active index ---------------------------------------------------------------------

void TTarnDataSet::SwitchIndex(const std::string& name) {
  // The range keys were built for the old index, so the range has to go before the index changes.
  CancelKeyRange();
  UpdateCursorPos();
  if (cursor_ != nullptr) cursor_->SetIndexName(name.substr(0, 255));
  // With the count at zero, GetIndexField refuses all positions until the fields of the new index
  // are loaded.
  index_field_count_ = 0;
  ComputeBufferLayout(true);
  // The record buffers carry the bookmark, whose size follows the new index.
  {
    // A failure here would leave buffers that do not match the new layout, so the dataset is
    // closed instead of staying open on them. The guard acts only when the block is left by an
    // exception.
    rtl::TScopeFail close([this] {
      SetTempState(dsInactive);
      CloseCursor();
    });
    ReallocateBuffers();
    old_values_.assign(static_cast<std::size_t>(buffer_size_), 0);
  }
  LoadIndexFields();
  Resync({});
}

// Maps a position in the index, counted from 0, to a field object by way of the field number kept
// in index_fields_. It raises an error when the position is out of range or the index field has no
// field object in the dataset.
TField* TTarnDataSet::GetIndexField(int i) const {
  if (i < 0 || i >= index_field_count_) DatabaseError("Field index out of range", this);
  const std::int16_t n = index_fields_[static_cast<std::size_t>(i)];
  TField* field = FieldByNumber(n);
  if (field == nullptr || n <= 0) {
    // These names serve the error message only. The numbers -1 and -2 are never accepted as index
    // fields, since any n <= 0 is refused.
    std::string name = n == -1 ? "RecordID" : n == -2 ? "RecordHash" : "";
    if (name.empty() && cursor_ != nullptr && n > 0 && n <= cursor_->GetFieldCount())
      name = cursor_->GetFieldDef(n).Name();
    DatabaseError(rtl::Format("Cannot access index field '%s'", name.c_str()), this);
  }
  return field;
}

void TTarnDataSet::SetIndexField(int i, const rtl::Variant& value) { GetIndexField(i)->SetValue(value); }

// ---- Key buffers ------------------------------------------------------------------------

void TTarnDataSet::InitKeyBuffer(KeyBuffer& key) {
  key.assigned = false;
  key.field_count = 0;
  // Assigning zeros also brings the record to the current record_size_, which may differ from the
  // last time; an open cursor then puts in its own cleared form.
  key.record.assign(static_cast<std::size_t>(record_size_), 0);
  if (cursor_ != nullptr) cursor_->ClearRecordBuffer(key.record.data());
}

void TTarnDataSet::AllocKeyBuffers() {
  for (KeyBuffer& key : keys_) InitKeyBuffer(key);
}

void TTarnDataSet::FreeKeyBuffers() {
  for (KeyBuffer& key : keys_) key = KeyBuffer{};
  // PostKeyBuffer skips its key work when this is null, so a key that was being edited is not
  // written back after the buffers are freed.
  editing_key_ = nullptr;
}

bool TTarnDataSet::KeyAssigned(TKeyIndex i) const { return keys_[i].assigned; }
int TTarnDataSet::KeyFieldCount(TKeyIndex i) const { return keys_[i].field_count; }
const std::uint8_t* TTarnDataSet::KeyRecord(TKeyIndex i) const { return keys_[i].record.data(); }

// Starts key entry by the user: from here until PostKeyBuffer, field assignments go to keys_[i].
// With clear false, the entry continues from the key already there.
void TTarnDataSet::EditKeyBuffer(TKeyIndex i, bool clear) {
  CheckBrowseMode();
  editing_key_ = &keys_[i];
  // The copy is taken before the clearing, so that a cancel brings back the key as it was before
  // this call. There is one save slot, hence one key edit at a time.
  keys_[kiSave] = keys_[i];
  if (clear) InitKeyBuffer(keys_[i]);
  SetState(dsSetKey);
  // Starting from the old assigned flag means that posting an existing key without touching it
  // leaves it assigned, as PostKeyBuffer copies Modified back.
  SetModified(keys_[i].assigned);
  DataEvent(deDataSetChange);
}

void TTarnDataSet::PostKeyBuffer(bool commit) {
  DataEvent(deCheckBrowseMode);
  if (editing_key_ != nullptr) {
    // A posted key counts as assigned only if the modified flag is set, so a cleared key posted
    // with no field set stays unassigned. A cancel takes the saved copy back, including its flag
    // and field count.
    if (commit) editing_key_->assigned = Modified();
    else *editing_key_ = keys_[kiSave];
  }
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
}

// Fills a key in one call, without the user-visible state change of EditKeyBuffer. Values go to
// the index fields in order and may cover just the leading ones. One value too many raises an
// error from GetIndexField, and the key then stays unassigned because the flag is set last.
void TTarnDataSet::SetKeyValues(TKeyIndex i, const std::vector<rtl::Variant>& values) {
  if (index_field_count_ == 0) DatabaseError("No fields defined for the current index", this);
  const TDataSetState old = SetTempState(dsSetKey);
  // The three guards run in reverse order on any exit: the editing pointer, the modified flag,
  // then the state.
  rtl::TScopeEnd restore_state([this, old] { RestoreState(old); });
  rtl::TScopeEnd restore_modified([this, old_modified = Modified()] { SetModified(old_modified); });
  rtl::TScopeEnd restore_editing([this, old_editing = editing_key_] { editing_key_ = old_editing; });
  InitKeyBuffer(keys_[i]);
  editing_key_ = &keys_[i];
  // The flag is cleared so that Modified below tells whether a value was set in this call; an
  // empty list gives an unassigned key.
  SetModified(false);
  for (std::size_t j = 0; j < values.size(); ++j) {
    TField* field = GetIndexField(static_cast<int>(j));
    if (values[j].VarType() == rtl::varInt64 && field->DataType() == ftLargeint)
      field->SetAsLargeInt(values[j].AsInt64());
    else
      field->SetValue(values[j]);
  }
  // For an index on two fields and the single value "Bob" this is 1, which lets a search compare
  // the first index field alone.
  keys_[i].field_count = static_cast<int>(values.size());
  keys_[i].assigned = Modified();
}

// Prepares the range that selects the detail records of one master record: master field i supplies
// the value of index field i. It only fills the key buffers; ApplyKeyRange must follow for the
// cursor to see the range.
void TTarnDataSet::SetLinkRange(const std::vector<TField*>& master_fields) {
  {
    const TDataSetState old = SetTempState(dsSetKey);
    rtl::TScopeEnd restore_state([this, old] { RestoreState(old); });
    rtl::TScopeEnd restore_editing([this, old_editing = editing_key_] { editing_key_ = old_editing; });
    InitKeyBuffer(keys_[kiRangeStart]);
    keys_[kiRangeStart].assigned = true;
    editing_key_ = &keys_[kiRangeStart];
    for (std::size_t i = 0; i < master_fields.size(); ++i)
      GetIndexField(static_cast<int>(i))->SetValue(master_fields[i]->Value());
    keys_[kiRangeStart].field_count = static_cast<int>(master_fields.size());
  }
  // Equal start and end keys leave just the records whose leading index fields match the master's
  // values.
  keys_[kiRangeEnd] = keys_[kiRangeStart];
}

// Brings the cursor's range in line with the entered keys and returns true only if the cursor was
// called. The kiCurRange pair remembers what was last applied, so the same keys applied twice do
// no work the second time.
bool TTarnDataSet::ApplyKeyRange() {
  if (cursor_ == nullptr) return false;
  if (keys_[kiRangeStart] == keys_[kiCurRangeStart] && keys_[kiRangeEnd] == keys_[kiCurRangeEnd]) return false;
  std::vector<std::uint8_t> start, end;
  // A side that was never assigned keeps an empty vector and is passed as a null key below.
  if (keys_[kiRangeStart].assigned) {
    start.resize(cursor_->GetKeyLength());
    cursor_->BuildKey(keys_[kiRangeStart].record.data(), start.data());
  }
  if (keys_[kiRangeEnd].assigned) {
    end.resize(cursor_->GetKeyLength());
    cursor_->BuildKey(keys_[kiRangeEnd].record.data(), end.data());
  }
  cursor_->SetRange({start.empty() ? nullptr : start.data(), TCursorBase::TKeySource::Key,
                     keys_[kiRangeStart].field_count},
                    {end.empty() ? nullptr : end.data(), TCursorBase::TKeySource::Key, keys_[kiRangeEnd].field_count});
  // Noted only after SetRange has returned; if it throws, the pairs still differ and the next call
  // tries again.
  keys_[kiCurRangeStart] = keys_[kiRangeStart];
  keys_[kiCurRangeEnd] = keys_[kiRangeEnd];
  return true;
}

// Clears the applied pair but not the entered keys, so a later ApplyKeyRange finds a difference
// and can put the same range back.
bool TTarnDataSet::CancelKeyRange() {
  if (cursor_ == nullptr || !cursor_->RangeActive()) return false;
  cursor_->ResetRange();
  InitKeyBuffer(keys_[kiCurRangeStart]);
  InitKeyBuffer(keys_[kiCurRangeEnd]);
  return true;
}

// ---- Filters ------------------------------------------------------------------------------

class TTarnDataSet::CallbackFilter : public TCursorFilter {
 public:
  explicit CallbackFilter(TTarnDataSet& dataset) : dataset_(dataset) {}
  // The cursor knows nothing of field objects or events, so the decision is passed to the dataset,
  // which makes the record readable through its fields. The filter holds a plain reference, so the
  // dataset must outlive it.
  bool Accepts(const std::uint8_t* record, std::int32_t /*record_no*/) override {
    return dataset_.FilterRecordCallback(record);
  }

 private:
  TTarnDataSet& dataset_;
};

// Adds the filter to the cursor and returns it; ReplaceFilter is what stores it in a slot and
// activates it.
TCursorFilter* TTarnDataSet::CreateExpressionFilter(const std::string& text, TFilterOptions options) {
  if (cursor_ == nullptr) return nullptr;
  TExpressionFilterOptions o;
  o.NoPartialCompare = options.Contains(foNoPartialCompare);
  o.CaseInsensitive = options.Contains(foCaseInsensitive);
  return AddExpressionFilter(*cursor_, text, o);
}

TCursorFilter* TTarnDataSet::CreateCallbackFilter() {
  if (cursor_ == nullptr) return nullptr;
  // The OnFilterRecord callback runs after the expression filter, over what it passed.
  auto filter = std::make_unique<CallbackFilter>(*this);
  filter->RunAfter = true;
  // The cursor takes ownership. The pointer returned is for the slot, and is valid until
  // DropFilter.
  return cursor_->AddFilter(std::move(filter));
}

// Swaps the filter in one of the two slots; null just removes the old one. Callers build the new
// filter before this runs, so if building throws, the old filter is still in place. The slot is a
// reference to the member itself, which is how the comparison below recognises the expression
// filter.
void TTarnDataSet::ReplaceFilter(TCursorFilter*& slot, TCursorFilter* filter) {
  if (cursor_ == nullptr) {
    slot = filter;
    return;
  }
  // Without active filters the swap does not change which records are seen, so the cursor position
  // needs no refresh.
  if (Filtered() || filters_forced_) CursorPosChanged();
  if (slot != nullptr) cursor_->DropFilter(slot);
  slot = filter;
  if (slot != nullptr && (Filtered() || filters_forced_)) {
    if (slot == expression_filter_) ActivateExpressionFilter(*cursor_, slot);
    else cursor_->ActivateFilter(slot);
  }
}

// Rebuilds both filters from the stored text, options and handler. Filtered or filters_forced_
// must already be set when this is called, or ReplaceFilter adds the filters without activating
// them.
void TTarnDataSet::ActivateFilters() {
  if (cursor_ == nullptr) return;
  ReplaceFilter(expression_filter_, Filter().empty() ? nullptr : CreateExpressionFilter(Filter(), FilterOptions()));
  ReplaceFilter(callback_filter_, OnFilterRecord ? CreateCallbackFilter() : nullptr);
}

// The filters stay in the cursor and in their slots, merely inactive; the next ActivateFilters
// replaces them.
void TTarnDataSet::DeactivateFilters() {
  if (cursor_ == nullptr) return;
  if (callback_filter_ != nullptr) cursor_->DeactivateFilter(callback_filter_);
  if (expression_filter_ != nullptr) cursor_->DeactivateFilter(expression_filter_);
}

// Runs the handler for one candidate record. The dsFilter state and filter_record_ make the fields
// read that record, and the previous pointer is kept because a search or another filter call may
// be under way. Without a handler the record is accepted.
bool TTarnDataSet::FilterRecordCallback(const std::uint8_t* record) {
  std::vector<std::uint8_t> candidate(record, record + record_size_);
  const TDataSetState old = SetTempState(dsFilter);
  const std::uint8_t* old_record = filter_record_;
  filter_record_ = candidate.data();
  bool accept = true;
  try {
    if (OnFilterRecord) OnFilterRecord(this, accept);
  } catch (const std::exception&) {
    // The handler's failure is reported, and the record keeps the answer it had.
  }
  filter_record_ = old_record;
  RestoreState(old);
  return accept;
}

// Both setters come through here. On an open, filtered dataset the new expression takes effect at
// once; otherwise text and options are just stored, and ActivateFilters uses them later.
void TTarnDataSet::SetFilterTextAndOptions(const std::string& text, TFilterOptions options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (text != Filter() || !(options == FilterOptions()))
      ReplaceFilter(expression_filter_, text.empty() ? nullptr : CreateExpressionFilter(text, options));
  }
  // The base class setters are named explicitly, since this class's own would call back into this
  // method.
  TDataSet::SetFilterText(text);
  TDataSet::SetFilterOptions(options);
  // The current record may no longer pass the filter, so the dataset goes to the first one that
  // does.
  if (live) First();
}

void TTarnDataSet::SetFilterText(const std::string& text) { SetFilterTextAndOptions(text, FilterOptions()); }

void TTarnDataSet::SetFilterOptions(TFilterOptions options) { SetFilterTextAndOptions(Filter(), options); }

void TTarnDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    // The flag comes before ActivateFilters because ReplaceFilter reads it to decide on
    // activation.
    TDataSet::SetFiltered(value);
    if (value) ActivateFilters();
    else DeactivateFilters();
  }
  First();
}

void TTarnDataSet::SetOnFilterRecord(TFilterRecordEvent event) {
  if (!Active() || !Filtered()) {
    OnFilterRecord = std::move(event);
    return;
  }
  CheckBrowseMode();
  // The handler has to be stored first: the next line tests it, and the callback filter calls it
  // through this member.
  OnFilterRecord = std::move(event);
  ReplaceFilter(callback_filter_, OnFilterRecord ? CreateCallbackFilter() : nullptr);
  First();
}

// Makes the filters work while Filtered stays false, as FindRecord needs. Turning the force off
// leaves them active if Filtered itself is on.
void TTarnDataSet::SetFiltersForced(bool on) {
  if (!Active()) return;
  CheckBrowseMode();
  if (on == filters_forced_) return;
  filters_forced_ = on;
  if (on) ActivateFilters();
  else if (!Filtered()) DeactivateFilters();
}

void TTarnDataSet::ClearFilterAndRange() {
  if (cursor_ == nullptr) DatabaseError("Cannot perform this operation on a closed dataset", this);
  // With Filtered and the force off first, the setters below only store their empty values and do
  // not rebuild a filter or move to the first record each time.
  SetFiltered(false);
  SetFiltersForced(false);
  SetOnFilterRecord(nullptr);
  SetFilterText("");
  SetFilterOptions({});
  CancelKeyRange();
}

// Sets the filters and keys aside and leaves the dataset as if it had none. The filter objects
// stay in the cursor; with the slots null, ReplaceFilter cannot drop them in the meantime. There
// is one saved state, so a second save before RestoreFilterState overwrites it.
void TTarnDataSet::SaveFilterState() {
  TSavedFilterState& s = saved_filters_;
  s.filtered = Filtered();
  s.forced = filters_forced_;
  s.text = Filter();
  s.options = FilterOptions();
  s.expression = expression_filter_;
  s.callback = callback_filter_;
  expression_filter_ = callback_filter_ = nullptr;
  filters_forced_ = false;
  // The base setters change the stored values without touching the cursor's filters.
  data::TDataSet::SetFiltered(false);
  data::TDataSet::SetFilterText("");
  data::TDataSet::SetFilterOptions({});
  for (int i = 0; i < kKeyBufferCount; ++i) {
    s.keys[static_cast<std::size_t>(i)] = keys_[static_cast<std::size_t>(i)];
    InitKeyBuffer(keys_[static_cast<std::size_t>(i)]);
  }
}

bool TTarnDataSet::RestoreFilterState() {
  TSavedFilterState& s = saved_filters_;
  expression_filter_ = s.expression;
  callback_filter_ = s.callback;
  s.expression = s.callback = nullptr;
  filters_forced_ = s.forced;
  data::TDataSet::SetFilterText(s.text);
  data::TDataSet::SetFilterOptions(s.options);
  data::TDataSet::SetFiltered(s.filtered);
  for (int i = 0; i < kKeyBufferCount; ++i) keys_[static_cast<std::size_t>(i)] = s.keys[static_cast<std::size_t>(i)];
  // The range that was in force goes on again; range keys entered but never
  // applied (or cancelled) stay entered and are not applied.
  if (!keys_[kiCurRangeStart].assigned && !keys_[kiCurRangeEnd].assigned) return false;
  // ApplyKeyRange works from the entered keys, so the range that was in force takes their place
  // for the call. If "Bob" to "Cid" was in force and "Dan" entered but not applied, Bob to Cid
  // goes to the cursor and Dan returns to its buffer afterwards.
  keys_[kiRangeStart] = s.keys[kiCurRangeStart];
  keys_[kiRangeEnd] = s.keys[kiCurRangeEnd];
  // The applied pair must be cleared, or ApplyKeyRange would find it equal to the entered pair and
  // leave the cursor without the range.
  InitKeyBuffer(keys_[kiCurRangeStart]);
  InitKeyBuffer(keys_[kiCurRangeEnd]);
  const bool applied = ApplyKeyRange();
  keys_[kiRangeStart] = s.keys[kiRangeStart];
  keys_[kiRangeEnd] = s.keys[kiRangeEnd];
  return applied;
}

// ---- Searches -----------------------------------------------------------------------------

bool TTarnDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // The two calls put the cursor on the dataset's current record, from which a search without
  // restart goes on.
  CursorPosChanged();
  UpdateCursorPos();
  // An unfiltered dataset still searches by its filter: with "ID > 8" on ten rows the search stops
  // at 9, and afterwards all ten are visible again.
  const bool force = !Filtered();
  if (force) SetFiltersForced(true);
  bool found = false;
  {
    // Ends with this block, after Resync but before DoAfterScroll, so the scroll event already
    // sees the normal filter state.
    rtl::TScopeEnd unforce([this, force] { if (force) SetFiltersForced(false); });
    TEngineErrorCode code;
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(record_size_));
    if (go_forward) {
      if (restart) cursor_->SetToBegin();
      code = cursor_->GetNextRecord(scratch.data());
    } else {
      if (restart) cursor_->SetToEnd();
      code = cursor_->GetPriorRecord(scratch.data());
    }
    if (code == 0) {
      try {
        Resync({rmExact, rmCenter});
        found = true;
      } catch (const ETarnEngineError& e) {
        if (!IsNoCurrentRecord(e)) throw;
      }
    }
  }
  SetFound(found);
  if (found) DoAfterScroll();
  return found;
}

// Moves the cursor to a matching record and leaves the dataset's buffers alone; Locate and Lookup
// each deal with the new position in their own way. The fields write the wanted values into a
// search record through filter_record_.
bool TTarnDataSet::LocateRecord(const std::string& key_fields, const rtl::Variant& key_values,
                                TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields = GetFieldList(key_fields);
  if (fields.empty()) DatabaseError("No fields specified for locate", this);
  if (fields.size() > kMaxLocateFields) DatabaseError("Too many fields for locate", this);
  std::vector<std::uint8_t> search(static_cast<std::size_t>(record_size_));
  const TDataSetState old = SetTempState(dsFilter);
  const std::uint8_t* old_record = filter_record_;
  filter_record_ = search.data();
  std::vector<std::int16_t> numbers;
  int partial = 0;
  {
    rtl::TScopeEnd restore([&] {
      filter_record_ = old_record;
      RestoreState(old);
    });
    cursor_->ClearRecordBuffer(search.data());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      TField* field = fields[i];
      if (field->IsBlob())
        DatabaseError(rtl::Format("Blob field '%s' not allowed in locate or lookup", field->FieldName().c_str()), this);
      // A single value given for several fields goes to the first; the others keep their cleared
      // value but still take part in the comparison.
      if (!key_values.IsArray() && i > 0) continue;
      const rtl::Variant& value = key_values.IsArray() ? key_values.Item(static_cast<int>(i)) : key_values;
      if (value.IsNull()) field->Clear();
      else if (field->DataType() == ftLargeint) field->SetAsLargeInt(value.AsInt64());
      else field->SetValue(value);
    }
    // The length of the last value, such as 4 for "Bert", is how much of that field must match, so
    // "Bertil" is found. It has to be read here, while the fields still point to the search
    // record.
    if (options.Contains(loPartialKey) && fields.back()->DataType() == ftString)
      partial = static_cast<int>(fields.back()->AsString().size());
    // The cursor numbers its fields in its own way, so each is looked up by name; 0 means it has
    // none of that name.
    for (TField* field : fields) {
      const int n = cursor_->FindUnderlyingFieldNo(field->FieldName());
      if (n == 0) DatabaseError(rtl::Format("Field '%s' not found", field->FieldName().c_str()), this);
      numbers.push_back(static_cast<std::int16_t>(n));
    }
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(record_size_));
  return cursor_->Locate(static_cast<int>(numbers.size()), numbers.data(), search.data(), out.data(),
                         {.Partial = partial,
                          .Case = options.Contains(loCaseInsensitive) ? TCursorBase::TCaseMatch::Insensitive
                                                                      : TCursorBase::TCaseMatch::Sensitive});
}

bool TTarnDataSet::Locate(const std::string& key_fields, const rtl::Variant& key_values, TLocateOptions options) {
  DoBeforeScroll();
  // When nothing matches, the dataset keeps the record it shows and DoAfterScroll is not called.
  if (!LocateRecord(key_fields, key_values, options)) return false;
  try {
    Resync({rmExact, rmCenter});
  } catch (const ETarnEngineError& e) {
    if (IsNoCurrentRecord(e)) return false;
    throw;
  }
  DoAfterScroll();
  return true;
}

rtl::Variant TTarnDataSet::Lookup(const std::string& key_fields, const rtl::Variant& key_values,
                                  const std::string& result_fields) {
  CheckBrowseMode();
  rtl::Variant result = rtl::Variant::Null();
  const bool found = LocateRecord(key_fields, key_values, {});
  // The search moved the cursor away from the current record; marking the position as changed
  // makes the dataset set it again before relying on it.
  CursorPosChanged();
  if (!found) return result;
  // The buffer has the full buffer_size_, not just record_size_, because the calculated fields are
  // worked out in it too.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(buffer_size_));
  if (cursor_->GetCurRecord(record.data(), false) != 0) return result;
  const TDataSetState old = SetTempState(dsCalcFields);
  rtl::TScopeEnd restore_state([this, old] { RestoreState(old); });
  rtl::TScopeEnd restore_calc([this, old_calc = CalcBuffer()] { SetCalcBuffer(old_calc); });
  SetCalcBuffer(record.data());
  GetCalcFields(record.data());
  std::vector<TField*> fields = GetFieldList(result_fields);
  // One result field gives its plain value, several give an array in the order they were named.
  if (fields.size() == 1) {
    result = fields[0]->Value();
  } else {
    std::vector<rtl::Variant> values;
    for (TField* field : fields) values.push_back(field->Value());
    result = rtl::VarArrayOf(std::move(values));
  }
  return result;
}

}  // namespace tarn
