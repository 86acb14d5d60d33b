// TTarnParams and TTarnParam: named parameter values of a query, of a custom
// function call and of a server procedure.
//
// A parameter has a name, a field type and a value kept as a variant.
// Parameters of one name (case ignored) within a collection share one value:
// the first of them, the holder, keeps the data type and the value for all;
// Value and DataType go through the holder, while the typed setters store the
// type in the parameter itself and the typed getters and IsNull read its own
// value.  Messages are raised with the collection's owner as component, so
// they carry its name.  The engine form (BuildEngineParams, LoadFromEngine) is
// in param_values.cpp; ParseSQL cuts the next statement of a script
// (script_scan.h) and collects its parameter names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "db/components/param_values.h"
#include "db/components/script_scan.h"
#include "platform/data/data_types.h"
#include "platform/rtl/collection.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/variant.h"

namespace data {
class TField;
class TParam;
}

namespace tarn {

class TTarnParams;

class TTarnParam : public rtl::TCollectionItem {
 public:
  explicit TTarnParam(rtl::TCollection* collection);
  std::string ClassName() const override { return "TTarnParam"; }

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  data::TFieldType DataType() const;
  // At run time clears the value; in design state converts it to the type.
  void SetDataType(data::TFieldType type);
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }

  rtl::Variant Value() const;
  void SetValue(const rtl::Variant& value);
  void Clear();
  bool IsNull() const;
  bool IsEqual(const TTarnParam& other) const;

  std::string AsString() const;
  void SetAsString(const std::string& value);
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(const std::string& value);
  std::string AsBlob() const { return AsString(); }
  void SetAsBlob(const std::string& value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int32_t AsSmallInt() const { return AsInteger(); }
  void SetAsSmallInt(int32_t value);
  int32_t AsWord() const { return AsInteger(); }
  void SetAsWord(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  double AsFloat() const;
  void SetAsFloat(double value);
  rtl::Currency AsCurrency() const;
  void SetAsCurrency(rtl::Currency value);
  rtl::Currency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(rtl::Currency value);
  rtl::TDateTime AsDateTime() const;
  void SetAsDateTime(rtl::TDateTime value);
  rtl::TDateTime AsDate() const { return AsDateTime(); }
  void SetAsDate(rtl::TDateTime value);
  rtl::TDateTime AsTime() const { return AsDateTime(); }
  void SetAsTime(rtl::TDateTime value);

  // The whole stream from position 0 becomes the value, as a text of type.
  void LoadFromStream(rtl::TStream& stream, data::TFieldType type);
  // The stream receives the text of AsString from position 0.
  void SaveToStream(rtl::TStream& stream) const;
  void AssignField(const data::TField* field);
  void AssignFieldValue(const data::TField* field, const rtl::Variant& value);
  void Assign(const rtl::TPersistent* source) override;

  // ---- Engine form (param_values.cpp) ----------------------------------------------
  // The size of the value in engine form (for the BLOB family the text length).
  std::size_t GetDataSize() const;
  // Writes the value in engine form (GetDataSize bytes).
  void GetData(uint8_t* buffer) const;
  // Sets the value from engine form; size is the bytes available at buffer.
  void SetData(const uint8_t* buffer, std::size_t size);
  void SetBlobData(const uint8_t* buffer, std::size_t size);

 protected:
  std::string GetDisplayName() const override;
  void AssignTo(rtl::TPersistent* dest) const override;

 private:
  friend class TTarnParams;
  TTarnParam& Holder() const;
  TTarnParams* Params() const;
  void SetTyped(data::TFieldType type, const rtl::Variant& value);
  [[noreturn]] void RaiseTypeError(const char* format) const;
  // Engine type, sub type and size as the block describes this parameter.
  void EngineShape(uint8_t& type, uint8_t& sub_type, std::size_t& size) const;

  mutable TTarnParam* holder_ = nullptr;
  rtl::Variant value_;
  bool null_ = true;
  std::string name_;
  data::TFieldType data_type_ = data::ftUnknown;
  bool bound_ = false;
};

class TTarnParams : public rtl::TCollection {
 public:
  explicit TTarnParams(rtl::TPersistent* owner = nullptr);
  std::string ClassName() const override { return "TTarnParams"; }

  // The holder of the index-th parameter.
  TTarnParam* Items(int index) const;
  // The index-th parameter itself.
  TTarnParam* Item(int index) const { return ItemAs<TTarnParam>(index); }
  TTarnParam* AddParam() { return AddAs<TTarnParam>(); }
  TTarnParam* FindParam(std::string_view name) const;
  // "Parameter '%s' not found".
  TTarnParam* ParamByName(std::string_view name) const;
  void AssignValues(const TTarnParams& source);
  bool IsEqual(const TTarnParams& other) const;
  // Reads the binary "Data" property: counts and lengths are checked against
  // the bytes left, so a damaged block raises and leaves the collection empty.
  void ReadData(rtl::TStream& stream);

  // Cuts the next statement out of text from state, replacing parameter
  // references by "?"; with add_params the collection is first cleared and
  // receives one parameter per reference, in order.
  std::string ParseSQL(std::string_view text, TScriptScanState& state, bool add_params);

  // ---- Engine form (param_values.cpp) ----------------------------------------------
  // Fills block (cleared first) and answers the count.  More than 1,024
  // parameters or 65,535 value bytes are refused before anything is filled.
  uint16_t BuildEngineParams(TStatementParams& block) const;
  // Rebuilds the collection from descriptors and values, BLOB values found
  // through blobs; an entry that lies outside values or a BLOB that is not
  // found raises and leaves the collection empty.
  void LoadFromEngine(std::span<const TFieldDescriptor> descriptors, std::span<const uint8_t> values,
                      const TParamBlobLookup& blobs);
  void LoadFromEngine(const TStatementParams& block);

  // Raises a component error with the owner's name as prefix.
  [[noreturn]] void RaiseError(const std::string& message) const;

 protected:
  void Update(rtl::TCollectionItem* item) override;
};

}  // namespace tarn
