/*
 * Keeps the descriptions of a table's indexes and picks the one that can serve a given list of
 * fields. Add and Assign fill definitions inside a BeginUpdate and EndUpdate pair. A search by
 * fields first brings the list up to date, then hands a plain copy of each definition's fields and
 * options to MatchIndexForFields, which needs no dataset. The Find methods raise where
 * GetIndexForFields returns null.
 */
#include "platform/data/index_defs.h"

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/format.h"

namespace data {

void TIndexDef::SetFields(const std::string& fields) {
  fields_ = fields;
  Changed(false);
}

void TIndexDef::SetDescFields(const std::string& fields) {
  desc_fields_ = fields;
  Changed(false);
}

void TIndexDef::SetCaseInsFields(const std::string& fields) {
  case_ins_fields_ = fields;
  Changed(false);
}

void TIndexDef::SetExpression(const std::string& expression) {
  expression_ = expression;
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions options) {
  options_ = options;
  Changed(false);
}

void TIndexDef::Assign(const rtl::TPersistent* source) {
  auto* def = dynamic_cast<const TIndexDef*>(source);
  if (def == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  rtl::TCollection* owner = Collection();
  if (owner != nullptr) owner->BeginUpdate();
  SetName(def->Name());
  fields_ = def->fields_;
  desc_fields_ = def->desc_fields_;
  case_ins_fields_ = def->case_ins_fields_;
  expression_ = def->expression_;
  source_ = def->source_;
  options_ = def->options_;
  Changed(false);
  if (owner != nullptr) owner->EndUpdate();
}

TIndexDefs::TIndexDefs(TDataSet* dataset, rtl::TPersistent* owner)
    : TDefCollection(dataset, owner != nullptr ? owner : static_cast<rtl::TPersistent*>(dataset),
                     rtl::ItemClassOf<TIndexDef>()) {}

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  // Raised before BeginUpdate, so a duplicate name leaves no update open and no item added.
  if (IndexOf(name) >= 0) DatabaseError(rtl::Format("Duplicate index name '%s'", name.c_str()), DataSet());
  BeginUpdate();
  TIndexDef* def = AddIndexDef();
  def->SetName(name);
  // The fields argument holds the expression text when ixExpression is set, and fields_ then stays
  // empty.
  if (options.Contains(ixExpression)) def->SetExpression(fields);
  else def->SetFields(fields);
  def->SetOptions(options);
  EndUpdate();
  return def;
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  auto* def = static_cast<TIndexDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseError(rtl::Format("Index '%s' not found", name.c_str()), DataSet());
  return def;
}

int MatchIndexForFields(const std::vector<TIndexFieldsEntry>& indexes, const std::string& fields,
                        bool case_insensitive) {
  const std::size_t n = fields.size();
  auto usable = [&](const TIndexFieldsEntry& e) {
    // Descending and expression indexes never qualify. When case_insensitive is false, an index of
    // either case kind is accepted.
    if (e.Options.Contains(ixDescending) || e.Options.Contains(ixExpression)) return false;
    return !case_insensitive || e.Options.Contains(ixCaseInsensitive);
  };
  // A full pass for exact matches comes first, so that a later exact index beats an earlier longer
  // one: for "City" among "City;Name" and "City" the answer is 1.
  for (std::size_t i = 0; i < indexes.size(); ++i)
    if (usable(indexes[i]) && rtl::SameText(indexes[i].Fields, fields)) return static_cast<int>(i);
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const std::string& f = indexes[i].Fields;
    if (!usable(indexes[i]) || f.size() < n || !rtl::SameText(std::string_view(f).substr(0, n), fields)) continue;
    // The character after the prefix must be a separator: "City" matches "City;Name" but not
    // "CityCode".
    if (f.size() == n || f[n] == ';') return static_cast<int>(i);
  }
  return -1;
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool case_insensitive) {
  Update();
  std::vector<TIndexFieldsEntry> entries;
  // Entries are added in item order, so the position found is also valid for Items.
  for (int i = 0; i < Count(); ++i) entries.push_back({Items(i)->Fields(), Items(i)->Options()});
  const int found = MatchIndexForFields(entries, fields, case_insensitive);
  return found < 0 ? nullptr : Items(found);
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields) {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseError(rtl::Format("No index for fields '%s'", fields.c_str()), DataSet());
  return def;
}

void TIndexDefs::Update() {
  if (DataSet() != nullptr) UpdateDefs([this] { DataSet()->UpdateIndexDefs(); });
}

}  // namespace data
