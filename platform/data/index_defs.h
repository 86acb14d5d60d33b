// TIndexDef and TIndexDefs: the indexes of a dataset's table.
//
// An index definition has a name, its fields (names separated by ";"), the
// fields sorted descending, the case-insensitive fields, an expression and its
// options (ixPrimary ... ixNonMaintained).  Find raises "Index '%s' not found";
// GetIndexForFields answers the first ascending, non-expression index whose
// fields are the given ones, else the first whose fields begin with them
// (nullptr when none); FindIndexForFields raises "No index for fields '%s'"
// instead of answering nullptr.
#pragma once

#include <string>
#include <vector>

#include "platform/data/data_types.h"
#include "platform/data/def_collection.h"

namespace data {

// The position in indexes (fields text and options of each) of the first
// ascending, non-expression index (case-insensitive ones only when asked)
// whose fields equal the list ignoring case, else of the first whose fields
// begin with it followed by ";" or nothing; -1 when none.
struct TIndexFieldsEntry {
  std::string Fields;
  TIndexOptions Options;
};
int MatchIndexForFields(const std::vector<TIndexFieldsEntry>& indexes, const std::string& fields,
                        bool case_insensitive);

class TIndexDef : public TNamedItem {
 public:
  explicit TIndexDef(rtl::TCollection* collection) : TNamedItem(collection) {}
  std::string ClassName() const override { return "TIndexDef"; }

  const std::string& Fields() const { return fields_; }
  void SetFields(const std::string& fields);
  const std::string& DescFields() const { return desc_fields_; }
  void SetDescFields(const std::string& fields);
  const std::string& CaseInsFields() const { return case_ins_fields_; }
  void SetCaseInsFields(const std::string& fields);
  const std::string& Expression() const { return expression_; }
  void SetExpression(const std::string& expression);
  const std::string& Source() const { return source_; }
  void SetSource(const std::string& source) { source_ = source; }
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions options);

  void Assign(const rtl::TPersistent* source) override;

 private:
  std::string fields_, desc_fields_, case_ins_fields_, expression_, source_;
  TIndexOptions options_;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TDataSet* dataset, rtl::TPersistent* owner = nullptr);
  std::string ClassName() const override { return "TIndexDefs"; }
  using rtl::TCollection::Add;

  TIndexDef* Items(int index) const { return ItemAs<TIndexDef>(index); }
  TIndexDef* AddIndexDef() { return AddAs<TIndexDef>(); }
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  TIndexDef* Find(const std::string& name) const;
  TIndexDef* FindIndexForFields(const std::string& fields);
  TIndexDef* GetIndexForFields(const std::string& fields, bool case_insensitive);
  // Refreshes the definitions from the dataset when they are out of date.
  void Update();
  using TDefCollection::Update;
};

}  // namespace data
