/*
 * Checks custom function declarations from the component layer down to the engine's call hook. The
 * first fixture declares functions on the engine component and builds the engine table from them
 * while the engine is inactive. The second declares a fixed set, installs an event handler and
 * activates the engine, then calls the hook directly and looks at the bytes that come back. The
 * handler records what it was given and answers reply_, which each case sets before its call.
 */
#include "db/components/custom_functions.h"

#include <gtest/gtest.h>

#include "db/components/components_test_support.h"
#include "db/components/query_params.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {
namespace {

using namespace data;

class CustomFunctionsTest : public ComponentsTest {
 protected:
  // The name is set before the result type, so declaring a name already in use passes the new
  // result type on to the first function of that name. Works only while the engine is inactive.
  TTarnFunction* Declare(const std::string& name, TFieldType result,
                         std::initializer_list<TFieldType> params = {}) {
    TTarnFunction* f = Engine().Functions().AddFunction();
    f->SetName(name);
    f->SetResultType(result);
    for (TFieldType t : params) f->Params().AddParam()->SetDataType(t);
    return f;
  }
  std::vector<TCustomFunctionDefinition> Build() {
    std::vector<TCustomFunctionDefinition> table;
    Engine().Functions().BuildEngineList(table);
    return table;
  }
};

TEST_F(CustomFunctionsTest, DeclarationsInEngineForm) {
  Declare("Notes", ftMemo, {ftString, ftTypedBinary, ftFixedChar});
  Declare("Picture", ftGraphic);
  // Longer than the limit on purpose: the 200 characters must arrive cut to
  // kMaxFunctionNameLength, 128.
  Declare(std::string(200, 'n'), ftInteger);
  const auto table = Build();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].Name, "Notes");
  EXPECT_EQ(table[0].ResultType, 3);
  EXPECT_EQ(table[0].ResultSubType, 22);
  ASSERT_EQ(table[0].Params.size(), 3u);
  // ftTypedBinary as a parameter becomes type 3 just as BLOB results do, while ftFixedChar keeps
  // type 1 and is told apart by its subtype.
  EXPECT_EQ(table[0].Params[1].DataType, 3);
  EXPECT_EQ(table[0].Params[2].DataType, 1);
  EXPECT_EQ(table[0].Params[2].SubType, 31);
  EXPECT_EQ(table[1].ResultType, 3);
  EXPECT_EQ(table[1].ResultSubType, 26);
  EXPECT_TRUE(table[1].Params.empty());
  EXPECT_EQ(table[2].Name.size(), kMaxFunctionNameLength);
}

TEST_F(CustomFunctionsTest, RefusedDeclarationsLeaveTheTableAlone) {
  struct Case {
    const char* name;
    std::function<void()> declare;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no result type", [&] { Declare("F", ftUnknown); },
       "No function result type for function 'F'"},
      {"parameter without type", [&] { Declare("G", ftString, {ftInteger, ftUnknown}); },
       "Function parameter data type missing for function 'G'"},
      {"65 parameters",
       [&] {
         TTarnFunction* f = Declare("H", ftString);
         for (int i = 0; i < 65; ++i) f->Params().AddParam()->SetDataType(ftInteger);
       },
       "Function 'H' has 65 parameters; at most 64 are allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the bad declaration of the case before, which would otherwise raise its own message
    // first.
    Engine().Functions().Clear();
    // A valid function ahead of the refused one: the empty table below then shows that not even
    // the good definition was appended.
    Declare("Good", ftInteger);
    c.declare();
    std::vector<TCustomFunctionDefinition> table;
    EXPECT_EQ(MessageOf([&] { Engine().Functions().BuildEngineList(table); }), c.message);
    EXPECT_TRUE(table.empty());
  }
  Engine().Functions().Clear();
  TTarnFunction* f = Declare("Sixty", ftString);
  // The limit itself, 64, must pass; the case above fails with one more.
  for (int i = 0; i < 64; ++i) f->Params().AddParam()->SetDataType(ftInteger);
  EXPECT_EQ(Build()[0].Params.size(), 64u);
}

TEST_F(CustomFunctionsTest, SameNamesShareTheFirstDeclaration) {
  TTarnFunction* first = Declare("Twice", ftInteger);
  TTarnFunction* second = Engine().Functions().AddFunction();
  second->SetName("TWICE");
  // No result type was set on the second function, so ftInteger can only come from the first,
  // found although the case differs.
  EXPECT_EQ(second->ResultType(), ftInteger);
  // Setting through the second function writes to the shared holder, which is why the first one
  // then answers ftFloat.
  second->SetResultType(ftFloat);
  EXPECT_EQ(first->ResultType(), ftFloat);
  EXPECT_EQ(Engine().Functions().FunctionByName("twice"), first);
  EXPECT_EQ(MessageOf([&] { Engine().Functions().FunctionByName("none"); }),
            "Function 'none' not found");
}

