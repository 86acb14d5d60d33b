// Test helpers: a small table definition T(Name VARCHAR(20), Qty INTEGER,
// D DATE, ...) over record images, and the text of a raised engine error.
#pragma once

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/field_values.h"
#include "db/expr/exp_columns.h"

namespace tarn::test {

struct FieldSpec {
  const char* Name;
  std::uint8_t Type;
  std::uint8_t SubType;
  std::uint16_t Size;
  std::uint8_t Decimals = 0;
};

inline std::vector<TFieldDescriptor> MakeFields(const std::vector<FieldSpec>& specs) {
  std::vector<TFieldDescriptor> fields;
  std::uint16_t offset = 25;
  std::int16_t number = 1;
  for (const FieldSpec& s : specs) {
    TFieldDescriptor f{};
    f.SetFieldNo(number++);
    f.SetName(s.Name);
    f.SetDataType(s.Type);
    f.SetSubType(s.SubType);
    f.SetSize(s.Size);
    f.SetDecimals(s.Decimals);
    SetFieldPhysicalSize(f);
    SetFieldPhysicalDecimals(f);
    f.SetOffset(offset);
    offset = static_cast<std::uint16_t>(offset + 1 + f.PhysicalSize());
    fields.push_back(f);
  }
  return fields;
}

// T(Name VARCHAR(20), Qty INTEGER, D DATE, S SMALLINT, F FLOAT, B BOOLEAN,
//   W WORD, L LARGEINT, M MONEY, C BCD(2), G GRAPHIC, Tm TIME, Ts TIMESTAMP).
inline std::vector<TFieldDescriptor> TableTFields() {
  return MakeFields({{"Name", 1, 0, 20},
                     {"Qty", 6, 0, 0},
                     {"D", 2, 0, 0},
                     {"S", 5, 0, 0},
                     {"F", 7, 0, 0},
                     {"B", 4, 0, 0},
                     {"W", 12, 0, 0},
                     {"L", 18, 0, 0},
                     {"M", 7, 21, 0},
                     {"C", 8, 0, 10, 2},
                     {"G", 3, 26, 0},
                     {"Tm", 10, 0, 0},
                     {"Ts", 11, 0, 0}});
}

// The message text of the engine error that fn raises ("" when none), after
// the "Tarn Engine Error # <code> " prefix; code receives the error code.
inline std::string EngineErrorText(const std::function<void()>& fn, int* code = nullptr) {
  try {
    fn();
  } catch (const ETarnEngineError& e) {
    if (code) *code = e.ErrorCode();
    std::string m = e.what();
    std::string prefix = "Tarn Engine Error # " + std::to_string(e.ErrorCode()) + " ";
    return m.rfind(prefix, 0) == 0 ? m.substr(prefix.size()) : m;
  }
  return "";
}

}  // namespace tarn::test

namespace tarn::test {

// A record image of a table definition; fields start NULL.
class Row {
 public:
  explicit Row(const std::vector<TFieldDescriptor>& fields) : fields_(fields) {
    std::size_t size = 25;
    for (const TFieldDescriptor& f : fields) size = std::max<std::size_t>(size, f.Offset() + 1u + f.PhysicalSize());
    bytes_.assign(size, 0);
  }
  template <typename T>
  Row& Set(const char* name, T value) {
    std::uint8_t* p = Field(name);
    p[0] = 1;
    std::memcpy(p + 1, &value, sizeof value);
    return *this;
  }
  Row& SetText(const char* name, std::string_view text) {
    std::uint8_t* p = Field(name);
    p[0] = 1;
    std::memcpy(p + 1, text.data(), text.size());
    p[1 + text.size()] = 0;
    return *this;
  }
  Row& SetNull(const char* name) {
    Field(name)[0] = 0;
    return *this;
  }
  const std::uint8_t* Data() const { return bytes_.data(); }

 private:
  std::uint8_t* Field(const char* name) {
    for (const TFieldDescriptor& f : fields_)
      if (f.Name() == name) return &bytes_[f.Offset()];
    throw std::runtime_error(std::string("no field ") + name);
  }
  std::vector<TFieldDescriptor> fields_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tarn::test

#include <gtest/gtest.h>

#include "db/expr/exp_convert.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_verifier.h"

namespace tarn::test {

inline TExpErrorContext FilterErrorContext() { return {TARN_INVALIDFILTER, "", "T", "filter expression"}; }

// Parses an expression (extended operators and aggregates allowed) and
// verifies it over the columns without the filter's Boolean check.
inline TExpTree ParsedAndVerified(const std::string& text, TExpColumnResolver& columns, bool rewrite = false) {
  TExpressionParser parser;
  parser.ErrorContext = FilterErrorContext();
  parser.SetText(text);
  parser.NextToken();
  TExpTree tree = parser.ParseExpression(epExtended | epAggregates);
  EXPECT_TRUE(parser.TokenIs(ttEnd)) << text;
  TExpressionVerifier verifier;
  verifier.ErrorContext = FilterErrorContext();
  verifier.SetColumnResolver(&columns);
  verifier.Verify(*tree, {.ConditionRewrite = rewrite, .NullAllowed = true});
  return tree;
}

// A value as text through the engine's conversion to String ("NULL" for NULL).
inline std::string ValueText(const TExpToken& t) {
  if (t.IsNull) return "NULL";
  TExpToken out;
  out.DataType = 1;
  out.SetValueSize(600);
  AssignConvertedValue(out, t);
  return out.IsNull ? "(no text)" : std::string(out.TextValue());
}

}  // namespace tarn::test
