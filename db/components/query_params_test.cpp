/*
 * Exercises parameters without the engine form: shared values, null and bound states, type
 * changes, assignment, streams and the parsing of statements. The fixture's owner is a named
 * component, because its name prefixes the error messages and its designing state decides what
 * SetDataType does with a value. Parameters are added first and named afterwards, so the tests
 * also depend on a rename refreshing the cached holders.
 */
#include "db/components/query_params.h"

#include <gtest/gtest.h>

#include <memory>

#include "db/components/components_test_support.h"
#include "platform/rtl/stream.h"

namespace tarn {
namespace {

using namespace data;

class QueryParamsTest : public ::testing::Test {
 protected:
  QueryParamsTest() : owner_(nullptr), params_(&owner_) { owner_.SetName("qryA"); }
  TTarnParam* Add(const std::string& name) {
    TTarnParam* p = params_.AddParam();
    p->SetName(name);
    return p;
  }
  rtl::TComponent owner_;
  TTarnParams params_;
};

TEST_F(QueryParamsTest, ParametersOfOneNameShareTheFirstOnesValue) {
  TTarnParam* first = Add("Name");
  TTarnParam* second = Add("NAME");
  // The value is set through the second parameter but lands in the first, the holder, which also
  // takes the type derived from the text.
  second->SetValue(rtl::Variant("abc"));
  EXPECT_EQ(first->Value().AsString(), "abc");
  EXPECT_EQ(first->DataType(), ftString);
  EXPECT_EQ(second->DataType(), ftString);
  EXPECT_EQ(second->AsString(), "");  // the typed getter reads its own value
  EXPECT_TRUE(second->IsNull());
  // Items answers the holder, so index 1 gives the first parameter; Item would give the second.
  EXPECT_EQ(params_.Items(1), first);
  EXPECT_EQ(params_.ParamByName("name"), first);
  EXPECT_EQ(MessageOf([&] { params_.ParamByName("x"); }), "qryA: Parameter 'x' not found");
}

TEST_F(QueryParamsTest, ValueStates) {
  TTarnParam* p = Add("P");
  p->SetValue(rtl::Variant(5));
  EXPECT_TRUE(p->Bound());
  EXPECT_EQ(p->DataType(), ftInteger);
  // A null variant is a deliberate null and keeps the parameter bound; the empty variant below
  // takes the binding away.
  p->SetValue(rtl::Variant::Null());
  EXPECT_TRUE(p->Bound());
  EXPECT_TRUE(p->IsNull());
  p->SetValue(rtl::Variant());
  EXPECT_FALSE(p->Bound());
  EXPECT_TRUE(p->IsNull());

  p->SetAsInteger(7);
  p->SetDataType(ftFloat);  // run time: the value goes
  EXPECT_TRUE(p->IsNull());
  // The same calls now run with the owner in design state, which SetDataType looks up afresh each
  // time.
  owner_.SetDesigning(true);
  p->SetAsInteger(7);
  p->SetDataType(ftString);  // design time: the value is converted
  EXPECT_EQ(p->Value().VarType(), rtl::varString);
  EXPECT_EQ(p->AsString(), "7");
  p->SetDataType(ftLargeint);  // no variant type: cleared
  EXPECT_TRUE(p->IsNull());
  owner_.SetDesigning(false);

  p->SetAsBoolean(true);
  EXPECT_EQ(p->AsString(), "True");
  p->SetAsBoolean(false);
  EXPECT_EQ(p->AsString(), "False");
}

TEST_F(QueryParamsTest, VariantTypesGiveDataTypes) {
  const std::vector<std::pair<rtl::Variant, TFieldType>> cases = {
      {rtl::Variant::Smallint(1), ftSmallint}, {rtl::Variant::Byte(1), ftSmallint},
      {rtl::Variant(1), ftInteger},            {rtl::Variant(1u), ftInteger},
      {rtl::Variant(1.5), ftFloat},            {rtl::Variant::Single(1.5f), ftFloat},
      {rtl::Variant(rtl::Currency{}), ftBCD},  {rtl::Variant::Date(1.0), ftDateTime},
      {rtl::Variant("x"), ftString},           {rtl::Variant(true), ftBoolean},
      {rtl::Variant::Word(1), ftWord},         {rtl::Variant(1LL), ftLargeint},
      {rtl::Variant::Null(), ftUnknown},
  };
  for (const auto& [value, type] : cases) {
    SCOPED_TRACE(rtl::VarTypeAsText(value.VarType()));
    // A fresh parameter is needed for each case, since SetValue derives the type only while it is
    // ftUnknown.
    params_.Clear();
    TTarnParam* p = Add("P");
    p->SetValue(value);
    EXPECT_EQ(p->DataType(), type);
  }
}

TEST_F(QueryParamsTest, AssignValuesAndEquality) {
  Add("A")->SetAsInteger(1);
  Add("B")->SetAsString("b");
  TTarnParams other(nullptr);
  TTarnParam* b = other.AddParam();
  b->SetName("b");
  TTarnParam* c = other.AddParam();
  c->SetName("C");
  other.AssignValues(params_);
  EXPECT_EQ(b->AsString(), "b");
  // The names match without regard to case, and the assignment then brings over the source's
  // spelling.
  EXPECT_EQ(b->Name(), "B");
  EXPECT_TRUE(c->IsNull());
  TTarnParams copy(nullptr);
  copy.Assign(&params_);
  EXPECT_TRUE(copy.IsEqual(params_));
  // Changing the copy alone must break the equality, which shows that the two collections do not
  // share values.
  copy.Items(0)->SetAsInteger(2);
  EXPECT_FALSE(copy.IsEqual(params_));
}

TEST_F(QueryParamsTest, StreamsCarryTheValueAsText) {
  TTarnParam* p = Add("P");
  rtl::TMemoryStream in;
  // The length is passed explicitly because the data contains a zero byte: five letters, the zero
  // and "x" make 7.
  in.WriteBuffer("bytes\0x", 7);
  p->LoadFromStream(in, ftBlob);
  EXPECT_EQ(p->DataType(), ftBlob);
  EXPECT_EQ(p->AsString(), std::string("bytes\0x", 7));
  rtl::TMemoryStream out;
  p->SaveToStream(out);
  EXPECT_EQ(out.Size(), 7);
}

TEST_F(QueryParamsTest, ParseSqlCollectsParametersInOrder) {
  // This parameter must be gone after parsing, because add_params replaces the collection instead
  // of extending it.
  Add("Stale");
  TScriptScanState state;
  EXPECT_EQ(params_.ParseSQL("select :a, :b, :A", state, true), "select ?, ?, ?");
  ASSERT_EQ(params_.Count(), 3);
  EXPECT_EQ(params_.Item(0)->Name(), "a");
  // Three references give three parameters, but ":A" shares the holder of ":a".
  EXPECT_EQ(params_.Items(2), params_.Item(0));
  TScriptScanState again;
  // Without add_params the statement is cut but the collection keeps its three parameters.
  params_.ParseSQL("select :z", again, false);
  EXPECT_EQ(params_.Count(), 3);
}

}  // namespace
}  // namespace tarn
