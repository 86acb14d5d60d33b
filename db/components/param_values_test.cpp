/*
 * Checks that parameter values survive the trip into the engine's block and back, and that
 * malformed input is refused. The fixture fills params_, builds block_ from it and loads block_
 * into back_, so a test can inspect the block's bytes and the rebuilt parameters side by side.
 * Other tests alter the descriptors of a built block, exceed the size limits, or feed ReadData
 * hand-made byte strings. Refusals are checked by the error and also by the empty block or
 * collection they must leave behind.
 */
#include "db/components/param_values.h"

#include <gtest/gtest.h>

#include <cstring>

#include "db/components/components_test_support.h"
#include "db/components/query_params.h"
#include "db/engine/codec/le_bytes.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/stream.h"

namespace tarn {
namespace {

using namespace data;

TEST(FieldTypeMapping, BothDirections) {
  // Each row is field type, engine type, engine sub type. Engine type 0 is the answer for types
  // without an engine form, such as ftVariant and ftFMTBcd.
  const std::vector<std::tuple<TFieldType, uint8_t, uint8_t>> to_engine = {
      {ftString, 1, 0},   {ftFixedChar, 1, 31}, {ftGuid, 1, 50},   {ftCurrency, 7, 21},
      {ftAutoInc, 6, 29}, {ftMemo, 3, 22},      {ftGraphic, 3, 26}, {ftTypedBinary, 3, 0},
      {ftLargeint, 18, 0}, {ftVariant, 0, 0},   {ftFMTBcd, 0, 0},  {ftDataSet, 23, 0}};
  for (const auto& [type, engine, sub] : to_engine) {
    SCOPED_TRACE(type);
    EXPECT_EQ(FieldTypeToEngineType(type).Type, engine);
    EXPECT_EQ(FieldTypeToEngineType(type).SubType, sub);
  }
  // The reverse mapping is not an exact inverse: ftTypedBinary goes out as 3/0, but 3/0 comes back
  // as ftBlob. Within type 3 the sub type decides between memo, graphic and plain BLOB.
  const std::vector<std::tuple<uint8_t, uint8_t, TFieldType>> from_engine = {
      {1, 0, ftString},    {1, 32, ftWideString}, {3, 0, ftBlob},    {3, 22, ftMemo},
      {3, 24, ftMemo},     {3, 33, ftMemo},       {3, 26, ftGraphic}, {3, 30, ftBlob},
      {3, 37, ftBlob},     {13, 0, ftInteger},    {19, 0, ftLargeint}, {14, 0, ftUnknown},
      {24, 0, ftUnknown},  {255, 0, ftUnknown},   {7, 21, ftCurrency}, {6, 29, ftAutoInc}};
  for (const auto& [engine, sub, type] : from_engine) {
    SCOPED_TRACE(std::to_string(engine) + "/" + std::to_string(sub));
    EXPECT_EQ(EngineTypeToFieldType(engine, sub), type);
  }
}

class ParamValuesTest : public ::testing::Test {
 protected:
  // Both collections have the same named owner, which is where the "qryA: " prefix in the expected
  // messages comes from.
  ParamValuesTest() : owner_(nullptr), params_(&owner_), back_(&owner_) { owner_.SetName("qryA"); }
  TTarnParam* Add(const std::string& name) {
    TTarnParam* p = params_.AddParam();
    p->SetName(name);
    return p;
  }
  // Builds the block and loads it into back_.
  void RoundTrip() {
    params_.BuildEngineParams(block_);
    back_.LoadFromEngine(block_);
  }
  // The descriptor's offset points at the has-value byte, not at the value behind it; zero there
  // means null.
  bool HasValue(int i) const { return block_.Buffer[block_.Descriptors[i].Offset()] != 0; }

