// Field and index definitions, parameters and the error prefix.
#include <gtest/gtest.h>

#include "platform/data/database_error.h"
#include "platform/data/fake_dataset_test_support.h"
#include "platform/data/index_defs.h"
#include "platform/data/params.h"

namespace data {
namespace {

using testing::FakeDataSet;

// Runs an action and returns the text of the rtl::Exception it throws, or a fixed text when it
// throws none, so the tests below can compare exact messages. They cover the component name put
// before an error, field definitions filled from a dataset, the choice of an index for a field
// list, and parameters with their types, lookup and copying. Most collections here stand alone;
// the dataset is needed only to supply field definitions.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(DatabaseErrorText, NamedComponentsPrefixTheirName) {
  rtl::TComponent named(nullptr), unnamed(nullptr);
  named.SetName("qryA");
  EXPECT_EQ(MessageOf([&] { DatabaseError("boom", &named); }), "qryA: boom");
  EXPECT_EQ(MessageOf([&] { DatabaseError("boom", &unnamed); }), "boom");
  EXPECT_EQ(MessageOf([&] { DatabaseError("boom"); }), "boom");
}

TEST(FieldDefs, FillFromTheDatasetAndFindByName) {
  FakeDataSet ds(nullptr, {{"Name", ftString, 30, true}, {"Age", ftInteger}});
  ds.SetName("tblA");
  // Fills the definitions without opening the dataset; field numbers then count from 1 in the
  // order of the specs.
  ds.FieldDefs().Update();
  ASSERT_EQ(ds.FieldDefs().Count(), 2);
  TFieldDef* name = ds.FieldDefs().Find("NAME");
  EXPECT_EQ(name->FieldNo(), 1);
  EXPECT_EQ(name->Size(), 30);
  EXPECT_TRUE(name->Required());
  EXPECT_EQ(ds.FieldDefs().Find("age")->FieldNo(), 2);
  // Unlike the base collection's Find, which returns nullptr, this one raises an error for an
  // unknown name.
  EXPECT_EQ(MessageOf([&] { ds.FieldDefs().Find("x"); }), "tblA: Field 'x' not found");
  EXPECT_EQ(MessageOf([&] { ds.FieldDefs().Add("", ftString); }), "tblA: Field name missing");
  TFieldDefs copy(nullptr);
  copy.Assign(&ds.FieldDefs());
  EXPECT_EQ(copy.Items(0)->Name(), "Name");
  EXPECT_EQ(copy.Items(1)->DataType(), ftInteger);
}

TEST(IndexDefs, GetIndexForFieldsMatchesWholeListsThenLeadingFields) {
  TIndexDefs defs(nullptr);
  defs.Add("ByName", "Name", {});
  defs.Add("ByNameCity", "Name;City", {});
  defs.Add("Desc", "City", {ixDescending});
  struct Case {
    std::string fields;
    const char* found;  // nullptr: none
  };
  // The index on exactly "name" wins over ByNameCity. City matches only the descending index,
  // which is passed over, and "Nam" is merely part of a field name.
  const Case cases[] = {{"Name;City", "ByNameCity"}, {"name", "ByName"}, {"City", nullptr}, {"Nam", nullptr}};
  for (const Case& c : cases) {
    TIndexDef* def = defs.GetIndexForFields(c.fields, false);
    if (c.found == nullptr) {
      EXPECT_EQ(def, nullptr) << c.fields;
    } else {
      ASSERT_NE(def, nullptr) << c.fields;
      EXPECT_EQ(def->Name(), c.found);
    }
  }
  // Without ByName no index has exactly this list, so the one that starts with Name is taken.
  defs.Delete(0);
  EXPECT_EQ(defs.GetIndexForFields("Name", false)->Name(), "ByNameCity") << "leading fields";
  EXPECT_EQ(defs.GetIndexForFields("Name", true), nullptr) << "case-insensitive indexes only";
  EXPECT_EQ(MessageOf([&] { defs.FindIndexForFields("Zip"); }), "No index for fields 'Zip'");
  // Names clash without regard to case: "desc" meets the existing "Desc".
  EXPECT_EQ(MessageOf([&] { defs.Add("desc", "X", {}); }), "Duplicate index name 'desc'");
  EXPECT_EQ(MessageOf([&] { defs.Find("nope"); }), "Index 'nope' not found");
}

TEST(Params, ValuesTypesAndLookup) {
  rtl::TComponent query(nullptr);
  query.SetName("qryA");
  TParams params(&query);
  TParam* name = params.CreateParam(ftUnknown, "PName", ptInput);
  TParam* id = params.CreateParam(ftUnknown, "Id", ptInput);
  EXPECT_TRUE(name->IsNull());
  EXPECT_FALSE(name->Bound());
  name->SetValue(rtl::Variant("Ann"));
  EXPECT_EQ(name->DataType(), ftString) << "type taken from the value";
  EXPECT_TRUE(name->Bound());
  // A typed setter replaces the unknown type as well as storing the value.
  id->SetAsSmallInt(5);
  EXPECT_EQ(id->DataType(), ftSmallint);
  EXPECT_EQ(params.ParamByName("pname")->AsString(), "Ann");
  EXPECT_EQ(MessageOf([&] { params.ParamByName("x"); }), "qryA: Parameter 'x' not found");
  id->SetDataType(ftInteger);
  EXPECT_TRUE(id->IsNull()) << "a new type clears the value";

  TParams other;
  // Values are matched by name without regard to case, so "pName" reaches PName. The parameter
  // with no counterpart is skipped, not added, and the count stays 2.
  other.CreateParam(ftString, "pName", ptInput)->SetAsString("Bob");
  other.CreateParam(ftString, "Unknown", ptInput)->SetAsString("ignored");
  params.AssignValues(other);
  EXPECT_EQ(name->AsString(), "Bob");
  EXPECT_EQ(params.Count(), 2);
  // The result follows the order of the list, not of the collection, so index 1 is PName.
  EXPECT_EQ(params.GetParamList("Id; PName").at(1), name);
  TParams copy;
  copy.Assign(&params);
  EXPECT_TRUE(copy.IsEqual(params));
  // One differing value is enough to make the collections unequal.
  copy.Items(0)->Clear();
  EXPECT_FALSE(copy.IsEqual(params));
}

}  // namespace
}  // namespace data
