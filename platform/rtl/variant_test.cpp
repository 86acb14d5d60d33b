/*
 * Checks Variant's tags, its conversions to text, numbers, Booleans and dates, its arrays, and the
 * comparisons. Where many cases share one check, a table runs through a single loop, and separate
 * expectations cover what does not fit it. Expected errors are checked by type alone, or by full
 * message where the wording must name the right source and target types. Each test builds its own
 * values, so none depends on another or on their order.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

TEST(Variant, TypesAndNames) {
  struct Case {
    Variant v;
    TVarType type;
    const char* name;
  } cases[] = {
      {Variant(), varEmpty, "Empty"},
      {Variant::Null(), varNull, "Null"},
      {Variant::Smallint(-3), varSmallint, "Smallint"},
      {Variant(5), varInteger, "Integer"},
      {Variant::Single(1.5f), varSingle, "Single"},
      {Variant(1.5), varDouble, "Double"},
      {Variant(Currency::FromRaw(15000)), varCurrency, "Currency"},
      {Variant::Date(1.5), varDate, "Date"},
      {Variant("abc"), varString, "String"},
      {Variant(true), varBoolean, "Boolean"},
      {Variant::Byte(200), varByte, "Byte"},
      {Variant::Word(60000), varWord, "Word"},
      {Variant::LongWord(4000000000u), varLongWord, "LongWord"},
      {Variant(7u), varLongWord, "LongWord"},
      {Variant(std::int64_t{1} << 40), varInt64, "Int64"},
      {VarArrayOf({1, "a"}), varArray | varVariant, "Array Variant"},
      {Variant::Bytes({1, 2, 3}), varArray | varByte, "Array Byte"},
  };
  // The tag is read through the free VarType and the member alike, then turned to text; the names
  // matter because conversion errors are built from them.
  for (const auto& c : cases) {
    EXPECT_EQ(VarType(c.v), c.type) << c.name;
    EXPECT_EQ(VarTypeAsText(c.v.VarType()), c.name);
  }
  EXPECT_EQ(VarTypeAsText(varUnknown), "Unknown");
  EXPECT_EQ(VarTypeAsText(varDispatch), "Dispatch");
  EXPECT_EQ(VarTypeAsText(varShortInt), "ShortInt");
  EXPECT_EQ(VarTypeAsText(0x0FF0), "$0FF0");
  // varDispatch has a name but no conversion, so VarAsType reaches its default case and raises.
  EXPECT_THROW(VarAsType(Variant(1), varDispatch), EVariantError);
  EXPECT_TRUE(VarIsNull(Variant::Null()));
  EXPECT_TRUE(VarIsEmpty(Variant()));
  EXPECT_TRUE(VarIsClear(Variant::Null()));
  EXPECT_TRUE(VarIsArray(Variant::Bytes({})));
  EXPECT_FALSE(VarIsArray(Variant(1)));
}

TEST(Variant, ToString) {
  struct Case {
    Variant v;
    const char* text;
  } cases[] = {
      {Variant(), ""},
      {Variant(-42), "-42"},
      {Variant(1.0 / 3), "0.333333333333333"},
      {Variant(1e20), "1E20"},
      {Variant::Single(0.1f), "0.1"},
      {Variant(Currency::FromRaw(12345)), "1.2345"},
      {Variant::Date(38051.5), "3/5/2004 12:00:00 PM"},
      {Variant::Date(38051), "3/5/2004"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant("x y"), "x y"},
      {Variant::LongWord(4000000000u), "4000000000"},
      {Variant::Bytes({'h', 'i'}), "hi"},
  };
  for (const auto& c : cases) EXPECT_EQ(VarToStr(c.v), std::string(c.text)) << c.text;
  // Null has no text of its own: AsString raises for it below, while VarToStr and VarToStrDef give
  // the default instead.
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToStrDef(Variant::Null(), "none"), "none");
  // The zero byte must survive; text cut at the first zero would have size 2.
  EXPECT_EQ(Variant::Bytes({'h', 'i', 0}).AsString().size(), 3u);
  // Caught by hand because the message is compared as well; ADD_FAILURE reports the case in which
  // nothing was thrown.
  try {
    Variant::Null().AsString();
    ADD_FAILURE();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (String)");
  }
  EXPECT_THROW(VarArrayOf({1}).AsString(), EVariantError);
  // Only the decimal separator differs, which shows that the settings passed in reach the number
  // formatting.
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  EXPECT_EQ(Variant(2.5).AsString(fs), "2,5");
}

TEST(Variant, NumericConversions) {
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // halves to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_EQ(Variant(-2.7).AsInt64(), -3);
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant().AsInteger(), 0);
  EXPECT_EQ(Variant(" 12").AsInteger(), 12);
  // Not integer text, so it is read as the double 12.7 and rounded to 13.
  EXPECT_EQ(Variant("12.7").AsInteger(), 13);
  EXPECT_EQ(Variant("$10").AsInteger(), 16);
  // Raw 25000 is 2.5, and Currency's own Round makes it 3, unlike the double 2.5 above, which
  // gives 2.
  EXPECT_EQ(Variant(Currency::FromRaw(25000)).AsInteger(), 3);
  EXPECT_DOUBLE_EQ(Variant("1.25").AsDouble(), 1.25);
  EXPECT_DOUBLE_EQ(Variant(Currency::FromRaw(12500)).AsDouble(), 1.25);
  EXPECT_DOUBLE_EQ(Variant(7).AsDouble(), 7);
  // Currency keeps four decimals: 1.23456 becomes 1.2346, raw 12346.
  EXPECT_EQ(Variant("1.23456").AsCurrency().raw, 12346);
  EXPECT_EQ(Variant(1.5).AsCurrency().raw, 15000);
  EXPECT_EQ(Variant(7).AsCurrency().raw, 70000);
  EXPECT_EQ(Variant(std::int64_t{1} << 62).AsInt64(), std::int64_t{1} << 62);
  // The rows fail at different steps. 3e9 and 2^40 fit 64 bits and stop at the 32-bit check of
  // AsInteger; "1e300" parses as a double but is stopped in the rounding to 64 bits; "abc" does
  // not parse at all. Each message must still name Integer, the type asked for.
  struct Bad {
    Variant v;
    const char* message;
  } bad[] = {
      {Variant("abc"), "Could not convert variant of type (String) into type (Integer)"},
      {Variant::Null(), "Could not convert variant of type (Null) into type (Integer)"},
      {Variant(3e9), "Overflow while converting variant of type (Double) into type (Integer)"},
      {Variant(std::int64_t{1} << 40), "Overflow while converting variant of type (Int64) into type (Integer)"},
      {Variant("1e300"), "Overflow while converting variant of type (String) into type (Integer)"},
      {VarArrayOf({1}), "Could not convert variant of type (Array Variant) into type (Integer)"},
  };
  for (const auto& b : bad) {
    try {
      b.v.AsInteger();
      ADD_FAILURE() << b.message;
    } catch (const EConvertError& e) {  // variant errors are conversion errors
      EXPECT_EQ(e.Message(), b.message);
    }
  }
  EXPECT_THROW(Variant("x").AsDouble(), EVariantError);
  EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantError);
  EXPECT_THROW(Variant("x").AsCurrency(), EVariantError);
  EXPECT_THROW(Variant::Null().AsDouble(), EVariantError);
}

TEST(Variant, BooleanAndDateConversions) {
  struct Case {
    Variant v;
    bool result;
  } cases[] = {
      {Variant("TRUE"), true}, {Variant("false"), false}, {Variant("0"), false}, {Variant("2"), true},
      {Variant(0.0), false},   {Variant(-1), true},       {Variant(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.AsBoolean(), c.result) << VarToStr(c.v);
  EXPECT_THROW(Variant("yes").AsBoolean(), EVariantError);
  // Noon is half a day, so the expected value ends in .5.
  EXPECT_DOUBLE_EQ(Variant("3/5/2004 12:00 PM").AsDateTime(), 38051.5);
  EXPECT_DOUBLE_EQ(Variant(38051).AsDateTime(), 38051);
  EXPECT_DOUBLE_EQ(Variant::Date(-1.25).AsDateTime(), -1.25);
  EXPECT_THROW(Variant("never").AsDateTime(), EVariantError);
  EXPECT_THROW(Variant::Null().AsDateTime(), EVariantError);
}

TEST(Variant, Arrays) {
  Variant a = VarArrayOf({1, "two", Variant::Null()});
  EXPECT_EQ(VarArrayLowBound(a), 0);
  EXPECT_EQ(VarArrayHighBound(a), 2);
  EXPECT_EQ(a.Item(1).AsString(), "two");
  EXPECT_TRUE(a.Item(2).IsNull());
  Variant copy = a;
  // The change goes to the copy only; the check on a that follows would see 9 if both shared their
  // items.
  copy.SetItem(0, 9);
  EXPECT_EQ(a.Item(0).AsInteger(), 1);  // arrays are values
  EXPECT_THROW(a.Item(3), EVariantError);
  EXPECT_THROW(a.SetItem(-1, 0), EVariantError);
  EXPECT_THROW(VarArrayHighBound(Variant(1)), EVariantError);
  Variant b = Variant::Bytes({1, 2, 255});
  EXPECT_EQ(VarArrayHighBound(b), 2);
  EXPECT_EQ(b.ByteData()[2], 255);
  // Items exist only in variant arrays; bytes are reached through ByteData.
  EXPECT_THROW(b.Item(0), EVariantError);
}

TEST(Variant, VarAsType) {
  // Tag and value are checked apart: "12" must come back as a Smallint, not as the Integer that
  // AsInteger yields on the way.
  EXPECT_EQ(VarAsType(Variant("12"), varSmallint).VarType(), varSmallint);
  EXPECT_EQ(VarAsType(Variant("12"), varSmallint).AsInteger(), 12);
  // 40000 fits an Integer but exceeds 32767, and -1 on the next line lies below the Byte range of
  // 0 to 255.
  EXPECT_THROW(VarAsType(Variant(40000), varSmallint), EVariantError);
  EXPECT_THROW(VarAsType(Variant(-1), varByte), EVariantError);
  EXPECT_EQ(VarAsType(Variant(1.5), varCurrency).AsCurrency().raw, 15000);
  EXPECT_EQ(VarAsType(Variant(38051), varDate).VarType(), varDate);
  EXPECT_EQ(VarAsType(Variant(5), varString).AsString(), "5");
  EXPECT_EQ(VarAsType(Variant("ab"), varArray | varByte).ByteData().size(), 2u);
  // Unlike VarToStr, an explicit conversion of Null to a string is an error.
  EXPECT_THROW(VarAsType(Variant::Null(), varString), EVariantError);
  EXPECT_TRUE(VarAsType(Variant(3), varNull).IsNull());
  EXPECT_EQ(VarAsType(Variant(1), varBoolean).AsBoolean(), true);
}

TEST(Variant, CompareForLocate) {
  struct Case {
    Variant a, b;
    TVariantRelationship r;
  } cases[] = {
      {Variant::Null(), Variant::Null(), vrEqual},
      {Variant(), Variant(), vrEqual},
      {Variant::Null(), Variant(), vrNotEqual},
      {Variant::Null(), Variant(0), vrNotEqual},
      {Variant(""), Variant::Null(), vrNotEqual},
      {Variant(1), Variant(2), vrLessThan},
      {Variant(2), Variant(1.5), vrGreaterThan},
      {Variant::Smallint(7), Variant(std::int64_t{7}), vrEqual},
      {Variant(Currency::FromRaw(15000)), Variant(1.5), vrEqual},
      {Variant(Currency::FromRaw(15000)), Variant(2), vrLessThan},
      {Variant("abc"), Variant("abd"), vrLessThan},
      {Variant("abc"), Variant("ABC"), vrGreaterThan},  // bytes: case counts
      {Variant("10"), Variant(10), vrEqual},
      {Variant(9), Variant("10"), vrLessThan},
      {Variant("x"), Variant(10), vrNotEqual},
      {Variant::Date(38051), Variant("3/5/2004"), vrEqual},
      {Variant(true), Variant(-1), vrEqual},
      {Variant("True"), Variant(true), vrEqual},
      {VarArrayOf({1, "a"}), VarArrayOf({1.0, "a"}), vrEqual},
      {VarArrayOf({1, "a"}), VarArrayOf({1, "b"}), vrNotEqual},
      {VarArrayOf({1}), Variant(1), vrNotEqual},
      {Variant::Bytes({1, 2}), Variant::Bytes({1, 2}), vrEqual},
      {Variant::Bytes({1, 2}), Variant::Bytes({1, 3}), vrNotEqual},
  };
  // Each pair is run through VarCompareValue, VarSameValue and operator==, which must agree: the
  // latter two are true exactly when the relation is vrEqual, so less, greater and unequal all
  // count as different.
  for (const auto& c : cases) {
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.r) << VarToStr(c.a) << " vs " << VarToStr(c.b);
    EXPECT_EQ(VarSameValue(c.a, c.b), c.r == vrEqual);
    EXPECT_EQ(c.a == c.b, c.r == vrEqual);
  }
}

}  // namespace
}  // namespace rtl