  rtl::TComponent owner_;
  TTarnParams params_;
  TTarnParams back_;
  TStatementParams block_;
};

TEST_F(ParamValuesTest, ValuesSurviveTheEngineForm) {
  Add("s")->SetAsSmallInt(-5);
  Add("w")->SetAsWord(65535);
  Add("i")->SetAsInteger(-123456);
  // The magnitude needs more than 32 bits, so a value cut to an integer on the way would show.
  Add("l")->SetAsLargeInt(-(1LL << 40));
  Add("b")->SetAsBoolean(true);
  Add("f")->SetAsFloat(2.5);
  // Currency keeps four decimals in a scaled integer, so raw 123456 is 12.3456.
  Add("c")->SetAsCurrency(rtl::Currency::FromRaw(123456));
  Add("bcd")->SetAsBCD(rtl::Currency::FromRaw(-98765));
  Add("d")->SetAsDate(rtl::EncodeDate(2024, 2, 29));
  Add("t")->SetAsTime(rtl::EncodeTime(13, 14, 15, 16));
  Add("dt")->SetAsDateTime(rtl::EncodeDate(1999, 12, 31) + rtl::EncodeTime(23, 59, 59, 0));
  Add("str")->SetAsString("text");
  Add("memo")->SetAsMemo("memo");
  // The explicit length keeps the zero byte inside the value; built from the literal alone, the
  // string would end after "a".
  Add("blob")->SetAsBlob(std::string("a\0b", 3));
  // The integer is stored first for its type: Clear drops the value but keeps ftInteger, and a
  // parameter without a type cannot be built into a block.
  Add("null")->SetAsInteger(0);
  params_.Items(14)->Clear();
  RoundTrip();
  ASSERT_EQ(back_.Count(), 15);
  EXPECT_EQ(back_.Items(0)->AsInteger(), -5);
  EXPECT_EQ(back_.Items(1)->AsInteger(), 65535);
  EXPECT_EQ(back_.Items(2)->AsInteger(), -123456);
  EXPECT_EQ(back_.Items(3)->AsLargeInt(), -(1LL << 40));
  EXPECT_TRUE(back_.Items(4)->AsBoolean());
  EXPECT_EQ(back_.Items(5)->AsFloat(), 2.5);
  EXPECT_EQ(back_.Items(6)->AsCurrency().raw, 123456);
  EXPECT_EQ(back_.Items(7)->AsCurrency().raw, -98765);
  EXPECT_EQ(back_.Items(8)->AsDateTime(), rtl::EncodeDate(2024, 2, 29));
  EXPECT_EQ(back_.Items(10)->AsDateTime(),
            rtl::EncodeDate(1999, 12, 31) + rtl::EncodeTime(23, 59, 59, 0));
  EXPECT_EQ(back_.Items(11)->AsString(), "text");
  EXPECT_EQ(back_.Items(12)->AsString(), "memo");
  EXPECT_EQ(back_.Items(13)->AsString(), std::string("a\0b", 3));
  EXPECT_TRUE(back_.Items(14)->IsNull());
  EXPECT_EQ(block_.Descriptors[7].PhysicalDecimals(), 4);
  EXPECT_EQ(block_.Descriptors[7].PhysicalSize(), 34);
  // Field numbers count from 1, so the descriptor at index 14 carries 15.
  EXPECT_EQ(block_.Descriptors[0].FieldNo(), 1);
  EXPECT_EQ(block_.Descriptors[14].FieldNo(), 15);
}

// The engine form keeps less than the field type: an auto-increment value returns as ftInteger,
// and memo and graphic both return as ftBlob with their bytes intact.
TEST_F(ParamValuesTest, TypesReadBack) {
  Add("t")->SetAsTime(rtl::EncodeTime(8, 30, 0, 0));
  TTarnParam* a = Add("a");
  // The type must be set before the value, since SetDataType clears the value at run time.
  a->SetDataType(ftAutoInc);
  a->SetValue(rtl::Variant(9));
  Add("m")->SetAsMemo("memo");
  TTarnParam* g = Add("g");
  g->SetDataType(ftGraphic);
  g->SetValue(rtl::Variant("pic"));
  RoundTrip();
  EXPECT_EQ(back_.Items(0)->DataType(), ftTime);
  // 1899-12-30 is day zero of a TDateTime, so a time of day reads back as a moment on that date.
  EXPECT_EQ(back_.Items(0)->AsDateTime(), rtl::EncodeDate(1899, 12, 30) + rtl::EncodeTime(8, 30, 0, 0));
  EXPECT_EQ(back_.Items(1)->DataType(), ftInteger);
  EXPECT_EQ(back_.Items(2)->DataType(), ftBlob);
  EXPECT_EQ(back_.Items(3)->DataType(), ftBlob);
  EXPECT_EQ(back_.Items(3)->AsString(), "pic");
}

TEST_F(ParamValuesTest, TextsBlanksAndLongTexts) {
  // size is the expected PhysicalSize: for inline text the length plus one, for a BLOB reference
  // 8. The has-value byte is not part of it.
  struct Case {
    const char* name;
    TFieldType type;
    std::string value;
    bool has_value;
    uint8_t engine_type, sub_type;
    std::size_t size;
  };
  // Blank text counts as null for ftString but as a value for ftFixedChar, while empty text is
  // null for both. The size follows the uncut text: "ab  " gives 4 + 1 = 5. The pair 512 and 513
  // marks the border between inline text and memo.
  const std::vector<Case> cases = {
      {"empty string", ftString, "", false, 1, 0, 1},
      {"blank string", ftString, "   ", false, 1, 0, 4},
      {"trailing blanks cut", ftString, "ab  ", true, 1, 0, 5},
      {"fixed char keeps blanks", ftFixedChar, "   ", true, 1, 31, 4},
      {"empty fixed char", ftFixedChar, "", false, 1, 31, 1},
      {"512 characters inline", ftString, std::string(512, 'x'), true, 1, 0, 513},
      {"513 characters as memo", ftString, std::string(513, 'x'), true, 3, 22, 8},
      {"long fixed char as memo", ftFixedChar, std::string(600, 'y'), true, 3, 22, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params_.Clear();
    TTarnParam* p = Add("P");
    p->SetDataType(c.type);
    p->SetValue(rtl::Variant(c.value));
    RoundTrip();
    const TFieldDescriptor& d = block_.Descriptors[0];
    EXPECT_EQ(HasValue(0), c.has_value);
    EXPECT_EQ(d.DataType(), c.engine_type);
    EXPECT_EQ(d.SubType(), c.sub_type);
    EXPECT_EQ(d.PhysicalSize(), c.size);
    if (c.has_value && c.type == ftFixedChar) {
      EXPECT_EQ(back_.Items(0)->AsString(), c.value);
    }
    // Size 8 picks out the BLOB references here, because the inline cases have sizes 1, 4, 5 and
    // 513. The long text must then sit in the block's BLOB list and come back whole.
    if (c.size == 8) {
      EXPECT_EQ(block_.Blobs.size(), 1u);
      EXPECT_EQ(back_.Items(0)->AsString(), c.value);
    }
  }
}

TEST_F(ParamValuesTest, RefusedShapes) {
  const std::string unknown = "qryA: Field 'u' is of an unknown type";
  // A new parameter starts as ftUnknown. Building a block reports that with its own message,
  // without the owner's name, whereas GetDataSize raises the prefixed one.
  Add("u");
  EXPECT_EQ(MessageOf([&] { params_.BuildEngineParams(block_); }), "No parameter type for parameter 'u'");
  TTarnParam* u = params_.Items(0);
  EXPECT_EQ(MessageOf([&] { u->GetDataSize(); }), unknown);
  u->SetDataType(ftCursor);
  EXPECT_EQ(MessageOf([&] { params_.BuildEngineParams(block_); }),
            "qryA: Field 'u' is of an unsupported type");
  EXPECT_TRUE(block_.Descriptors.empty());
}

TEST_F(ParamValuesTest, LimitsAreCheckedBeforeAnythingIsFilled) {
  for (int i = 0; i < 1025; ++i) Add("p" + std::to_string(i))->SetAsInteger(i);
  EXPECT_EQ(MessageOf([&] { params_.BuildEngineParams(block_); }),
            "qryA: Too many parameters (1025); at most 1024 are allowed");
  EXPECT_TRUE(block_.Descriptors.empty());
  // Removing the last of the 1,025 leaves exactly the limit, which must still be accepted.
  params_.Delete(1024);
  EXPECT_EQ(params_.BuildEngineParams(block_), 1024);

  params_.Clear();
  // Each text takes 500 characters, one byte more in its PhysicalSize, and the has-value byte: 140
  // * 502 = 70280. With 140 parameters the count limit plays no part.
  for (int i = 0; i < 140; ++i) Add("t" + std::to_string(i))->SetAsString(std::string(500, 'v'));
  EXPECT_EQ(MessageOf([&] { params_.BuildEngineParams(block_); }),
            "qryA: Parameter values take 70280 bytes; at most 65535 are allowed");
  EXPECT_TRUE(block_.Buffer.empty());
}

TEST_F(ParamValuesTest, EngineEntriesOutsideTheValuesAreRefused) {
  Add("a")->SetAsInteger(1);
  Add("b")->SetAsString("x");
  params_.BuildEngineParams(block_);
  std::vector<TFieldDescriptor> descriptors = block_.Descriptors;
  // An offset equal to the buffer size is the first position past the end, so not even the
  // has-value byte can be read.
  descriptors[1].SetOffset(static_cast<uint16_t>(block_.Buffer.size()));
  EXPECT_EQ(MessageOf([&] { back_.LoadFromEngine(descriptors, block_.Buffer, nullptr); }),
            "qryA: The value of parameter 'b' lies outside the parameter values");
  EXPECT_EQ(back_.Count(), 0);
  descriptors = block_.Descriptors;
  // Here the offset stays valid and the size alone carries the value past the end of the buffer.
  descriptors[0].SetPhysicalSize(65535);
  EXPECT_THROW(back_.LoadFromEngine(descriptors, block_.Buffer, nullptr), rtl::EDatabaseError);
  std::vector<TFieldDescriptor> many(1025);
  EXPECT_THROW(back_.LoadFromEngine(many, block_.Buffer, nullptr), rtl::EDatabaseError);
}

// A "Data" block: count, then per parameter name, type, size and value, null, bound.
std::string DataBlock(std::initializer_list<std::string> parts) {
  // Nothing is added between the parts, so the caller writes the lengths itself and can make them
  // disagree with the bytes.
  std::string s;
  for (const std::string& p : parts) s += p;
  return s;
}
std::string U32(uint32_t v) {
  std::string s(4, '\0');
  // Counts and lengths in the stored block are 32-bit little-endian.
  PutLE32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}
std::string Byte(uint8_t v) { return std::string(1, static_cast<char>(v)); }

TEST_F(ParamValuesTest, StoredDataIsReadWithEveryLengthChecked) {
  // The first parameter is a 4-byte integer 42, not null and bound. The second is ftUnknown, which
  // carries neither size nor value: its null and bound flags follow the type directly.
  const std::string good = DataBlock({U32(2), U32(1), "a", Byte(ftInteger), U32(4), U32(42), Byte(0),
                                      Byte(1), U32(1), "b", Byte(ftUnknown), Byte(1), Byte(0)});
  rtl::TMemoryStream stream;
  stream.WriteBuffer(good.data(), static_cast<int64_t>(good.size()));
  // Writing leaves the position at the end, so the stream is rewound before it is read.
  stream.SetPosition(0);
  params_.ReadData(stream);
  ASSERT_EQ(params_.Count(), 2);
  EXPECT_EQ(params_.Items(0)->AsInteger(), 42);
  EXPECT_TRUE(params_.Items(0)->Bound());
  EXPECT_TRUE(params_.Items(1)->IsNull());

  // Lengths such as 0xFFFFFFF0 would wrap if added to a position in 32 bits, so they test that a
  // length is compared with the bytes left. The last row has consistent lengths and fails on its
  // type alone.
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"short count", std::string("\x01\x00", 2)},
      {"count beyond the bytes", DataBlock({U32(0x7FFFFFFF), U32(1), "a", Byte(0), Byte(0), Byte(0)})},
      {"name beyond the bytes", DataBlock({U32(1), U32(1000), "ab", Byte(0), Byte(0), Byte(0)})},
      {"huge name length", DataBlock({U32(1), U32(0xFFFFFFFF), "abc", Byte(0), Byte(0), Byte(0)})},
      {"value beyond the bytes",
       DataBlock({U32(1), U32(1), "a", Byte(ftBlob), U32(0xFFFFFFF0), "xy", Byte(0), Byte(0)})},
      {"value shorter than its type", DataBlock({U32(1), U32(1), "a", Byte(ftFloat), U32(2), "xy", Byte(0), Byte(0)})},
      {"unknown type ordinal", DataBlock({U32(1), U32(1), "a", Byte(200), U32(0), Byte(0), Byte(0)})},
      {"missing flags", DataBlock({U32(1), U32(1), "a", Byte(ftUnknown)})},
      {"unsupported type", DataBlock({U32(1), U32(1), "a", Byte(ftBytes), U32(1), "x", Byte(0), Byte(0)})},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    rtl::TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    EXPECT_THROW(params_.ReadData(s), rtl::EDatabaseError);
    // On the first pass the collection still holds the two good parameters, so a count of 0 shows
    // that a failed read also discards the earlier content.
    EXPECT_EQ(params_.Count(), 0);
  }
}

}  // namespace
}  // namespace tarn
