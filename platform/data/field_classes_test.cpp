// Field classes against the engine's native value forms.
#include "platform/data/field_classes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/data/fake_dataset_test_support.h"
#include "platform/rtl/datetime.h"

namespace data {
namespace {

using testing::FakeDataSet;

// A null field fails the expectation but does not stop the test; the zero-filled buffer is still
// returned and compared.
std::vector<std::uint8_t> NativeOf(TField* field) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(field->DataSize()));
  EXPECT_TRUE(field->GetData(bytes.data()));
  return bytes;
}

// Copies the value's memory as it stands, so expected bytes are in the host's byte order. T must
// be trivially copyable.
template <class T>
std::vector<std::uint8_t> Bytes(T value) {
  std::vector<std::uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &value, sizeof(T));
  return b;
}

TEST(FieldClasses, ValuesRoundTripThroughTheirNativeForms) {
  FakeDataSet ds(nullptr, {{"S", ftString, 5},
                           {"I", ftInteger},
                           {"W", ftWord},
                           {"N", ftSmallint},
                           {"L", ftLargeint},
                           {"B", ftBoolean},
                           {"F", ftFloat},
                           {"D", ftDate},
                           {"T", ftTime},
                           {"DT", ftDateTime},
                           {"VB", ftVarBytes, 4},
                           {"C", ftBCD, 2}});
  ds.Open();
  ds.Append();
  const rtl::TDateTime day = rtl::EncodeDate(2000, 1, 1);
  // The extra 5 ms shows whether milliseconds survive the conversions.
  const rtl::TDateTime noon = rtl::EncodeTime(12, 0, 0, 5);
  // Seven characters into a size of 5: "abcde" is expected back.
  ds.FieldByName("S")->SetAsString("abcdefg");
  ds.FieldByName("I")->SetAsInteger(-7);
  // The largest Word value; its two bytes read as a signed 16-bit integer would give -1.
  ds.FieldByName("W")->SetAsInteger(65535);
  // The surrounding spaces must be ignored, giving -12.
  ds.FieldByName("N")->SetAsString(" -12 ");
  // 2 to the 40th, 1099511627776, does not fit in 32 bits, so a narrowing step on the way would
  // show.
  ds.FieldByName("L")->SetAsLargeInt(INT64_C(1) << 40);
  ds.FieldByName("B")->SetAsBoolean(true);
  ds.FieldByName("F")->SetAsFloat(2.5);
  // The Date field is given a time of day as well and must drop it; the check below expects the
  // bare day.
  ds.FieldByName("D")->SetAsDateTime(day + noon);
  ds.FieldByName("T")->SetAsDateTime(noon);
  ds.FieldByName("DT")->SetAsDateTime(day + noon);
  // Five bytes into a size of 4, so the last one is cut.
  ds.FieldByName("VB")->SetAsString("xyzzy");
  ds.FieldByName("C")->SetAsString("12.345");
  ds.Post();

  struct Case {
    const char* field;
    std::string text;
    std::vector<std::uint8_t> native;
  };
  const std::int32_t day_number = 730120;  // 1 January 2000 counted from 1 January 0001 as day 1
  // 43200005 ms. The DT case adds it to 730120 days of 86400000 ms, giving 63082411200005, which a
  // double holds exactly.
  const std::int32_t noon_ms = 12 * 3600000 + 5;
  // The VB row starts with its 16-bit length, low byte first: 4, 0, then the four bytes kept.
  const Case cases[] = {
      {"S", "abcde", {'a', 'b', 'c', 'd', 'e', 0}},
      {"I", "-7", Bytes<std::int32_t>(-7)},
      {"W", "65535", Bytes<std::uint16_t>(65535)},
      {"N", "-12", Bytes<std::int16_t>(-12)},
      {"L", "1099511627776", Bytes<std::int64_t>(INT64_C(1) << 40)},
      {"B", "True", Bytes<std::uint16_t>(1)},
      {"F", "2.5", Bytes<double>(2.5)},
      {"D", "", Bytes<std::int32_t>(day_number)},
      {"T", "", Bytes<std::int32_t>(noon_ms)},
      {"DT", "", Bytes<double>(static_cast<double>(day_number) * 86400000.0 + noon_ms)},
      {"VB", "xyzz", {4, 0, 'x', 'y', 'z', 'z'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TField* f = ds.FieldByName(c.field);
    EXPECT_EQ(NativeOf(f), c.native);
    // D, T and DT leave the text empty to skip this check; their values are compared as TDateTime
    // after the loop.
    if (!c.text.empty()) {
      EXPECT_EQ(f->AsString(), c.text);
    }
  }
  EXPECT_EQ(ds.FieldByName("D")->AsDateTime(), day);
  EXPECT_EQ(ds.FieldByName("T")->AsDateTime(), noon);
  EXPECT_EQ(ds.FieldByName("DT")->AsDateTime(), day + noon);
  // Currency counts ten-thousandths, so 123500 is 12.35: the text 12.345 has been brought to two
  // decimals.
  EXPECT_EQ(ds.FieldByName("C")->AsCurrency().raw, 123500) << "BCD keeps the field's 2 decimal places";
  EXPECT_EQ(ds.FieldByName("VB")->Value().ByteData(), (std::vector<std::uint8_t>{'x', 'y', 'z', 'z'}));
  EXPECT_EQ(ds.FieldByName("B")->Value(), rtl::Variant(true));
  // The variant keeps the 16-bit type instead of widening to a 32-bit integer.
  EXPECT_EQ(ds.FieldByName("N")->Value().VarType(), rtl::varSmallint);
}

// Text values move through a buffer of the field's DataSize, held inside
// the field call up to 256 bytes and on the heap beyond: either side of that
// line a value is cut to the field size and read back whole.
TEST(FieldClasses, TextOfEverySizeRoundTripsCutToTheFieldSize) {
  // The buffer includes the terminator, so size 255 needs 256 bytes and 256 needs 257: the switch
  // to the heap falls between these two.
  const int sizes[] = {1, 20, 254, 255, 256, 300, 8000};
  for (const int size : sizes) {
    SCOPED_TRACE(size);
    FakeDataSet ds(nullptr, {{"S", ftString, size}});
    ds.Open();
    ds.Append();
    std::string text;
    // Five characters more than fit, so every size exercises the cut.
    for (int i = 0; i < size + 5; ++i) text.push_back(static_cast<char>('a' + i % 26));
    TField* f = ds.FieldByName("S");
    f->SetAsString(text);
    EXPECT_EQ(f->AsString(), text.substr(0, static_cast<std::size_t>(size)));
    // At size 1 even "ab" is too long and "a" is expected.
    const std::string shorter = std::string("ab").substr(0, static_cast<std::size_t>(size));
    f->SetAsString("ab");
    EXPECT_EQ(f->AsString(), shorter) << "nothing of the longer value is left behind";
    ds.Post();
    EXPECT_EQ(f->AsString(), shorter);
    // Post ended the edit, so a new one is opened before the field is cleared.
    ds.Edit();
    f->Clear();
    EXPECT_TRUE(f->IsNull());
    EXPECT_EQ(f->AsString(), "");
  }
}

TEST(FieldClasses, RefusedValuesLeaveTheFieldAsItWas) {
  FakeDataSet ds(nullptr, {{"N", ftSmallint}, {"W", ftWord}, {"I", ftInteger}, {"B", ftBoolean}});
  ds.Open();
  ds.Append();
  struct Case {
    const char* field;
    std::string text;
  };
  // 40000 is above the Smallint maximum of 32767, -1 is below the Word minimum of 0, and the other
  // two texts do not convert. Catching the base exception accepts both range and conversion
  // errors.
  for (const Case& c : {Case{"N", "40000"}, Case{"W", "-1"}, Case{"I", "12x"}, Case{"B", "maybe"}}) {
    SCOPED_TRACE(c.field);
    TField* f = ds.FieldByName(c.field);
    EXPECT_THROW(f->SetAsString(c.text), rtl::Exception);
    // The appended record starts with null fields, so null here means that the refused text was
    // not stored.
    EXPECT_TRUE(f->IsNull());
  }
  // The integer class does not override the date accessor, so the call reaches the raising
  // fallback in TField.
  EXPECT_THROW(ds.FieldByName("I")->AsDateTime(), rtl::EDatabaseError);
  ds.FieldByName("I")->SetAsInteger(3);
  ds.FieldByName("I")->SetAsString("");
  EXPECT_TRUE(ds.FieldByName("I")->IsNull()) << "empty text clears";
  EXPECT_TRUE(ds.FieldByName("I")->Value().IsNull());
}

TEST(FieldClasses, DefaultClassesByType) {
  struct Case {
    TFieldType type;
    const char* class_name;
    int data_size;
  };
  // Text sizes include the terminator: 20 + 1 for strings and 38 + 1 for a GUID. A memo or graphic
  // keeps nothing in the record buffer, hence 0.
  const Case cases[] = {{ftString, "TStringField", 21},  {ftFixedChar, "TStringField", 21},
                        {ftGuid, "TGuidField", 39},      {ftAutoInc, "TAutoIncField", 4},
                        {ftCurrency, "TCurrencyField", 8}, {ftBCD, "TBCDField", 34},
                        {ftBytes, "TBytesField", 16},    {ftMemo, "TMemoField", 0},
                        {ftGraphic, "TGraphicField", 0}};
  for (const Case& c : cases) {
    // With no owner given, the test has to delete the field itself.
    std::unique_ptr<TField> f(CreateFieldOfType(c.type, nullptr));
    EXPECT_EQ(f->ClassName(), c.class_name);
    EXPECT_EQ(f->DataSize(), c.data_size) << c.class_name;
  }
  // A type outside the table gives a null class when queried but raises when a field is requested.
  EXPECT_EQ(DefaultFieldClass(ftADT), nullptr);
  EXPECT_THROW(CreateFieldOfType(ftADT, nullptr), rtl::EDatabaseError);
}

}  // namespace
}  // namespace data