TEST_F(CustomFunctionsTest, DeclarationsChangeOnlyWhileInactive) {
  TTarnFunction* f = Declare("F", ftInteger, {ftInteger});
  Engine().SetActive(true);
  const std::string guard = "Cannot perform this operation when the engine is active";
  EXPECT_EQ(MessageOf([&] { f->SetName("G"); }), guard);
  EXPECT_EQ(MessageOf([&] { f->SetResultType(ftString); }), guard);
  EXPECT_EQ(MessageOf([&] { f->Params().Items(0)->SetDataType(ftString); }), guard);
  // An equal name returns before the activity check, so no message comes even while the engine is
  // active.
  EXPECT_EQ(MessageOf([&] { f->SetName("F"); }), "");  // unchanged
  EXPECT_EQ(Engine().Engine().CustomFunctionCount(), 1u);  // loaded at activation
}

// Calls the engine's custom-function hook as the evaluator would.
class CustomFunctionCallTest : public CustomFunctionsTest {
 protected:
  void SetUp() override {
    CustomFunctionsTest::SetUp();
    // Declarations have to precede SetActive, since they are refused once the engine is active.
    Declare("IntFn", ftInteger, {ftString, ftInteger});
    Declare("BlobFn", ftBlob);
    Declare("StrFn", ftString);
    Declare("FloatFn", ftFloat);
    Engine().SetOnCustomFunction([this](TTarnEngine* sender, const std::string& name,
                                        TTarnParams& params, rtl::Variant& result) {
      EXPECT_EQ(sender, &Engine());
      seen_name_ = name;
      seen_.clear();
      for (int i = 0; i < params.Count(); ++i)
        seen_.push_back(params.Items(i)->Name() + "=" + params.Items(i)->AsString());
      // The result reaches the handler as null, so a handler that sets nothing gives no value.
      EXPECT_TRUE(result.IsNull());
      result = reply_;
    });
    Engine().SetActive(true);
  }
  // The call holds bare pointers into block, which therefore has to live until CallCustomFunction
  // returns. The arguments are always "abc" and 7, whatever parameters the named function
  // declares.
  TEngineBuffer Call(const std::string& name, uint8_t result_type) {
    TTarnParams args(nullptr);
    TTarnParam* a = args.AddParam();
    a->SetName("Param_1");
    a->SetAsString("abc");
    TTarnParam* b = args.AddParam();
    b->SetName("Param_2");
    b->SetAsInteger(7);
    TStatementParams block;
    args.BuildEngineParams(block);
    TCustomFunctionCall call{name, static_cast<uint16_t>(block.Descriptors.size()), result_type,
                             block.Buffer.data(), block.Descriptors.data()};
    return GetEngine().CallCustomFunction(call);
  }
  std::string seen_name_;
  std::vector<std::string> seen_;
  rtl::Variant reply_;
};

TEST_F(CustomFunctionCallTest, ResultsConvertToTheDeclaredType) {
  reply_ = rtl::Variant("12");
  TEngineBuffer r = Call("INTFN", 6);
  // The handler gets the name as the caller spelled it, not the declared "IntFn".
  EXPECT_EQ(seen_name_, "INTFN");
  EXPECT_EQ(seen_, (std::vector<std::string>{"Param_1=abc", "Param_2=7"}));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(GetLE32s(r.data()), 12);

  struct Case {
    const char* name;
    rtl::Variant reply;
    std::string function;
    uint8_t type;
    std::size_t size;  // 0: no value
  };
  // Text results take one byte more than their characters: "blob" gives 5, "hi" gives 3, and 700
  // characters are cut to 512 and give 513. Numbers have the size of the declared type, so a
  // smallint for a float fills 8 bytes and a boolean for an integer 4. Values that cannot be
  // converted give an empty buffer instead of raising.
  const std::vector<Case> cases = {
      {"null", rtl::Variant::Null(), "INTFN", 6, 0},
      {"unassigned", rtl::Variant(), "INTFN", 6, 0},
      {"text that is no number", rtl::Variant("x"), "INTFN", 6, 0},
      {"integer for a BLOB", rtl::Variant(5), "BLOBFN", 3, 0},
      {"text for a BLOB", rtl::Variant("blob"), "BLOBFN", 3, 5},
      {"smallint for a float", rtl::Variant::Smallint(3), "FLOATFN", 7, 8},
      {"boolean for an integer", rtl::Variant(true), "INTFN", 6, 4},
      {"array", rtl::VarArrayOf({rtl::Variant(1)}), "INTFN", 6, 0},
      {"long text cut to 512", rtl::Variant(std::string(700, 'z')), "STRFN", 1, 513},
      {"short text", rtl::Variant("hi"), "STRFN", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reply_ = c.reply;
    EXPECT_EQ(Call(c.function, c.type).size(), c.size);
  }
  // The size check above would pass for any 8 bytes, so the value itself is compared here.
  reply_ = rtl::Variant::Smallint(3);
  EXPECT_EQ(GetLEDouble(Call("FLOATFN", 7).data()), 3.0);
}

TEST_F(CustomFunctionCallTest, NoEventNoResult) {
  // SetUp has already activated the engine, so this also shows that clearing the event takes the
  // hook away at once.
  Engine().SetOnCustomFunction(nullptr);
  EXPECT_EQ(GetEngine().HookFor(TEngineEvent::CustomFunction), nullptr);
  // A reply that would convert is set, so the empty result can only come from the missing handler.
  reply_ = rtl::Variant(1);
  EXPECT_TRUE(Call("INTFN", 6).empty());
}

}  // namespace
}  // namespace tarn
