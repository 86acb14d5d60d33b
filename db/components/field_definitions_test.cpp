// The table component's field and index definitions and the descriptor
// conversion.
#include "db/components/field_definitions.h"

#include <gtest/gtest.h>

#include "db/components/field_type_map.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"
#include "platform/rtl/exception.h"

namespace tarn {
namespace {

using namespace data;

// Tries one size on a fresh definition. The type goes first because assigning it sets the default
// size, which would overwrite a size given earlier.
bool SizeAccepted(TFieldType type, std::int64_t size) {
  TTarnFieldDefs defs(nullptr);
  TTarnFieldDef* def = static_cast<TTarnFieldDef*>(defs.Add());
  def->SetDataType(type);
  try {
    def->SetSize(size);
  } catch (const rtl::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Invalid field size");
    // A refused size still ends up in the definition: SetSize stores the value and then checks it.
    EXPECT_EQ(def->Size(), static_cast<int>(size)) << "stored before the check";
    return false;
  }
  return true;
}

TEST(TarnFieldDefs, SizesAreCheckedByType) {
  struct Case {
    TFieldType type;
    std::int64_t size;
    bool ok;
  };
  // The limits are met from both sides: ftBCD takes 32 and refuses 33. ftInteger refuses even 4,
  // its width in bytes, and accepts 0.
  const Case cases[] = {{ftString, 512, true},  {ftString, 600, false},  {ftString, 65537, false},
                        {ftGuid, 38, true},     {ftVarBytes, 513, false}, {ftBCD, 32, true},
                        {ftBCD, 33, false},     {ftInteger, 4, false},   {ftInteger, 0, true},
                        {ftMemo, 0, true},      {ftBlob, 1, false},      {ftBytes, 0, true}};
  for (const Case& c : cases) EXPECT_EQ(SizeAccepted(c.type, c.size), c.ok) << c.type << " size " << c.size;
}

TEST(TarnFieldDefs, DataTypeSetsTheDefaultSizeAndAddChecksTheName) {
  TTarnFieldDefs defs(nullptr);
  auto* def = static_cast<TTarnFieldDef*>(defs.Add());
  const std::pair<TFieldType, int> sizes[] = {{ftString, 20}, {ftBCD, 4}, {ftVarBytes, 16},
                                              {ftArray, 10},  {ftGuid, 38}, {ftInteger, 0}};
  // One definition is reused, so each new type has to replace the size left by the one before:
  // ftInteger comes last and must bring the 38 of ftGuid back to 0.
  for (auto [type, size] : sizes) {
    def->SetDataType(type);
    EXPECT_EQ(def->Size(), size) << type;
  }
  EXPECT_THROW(defs.Add(TFieldDefValues{}), rtl::EDatabaseError);
  TFieldDefValues bad;
  bad.Name = "Big";
  bad.DataType = ftString;
  bad.Size = 700;
  EXPECT_THROW(defs.Add(bad), rtl::EDatabaseError);
  // Two adds have been refused by now, so the one item left is def from the top of the test.
  EXPECT_EQ(defs.Count(), 1) << "a refused item is freed";

  TFieldDefValues v;
  v.FieldNo = 3;
  v.Name = "Name";
  v.DataType = ftString;
  v.Size = 40;
  v.Required = true;
  v.Description = "Full name";
  v.CharCase = fcUpperCase;
  TTarnFieldDef* name = defs.Add(v);
  TFieldDefs plain(nullptr);
  TFieldDef* target = plain.AddFieldDef();
  // A framework definition has no place for the description or the character case, so only the
  // shared values are checked on this side.
  target->Assign(name);
  EXPECT_EQ(target->Name(), "Name");
  EXPECT_EQ(target->FieldNo(), 3);
  EXPECT_EQ(target->Size(), 40);
  EXPECT_TRUE(target->Required());
  auto* back = static_cast<TTarnFieldDef*>(defs.Add());
  back->Assign(name);
  EXPECT_EQ(back->Description(), "Full name");
  EXPECT_EQ(back->CharCase(), fcUpperCase);
}

TEST(TarnIndexDefs, DescendingFieldsOptionsAndDisplayName) {
  TTarnIndexDefs defs(nullptr);
  TTarnIndexDef* byname = defs.Add("ByName", "Name", {});
  byname->SetDescFields("Name");
  EXPECT_TRUE(byname->Options().Contains(ixDescending));
  byname->SetDescFields("");
  EXPECT_TRUE(byname->Options().Contains(ixDescending)) << "emptying keeps the option";
  TTarnIndexDef* other = defs.Add("ByCity", "City", {});
  // The other direction: the option alone makes the whole field list descending, so City appears
  // in DescFields without being set there.
  other->SetOptions({ixDescending});
  EXPECT_EQ(other->DescFields(), "City");
  TTarnIndexDef* primary = defs.Add("", "ID", {ixPrimary});
  EXPECT_EQ(primary->DisplayName(), "<Primary>");
  // Index names are compared without regard to case, so bycity collides with ByCity.
  EXPECT_THROW(defs.Add("bycity", "X", {}), rtl::EDatabaseError);
  TTarnIndexDef* expr = defs.Add("Expr", "UPPER(Name)", {});
  // With ixExpression set, Fields returns nothing; assigning a field list takes the option away
  // again.
  expr->SetOptions({ixExpression});
  EXPECT_EQ(expr->Fields(), "");
  expr->SetFields("UPPER(Name)");
  EXPECT_FALSE(expr->Options().Contains(ixExpression));
}

TEST(TarnIndexDefs, FindIndexForFieldsWholeListThenLeadingFields) {
  TTarnIndexDefs both(nullptr);
  both.Add("One", "Name", {});
  both.Add("Two", "Name;City", {});
  EXPECT_EQ(both.FindIndexForFields("Name;City", false)->Name(), "Two");
  EXPECT_EQ(both.FindIndexForFields("name", false)->Name(), "One");
  TTarnIndexDefs second(nullptr);
  second.Add("Two", "Name;City", {});
  EXPECT_EQ(second.FindIndexForFields("Name", false)->Name(), "Two");
  // A leading match takes whole field names: Nam begins the text Name;City but is no field of it.
  EXPECT_EQ(second.FindIndexForFields("Nam", false), nullptr);
  EXPECT_THROW(second.GetIndexForFields("Nam"), rtl::EDatabaseError);
}

TEST(DescriptorConversion, TypesSizesAndTexts) {
  struct Case {
    std::uint8_t type, sub_type;
    std::uint16_t size;
    std::uint8_t decimals;
    TFieldType expected;
    int expected_size;
  };
  // Columns are engine type, sub type, size and decimals, then the expected result. The ftBCD row
  // gets its size from the decimals, 2, while its size column is 0. Sub type 40 has no entry of
  // its own and stays ftBlob.
  const Case cases[] = {{3, 22, 0, 0, ftMemo, 0},     {3, 26, 0, 0, ftGraphic, 0},  {3, 30, 0, 0, ftBlob, 0},
                        {3, 40, 0, 0, ftBlob, 0},     {6, 29, 0, 0, ftAutoInc, 0},  {7, 21, 0, 0, ftCurrency, 0},
                        {1, 31, 12, 0, ftFixedChar, 12}, {1, 50, 38, 0, ftGuid, 38}, {8, 0, 0, 2, ftBCD, 2},
                        {15, 0, 30, 0, ftVarBytes, 30}, {19, 0, 0, 0, ftLargeint, 0}, {24, 0, 0, 0, ftUnknown, 0}};
  for (const Case& c : cases) {
    TFieldDescriptor d;
    d.SetFieldNo(4);
    d.SetName("F");
    d.SetDataType(c.type);
    d.SetSubType(c.sub_type);
    d.SetSize(c.size);
    d.SetDecimals(c.decimals);
    d.SetByte(TFieldDescriptor::kRequiredOffset, 1);
    d.SetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax, "7");
    const TFieldDefValues v = DescriptorToFieldDefValues(d);
    EXPECT_EQ(v.DataType, c.expected) << int(c.type) << "/" << int(c.sub_type);
    EXPECT_EQ(v.Size, c.expected_size) << int(c.type);
    EXPECT_EQ(v.FieldNo, 4);
    EXPECT_TRUE(v.Required);
    EXPECT_EQ(v.DefaultValue, "7");
  }
  // These types come back from their engine pair unchanged. ftFmtMemo is not among them: it shares
  // {3, 22} with ftMemo and would return as ftMemo.
  for (TFieldType t : {ftString, ftFixedChar, ftGuid, ftAutoInc, ftCurrency, ftMemo, ftGraphic, ftLargeint}) {
    const TEngineTypeBytes e = FieldTypeToEngineType(t);
    EXPECT_EQ(EngineTypeToFieldType(e.Type, e.SubType), t) << t;
  }
}

}  // namespace
}  // namespace tarn
