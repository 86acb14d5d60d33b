// TFieldDef and TFieldDefs: the structure of a dataset's fields.
//
// A field definition names one field of the dataset's cursor: its number
// (1-based), type, size (characters, bytes or decimal places by type),
// precision and attributes (faRequired, faReadonly, ...).  CreateField makes the
// TField of the class that fits the type.  TFieldDefs.Find raises "Field '%s'
// not found" with the dataset's name before it; Update asks the dataset for its
// definitions when they are out of date.
#pragma once

#include <memory>
#include <string>

#include "platform/data/data_types.h"
#include "platform/data/def_collection.h"

namespace data {

class TField;
class TFieldDefs;

class TFieldDef : public TNamedItem {
 public:
  explicit TFieldDef(rtl::TCollection* collection);
  ~TFieldDef() override;
  std::string ClassName() const override { return "TFieldDef"; }

  int FieldNo() const { return field_no_; }
  void SetFieldNo(int n) { field_no_ = n; }
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type);
  int Size() const { return size_; }
  void SetSize(int size);
  int Precision() const { return precision_; }
  void SetPrecision(int precision);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes attributes);
  bool Required() const { return attributes_.Contains(faRequired); }
  void SetRequired(bool value);
  bool InternalCalcField() const { return internal_calc_; }
  void SetInternalCalcField(bool value);
  // Definitions of the parts of a structured field; made on first use.
  TFieldDefs& ChildDefs();
  bool HasChildDefs() const;

  // A new field of the class for DataType, owned by owner, bound to the
  // collection's dataset.
  TField* CreateField(rtl::TComponent* owner) const;
  void Assign(const rtl::TPersistent* source) override;

 private:
  int field_no_ = 0;
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  int precision_ = 0;
  TFieldAttributes attributes_;
  bool internal_calc_ = false;
  std::unique_ptr<TFieldDefs> child_defs_;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDataSet* dataset, rtl::TPersistent* owner = nullptr);
  std::string ClassName() const override { return "TFieldDefs"; }
  using rtl::TCollection::Add;

  TFieldDef* Items(int index) const { return ItemAs<TFieldDef>(index); }
  TFieldDef* AddFieldDef() { return AddAs<TFieldDef>(); }
  // A new definition numbered after the last one.
  TFieldDef* Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  TFieldDef* Find(const std::string& name) const;
  // Refreshes the definitions from the dataset when they are out of date.
  void Update();
  using TDefCollection::Update;
};

}  // namespace data
