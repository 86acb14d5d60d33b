/*
 * Runs custom function calls end to end: a text is parsed, verified and evaluated against a row,
 * with the engine's hooks supplying both the function definitions and the reply. The fixture loads
 * the definitions and then binds Hook to its Seen, which carries data both ways: a test sets the
 * reply or the failure before it evaluates, and Hook notes what it was handed. Hook copies all it
 * sees, because the record, the descriptors and the BLOB handles last only as long as the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "db/engine/core/data_engine.h"
#include "db/expr/custom_function_blobs.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_test_support.h"
#include "db/expr/exp_verifier.h"
#include "db/engine/core/test_engine_hooks.h"

namespace tarn {
namespace {

struct Parameter {
  std::string Name;
  std::uint8_t Type, SubType;
  std::uint16_t Size;
  bool HasValue;
  std::string Bytes;     // the value as in the record
  std::string Blob;      // a BLOB parameter's content, looked up by its handle
  // Stays false for a parameter that is not a BLOB, so true proves that the lookup worked during
  // the call.
  bool BlobFound = false;
};

struct Seen {
  std::string Name;
  std::vector<Parameter> Parameters;
  // Sent back on every call until a test changes it; left empty, it makes the node NULL.
  TEngineBuffer Reply;
  bool Raise = false;
  // Kept past the call so that a test can check that the handle no longer resolves.
  std::uint32_t LastHandle = 0;
};

void Hook(void* context, const TCustomFunctionCall& call, TEngineBuffer& result) {
  Seen& seen = *static_cast<Seen*>(context);
  seen.Name = std::string(call.Name);
  seen.Parameters.clear();
  const auto* record = static_cast<const std::uint8_t*>(call.ParamRecord);
  const auto* fields = static_cast<const TFieldDescriptor*>(call.ParamDescriptors);
  for (std::uint16_t i = 0; i < call.ParamCount; ++i) {
    const TFieldDescriptor& f = fields[i];
    // A field's offset is that of its has-value byte, with the value one byte later. In TwoArgs(5,
    // Name) the first field takes bytes 0 to 4, so the second starts at 5.
    Parameter p{f.Name(), f.DataType(), f.SubType(), f.PhysicalSize(), record[f.Offset()] != 0,
                std::string(reinterpret_cast<const char*>(record + f.Offset() + 1), f.PhysicalSize()), ""};
    // A type 3 value is a 4-byte length and then a 4-byte handle, which puts the handle at 1 + 4 =
    // 5 from the offset. It may be unaligned, hence memcpy.
    if (f.DataType() == 3) {
      std::uint32_t handle;
      std::memcpy(&handle, record + f.Offset() + 5, 4);
      std::string_view content;
      p.BlobFound = LookupCustomFunctionBlob(handle, content);
      p.Blob = std::string(content);
      seen.LastHandle = handle;
    }
    seen.Parameters.push_back(p);
  }
  if (seen.Raise) throw std::runtime_error("hook failed");
  result = seen.Reply;
}

// TwoArgs gives text and Wide a LargeInt, so the tests reach both ways of storing a result.
void LoadDefinitions(void*, std::vector<TCustomFunctionDefinition>& table) {
  table.push_back({"TwoArgs", 1, 0, {{6, 0}, {1, 0}}});
  table.push_back({"Wide", 18, 0, {{1, 0}}});
}

class CustomFunctionTest : public ::testing::Test {
 protected:
  CustomFunctionTest() : columns_(test::TableTFields()) {
    hooks_.OnLoadCustomFunctions = testing_support::Bind(nullptr, &LoadDefinitions);
    hooks_.Refresh();
    GetEngine().LoadCustomFunctions();
    hooks_.OnCustomFunction = testing_support::Bind(&seen_, &Hook);
    hooks_.Refresh();
  }
  // Unbinds the hooks while seen_, which one of them points to, still exists, and then loads the
  // definitions again without the test's loader.
  ~CustomFunctionTest() override {
    hooks_.OnCustomFunction = nullptr;
    hooks_.OnLoadCustomFunctions = nullptr;
    hooks_.Refresh();
    GetEngine().LoadCustomFunctions();
  }

  TExpTree Evaluate(const std::string& text, const test::Row& row) {
    TExpressionParser parser;
    parser.ErrorContext = {TARN_INVALIDFILTER, "", "T", "filter expression"};
    parser.SetText(text);
    parser.NextToken();
    TExpTree tree = parser.ParseExpression(epExtended | epQualifiedNames);
    TExpressionVerifier verifier;
    verifier.ErrorContext = parser.ErrorContext;
    verifier.SetColumnResolver(&columns_);
    verifier.Verify(*tree, {.ConditionRewrite = false, .NullAllowed = true});
    EvaluateExpression(*tree, {row.Data(), &columns_, 0});
    return tree;
  }

  TFieldListColumns columns_;
  Seen seen_;
  // Declared last and so destroyed first, before the seen_ that its hook is bound to.
  testing_support::TFunctionHooks hooks_{GetEngine()};
};

TEST_F(CustomFunctionTest, ParametersAreNamedTrimmedAndDescribed) {
  test::Row row(columns_.Fields());
  row.SetText("Name", "abc   ");
  seen_.Reply = {'o', 'k', 0};
  TExpTree t = Evaluate("TwoArgs(5, Customer.Name)", row);
  EXPECT_EQ(seen_.Name, "TWOARGS");
  ASSERT_EQ(seen_.Parameters.size(), 2u);
  EXPECT_EQ(seen_.Parameters[0].Name, "Param_1");
  EXPECT_EQ(seen_.Parameters[0].Type, 6);
  EXPECT_EQ(seen_.Parameters[0].Size, 4);
  EXPECT_EQ(seen_.Parameters[1].Name, "Customer_Name_2");
  EXPECT_TRUE(seen_.Parameters[1].HasValue);
  // The record starts zero-filled, so the byte after the trimmed text is its terminator.
  EXPECT_EQ(seen_.Parameters[1].Bytes.substr(0, 4), std::string("abc\0", 4));
  EXPECT_EQ(t->TextValue(), "ok");
  EXPECT_FALSE(t->IsNull);

  row.SetText("Name", "   ");
  Evaluate("TwoArgs(5, Name)", row);
  EXPECT_FALSE(seen_.Parameters[1].HasValue);  // all blanks: passed as NULL
  // The unqualified column has an empty table name, which leaves the leading underscore.
  EXPECT_EQ(seen_.Parameters[1].Name, "_Name_2");
}

TEST_F(CustomFunctionTest, LongTextsArriveAsMemoBlobsByHandle) {
  test::Row row(columns_.Fields());
  seen_.Reply = {7};  // shorter than a LargeInt: zero-extended
  TExpTree t = Evaluate("Wide(REPEAT('x', 600))", row);
  ASSERT_EQ(seen_.Parameters.size(), 1u);
  const Parameter& p = seen_.Parameters[0];
  EXPECT_EQ(p.Type, 3);
  EXPECT_EQ(p.SubType, 22);
  EXPECT_EQ(p.Size, 8);
  std::uint32_t length;
  std::memcpy(&length, p.Bytes.data(), 4);
  EXPECT_EQ(length, 600u);
  EXPECT_TRUE(p.BlobFound);
  EXPECT_EQ(p.Blob, std::string(600, 'x'));
  std::string_view gone;
  EXPECT_FALSE(LookupCustomFunctionBlob(seen_.LastHandle, gone));  // released after the call
  EXPECT_FALSE(LookupCustomFunctionBlob(0, gone));
  EXPECT_EQ(t->Size, 8);
  EXPECT_EQ(t->Get<std::int64_t>(), 7);

  // 512 characters still travel as text, in 513 bytes with the terminator.
  Evaluate("Wide(REPEAT('x', 512))", row);
  EXPECT_EQ(seen_.Parameters[0].Type, 1);
  EXPECT_EQ(seen_.Parameters[0].Size, 513);
}

TEST_F(CustomFunctionTest, FailuresGiveNull) {
  test::Row row(columns_.Fields());
  seen_.Raise = true;
  EXPECT_TRUE(Evaluate("TwoArgs(1, 'a')", row)->IsNull);
  // Must be reset, or the empty reply below would give NULL through the exception instead.
  seen_.Raise = false;
  seen_.Reply.clear();
  EXPECT_TRUE(Evaluate("TwoArgs(1, 'a')", row)->IsNull);
  seen_.Reply = {'a', 'b', 'c'};  // no terminator: the text is terminated
  TExpTree t = Evaluate("TwoArgs(1, 'a')", row);
  EXPECT_EQ(t->TextValue(), "abc");
  EXPECT_EQ(t->Size, 4);
}

}  // namespace
}  // namespace tarn
