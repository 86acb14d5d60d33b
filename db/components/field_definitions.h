// The table component's own field and index definitions.
//
// TTarnFieldDefs and TTarnIndexDefs describe a table to create or alter: more
// than the framework's definitions carry (defaults, limits, descriptions,
// character case, compression).  They convert to and from the framework's
// TFieldDef and TIndexDef.  A field size is checked against its type
// ("Invalid field size"); assigning a data type sets the type's default size.
// DescriptorToFieldDefValues turns a table's field descriptor into the
// values a dataset builds its field definitions from.
#pragma once

#include <cstdint>
#include <string>

#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/index_descriptor.h"
#include "platform/data/data_types.h"
#include "platform/data/def_collection.h"

namespace data {
class TDataSet;
}

namespace tarn {

enum TFieldCharCase { fcNoChange, fcLowerCase, fcUpperCase };

// The size a field of the type gets when its type is assigned.
int DefaultFieldSize(data::TFieldType type);
// Raises "Invalid field size" unless size suits the type (the whole value is
// checked: 65,537 is not 1).
void CheckFieldSize(data::TFieldType type, std::int64_t size);

struct TFieldDefValues {
  int FieldNo = 0;
  std::string Name;
  data::TFieldType DataType = data::ftUnknown;
  int Size = 0;
  bool Required = false;
  std::string DefaultValue, MinValue, MaxValue, Description;
  TFieldCharCase CharCase = fcNoChange;
  std::uint8_t Compression = 0;
};

TFieldDefValues DescriptorToFieldDefValues(const TFieldDescriptor& descriptor);

class TTarnFieldDef : public data::TNamedItem {
 public:
  explicit TTarnFieldDef(rtl::TCollection* collection) : data::TNamedItem(collection) {}
  std::string ClassName() const override { return "TTarnFieldDef"; }

  int FieldNo() const { return field_no_; }
  void SetFieldNo(int n) { field_no_ = n; }
  data::TFieldType DataType() const { return data_type_; }
  void SetDataType(data::TFieldType type);
  int Size() const { return size_; }
  void SetSize(std::int64_t size);
  data::TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(data::TFieldAttributes attributes);
  bool Required() const { return attributes_.Contains(data::faRequired); }
  void SetRequired(bool value);
  const std::string& DefaultValue() const { return default_value_; }
  void SetDefaultValue(const std::string& v) { default_value_ = v; }
  const std::string& MinValue() const { return min_value_; }
  void SetMinValue(const std::string& v) { min_value_ = v; }
  const std::string& MaxValue() const { return max_value_; }
  void SetMaxValue(const std::string& v) { max_value_ = v; }
  const std::string& Description() const { return description_; }
  void SetDescription(const std::string& v) { description_ = v; }
  TFieldCharCase CharCase() const { return char_case_; }
  void SetCharCase(TFieldCharCase v) { char_case_ = v; }
  std::uint8_t Compression() const { return compression_; }
  void SetCompression(std::uint8_t v) { compression_ = v; }

  void Assign(const rtl::TPersistent* source) override;

 protected:
  void AssignTo(rtl::TPersistent* dest) const override;

 private:
  int field_no_ = 0;
  int size_ = 0;
  data::TFieldType data_type_ = data::ftUnknown;
  data::TFieldAttributes attributes_;
  std::string default_value_, min_value_, max_value_, description_;
  TFieldCharCase char_case_ = fcNoChange;
  std::uint8_t compression_ = 0;
};

class TTarnFieldDefs : public data::TDefCollection {
 public:
  explicit TTarnFieldDefs(data::TDataSet* table);
  std::string ClassName() const override { return "TTarnFieldDefs"; }
  using rtl::TCollection::Add;

  TTarnFieldDef* Items(int index) const { return ItemAs<TTarnFieldDef>(index); }
  TTarnFieldDef* Add(const TFieldDefValues& values);
  // Raises "Field '%s' not found".
  TTarnFieldDef* Find(const std::string& name) const;
  // Refreshes the table's framework definitions (FieldDefs) as this
  // collection's updated flag says.
  void Update();
  using data::TDefCollection::Update;
};

class TTarnIndexDef : public data::TNamedItem {
 public:
  explicit TTarnIndexDef(rtl::TCollection* collection) : data::TNamedItem(collection) {}
  std::string ClassName() const override { return "TTarnIndexDef"; }

  // Empty for an expression index.
  std::string Fields() const;
  void SetFields(const std::string& fields);
  const std::string& DescFields() const { return desc_fields_; }
  void SetDescFields(const std::string& fields);
  data::TIndexOptions Options() const { return options_; }
  void SetOptions(data::TIndexOptions options);
  TIndexCompression Compression() const { return compression_; }
  void SetCompression(TIndexCompression value) { compression_ = value; }

  void Assign(const rtl::TPersistent* source) override;

 protected:
  std::string GetDisplayName() const override;
  void AssignTo(rtl::TPersistent* dest) const override;

 private:
  std::string fields_;
  std::string desc_fields_;
  data::TIndexOptions options_;
  TIndexCompression compression_ = icNone;
};

class TTarnIndexDefs : public data::TDefCollection {
 public:
  explicit TTarnIndexDefs(data::TDataSet* table);
  std::string ClassName() const override { return "TTarnIndexDefs"; }
  using rtl::TCollection::Add;

  TTarnIndexDef* Items(int index) const { return ItemAs<TTarnIndexDef>(index); }
  // Raises "Duplicate index name '%s'".
  TTarnIndexDef* Add(const std::string& name, const std::string& fields, data::TIndexOptions options,
                     const std::string& desc_fields = {}, TIndexCompression compression = icNone);
  // Raises "Index '%s' not found".
  TTarnIndexDef* Find(const std::string& name) const;
  // An index over the fields (whole list first, then leading fields); nullptr when none.
  TTarnIndexDef* FindIndexForFields(const std::string& fields, bool case_insensitive);
  // As FindIndexForFields without the case condition; raises "No index for fields '%s'".
  TTarnIndexDef* GetIndexForFields(const std::string& fields);
  void Update();
  using data::TDefCollection::Update;
};

}  // namespace tarn
