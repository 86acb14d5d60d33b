/*
 * Checks field sizes, the descriptor's byte layout, key encoding, validation of default and limit
 * texts, and the three-way comparisons. Most descriptors come from one helper that also derives
 * the physical size, which the key encoder depends on. Key tests fill or compare raw bytes, so
 * they pin the stored form and not just a round trip. Expected numeric keys are built with the
 * lower-level key functions, which shows that EncodeFieldKey picks the right one for the type.
 */
#include "db/engine/storage/field_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/engine/storage/buffer.h"
#include "db/engine/text/key_bytes.h"
#include "db/engine/text/locale_text.h"
#include "db/engine/text/string_field_key.h"
#include "platform/rtl/bcd.h"

namespace tarn {
namespace {

namespace T = TEngineDataType;

// The physical size is derived last because it is computed from the three properties set before
// it. Tests that build a descriptor without this helper have no derived size.
TFieldDescriptor Field(std::uint8_t type, std::uint8_t sub_type = 0, std::uint16_t size = 0) {
  TFieldDescriptor f;
  f.SetDataType(type);
  f.SetSubType(sub_type);
  f.SetSize(size);
  SetFieldPhysicalSize(f);
  return f;
}

TEST(FieldSizeTest, PhysicalValueAndKeySizesByType) {
  struct Case {
    std::uint8_t type, sub;
    std::uint16_t size;
    std::uint16_t physical, value, key;
  };
  // Columns are type, subtype, declared size, then the expected physical, value-buffer and key
  // sizes. Type 13 has no case in either switch: its physical and key sizes fall back to the
  // declared 7, while its value size is 0.
  const Case cases[] = {
      {T::String, 0, 20, 21, 513, 21},  {T::String, T::SubTypeWideChar, 20, 41, 256, 41},
      {T::String, T::SubTypeGuid, 38, 39, 39, 39},
      {T::Date, 0, 0, 4, 4, 4},         {T::Integer, 0, 0, 4, 4, 4},   {T::Time, 0, 0, 4, 4, 4},
      {T::Blob, 0, 0, 8, 513, 8},       {T::Boolean, 0, 0, 2, 2, 2},   {T::SmallInt, 0, 0, 2, 2, 2},
      {T::Word, 0, 0, 2, 2, 2},         {T::Float, 0, 0, 8, 8, 8},     {T::TimeStamp, 0, 0, 8, 8, 8},
      {T::LargeInt, 0, 0, 8, 8, 8},     {T::Bcd, 0, 0, 34, 34, 8},     {T::Bytes, 0, 16, 16, 513, 16},
      {T::VarBytes, 0, 30, 30, 513, 30}, {13, 0, 7, 7, 0, 7},
  };
  for (const Case& c : cases) {
    TFieldDescriptor f = Field(c.type, c.sub, c.size);
    EXPECT_EQ(f.PhysicalSize(), c.physical) << int(c.type);
    EXPECT_EQ(GetDataTypeValueSize(c.type, c.sub), c.value) << int(c.type);
    EXPECT_EQ(GetFieldKeySize(f), c.key) << int(c.type);
  }
  TFieldDescriptor bcd = Field(T::Bcd);
  bcd.SetDecimals(3);
  SetFieldPhysicalDecimals(bcd);
  EXPECT_EQ(bcd.PhysicalDecimals(), 3);
}

TEST(FieldDescriptorTest, LayoutOffsets) {
  TFieldDescriptor f;
  f.SetFieldNo(-2);
  f.SetName(std::string(70, 'n'));  // cut to 60
  f.SetDataType(T::String);
  f.SetSize(0x1234);
  // The field number is a little-endian 16-bit integer at offset 0, so -2 is stored as FE FF. The
  // size at offset 166 follows the same order: 0x1234 becomes 34 12.
  EXPECT_EQ(f.Data[0], 0xFE);
  EXPECT_EQ(f.Data[1], 0xFF);
  // The name is stored behind a length byte, which holds the cut length of 60 and not the 70
  // characters passed in.
  EXPECT_EQ(f.Data[2], 60);
  EXPECT_EQ(f.Data[164], T::String);
  EXPECT_EQ(f.Data[166], 0x34);
  EXPECT_EQ(f.Data[167], 0x12);
  EXPECT_EQ(f.FieldNo(), -2);
  EXPECT_EQ(f.Name(), std::string(60, 'n'));
  f.SetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax, "CURRENT_DATE");
  // The literal 378 is used on purpose next to the named offset, so a shift of the layout fails
  // here even if the constant moves with it.
  EXPECT_EQ(f.Data[378], 12);
  EXPECT_EQ(f.GetText(378, 100), "CURRENT_DATE");
  f.Data[378] = 200;  // damaged length byte
  // The reader caps the length at the maximum it is given, so a length byte of 200 yields 100
  // characters instead of running into the bytes behind the text.
  EXPECT_EQ(f.GetText(378, 100).size(), 100u);
}

TEST(FieldKeyTest, StringKeysAreZeroPaddedAndUpperCasedInPlace) {
  TFieldDescriptor f = Field(T::String, 0, 10);
  char value[11] = "Caf\xE9";
  std::uint8_t key[11];
  // The filler makes the zero check below meaningful: bytes 4 to 10 can only be zero if the
  // encoder wrote them.
  std::memset(key, 0xAA, sizeof key);
  EncodeFieldKey(f, value, key, 0, false);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key)), "Caf\xE9");
  for (int i = 4; i < 11; ++i) EXPECT_EQ(key[i], 0) << i;
  // Runs after the case-sensitive call because it changes value itself; E9 becomes C9 in both the
  // key and the value.
  EncodeFieldKey(f, value, key, 1033, true);
  EXPECT_STREQ(reinterpret_cast<char*>(key), "CAF\xC9");
  EXPECT_STREQ(value, "CAF\xC9");  // the value passed in is upper-cased too
  char full[11];
  std::memset(full, 'x', sizeof full);  // no terminator within the field
  EncodeFieldKey(f, full, key, 0, false);
  // With 11 characters and no terminator, the last of the 11 key bytes is still zero, so at most
  // 10 characters of text reach the key.
  EXPECT_EQ(key[10], 0);
}

// String keys of the built-in locale are encoded a word at a time: every
// field size, terminator position and byte value (the boundaries of 'a'..'z',
// bytes of the upper half, garbage past the terminator) gives the bytes of a
// plain copy upper-cased through the locale's table and zero-filled.
TEST(FieldKeyTest, StringKeysMatchTheTableMappingAtEveryLengthAndByte) {
  // Plain ASCII (words upper-cased whole) and mixed with the upper half.
  const std::string alphabets[] = {"`az{@AZ[09 \x7F~_mM", "`az{@AZ[09 \x7F\x80\xE9\xFF\x9A\xF7"};
  for (const std::string& alphabet : alphabets) {
    for (std::uint16_t size = 1; size <= 40; ++size) {
      const TFieldDescriptor f = Field(T::String, 0, size);
      const std::size_t physical = f.PhysicalSize();
      for (std::size_t length = 0; length <= physical; ++length) {
        for (const bool insensitive : {false, true}) {
          // The buffer extends eight bytes past the field, and its 'q' filler would show up in the
          // key if bytes behind the terminator were taken for text.
          std::vector<char> value(physical + 8, 'q');  // garbage past the terminator
          // The alphabets have 16 and 17 characters and 7 shares no factor with either, so a long
          // enough value visits every character. Adding size shifts which character falls on which
          // position within a word.
          for (std::size_t i = 0; i < length; ++i) value[i] = alphabet[(i * 7 + size) % alphabet.size()];
          // When length equals physical no terminator is written, which covers a value that fills
          // its field completely.
          if (length < physical) value[length] = 0;
          std::vector<std::uint8_t> expected(physical, 0xAA), key(physical, 0xAA);
          // The limit of physical - 1 keeps one byte for the terminator, so a full field loses its
          // last character in the expected key too.
          const std::size_t text = strnlen(value.data(), physical - 1);
          std::memcpy(expected.data(), value.data(), text);
          if (insensitive) LocaleUpperCaseBuffer(0, reinterpret_cast<char*>(expected.data()), text);
          std::memset(expected.data() + text, 0, physical - text);
          EXPECT_EQ(EncodeStringFieldKey(f, value.data(), key.data(), 0, insensitive), text);
          EXPECT_EQ(key, expected) << "size " << size << ", length " << length << ", insensitive " << insensitive;
        }
      }
    }
  }
}

TEST(FieldKeyTest, NumericKeysUseTheirTypeForms) {
  std::uint8_t key[8], expected[8];
  std::int32_t date = 738000;
  EncodeFieldKey(Field(T::Date), &date, key, 0, false);
  IntegerToKeyBytes(date, expected);
  EXPECT_EQ(std::memcmp(key, expected, 4), 0);
  std::uint16_t flag = 1;
  EncodeFieldKey(Field(T::Boolean), &flag, key, 0, false);
  // The high byte comes first in a key, so True is 00 01 here although a little-endian record
  // holds it as 01 00.
  EXPECT_EQ(key[0], 0);
  EXPECT_EQ(key[1], 1);
  rtl::TBcd bcd = rtl::StrToBcd("-12.5");
  EncodeFieldKey(Field(T::Bcd), &bcd, key, 0, false);
  // -12.5 times the Currency scale of 10000 is -125000.
  CurrencyToKeyBytes(-125000, expected);
  EXPECT_EQ(std::memcmp(key, expected, 8), 0);
  std::uint8_t bytes[4] = {9, 8, 7, 6};
  EncodeFieldKey(Field(T::Bytes, 0, 4), bytes, key, 0, false);
  EXPECT_EQ(std::memcmp(key, bytes, 4), 0);
}

TEST(FieldKeyTest, BooleansAreStoredAsOneOrZero) {
  // Starts from non-zero bytes to show that storing a boolean writes both bytes of the word.
  std::uint8_t word[2] = {0xAA, 0xAA};
  StoreBooleanValue(word, true);
  EXPECT_EQ(word[0], 1);
  EXPECT_EQ(word[1], 0);
  EXPECT_TRUE(ReadBooleanValue(word));
  StoreBooleanValue(word, false);
  EXPECT_EQ(word[0], 0);
  EXPECT_EQ(word[1], 0);
  EXPECT_FALSE(ReadBooleanValue(word));
  const std::uint8_t legacy[2] = {0xFF, 0xFF};  // written by older versions
  EXPECT_TRUE(ReadBooleanValue(legacy));
  // True keys after False.
  std::uint8_t t[2], f[2], tk[2], fk[2];
  StoreBooleanValue(t, true);
  StoreBooleanValue(f, false);
  EncodeFieldKey(Field(T::Boolean), t, tk, 0, false);
  EncodeFieldKey(Field(T::Boolean), f, fk, 0, false);
  EXPECT_GT(std::memcmp(tk, fk, 2), 0);
}

TEST(FieldValueTextTest, DefaultsAndLimitsByType) {
  struct Case {
    const char* text;
    std::uint8_t type;
    bool expected;
  };
  // The keyword rows show that a timestamp accepts the date keyword, while a date refuses
  // CURRENT_TIMESTAMP and a time refuses CURRENT_DATE. Numeric rows sit at or beyond the limits of
  // their types, such as 40000 against the SmallInt maximum of 32767.
  const Case cases[] = {
      {"current_date", T::Date, true},       {"current_date", T::TimeStamp, true},
      {"current_date", T::Time, false},      {"CURRENT_TIME", T::Time, true},
      {"current_timestamp", T::TimeStamp, true}, {"CURRENT_TIMESTAMP", T::Date, false},
      {"", T::Blob, true},                   {"x", T::Blob, false},
      {"anything", T::String, true},         {"anything", T::Bytes, true},
      {"anything", T::VarBytes, true},       {"2024-02-29", T::Date, true},
      {"2024-02-30", T::Date, false},        {"10:15:00", T::Time, true},
      {"2024-02-29 10:15", T::TimeStamp, true}, {"10:15", T::TimeStamp, true},
      {"true", T::Boolean, true},            {"1", T::Boolean, false},
      {"-32768", T::SmallInt, true},         {"40000", T::SmallInt, false},
      {"65535", T::Word, true},              {"-1", T::Word, false},
      {"2147483647", T::Integer, true},      {"9223372036854775807", T::LargeInt, true},
      {"1.5", T::Float, true},               {"1,5", T::Float, false},
      {"12.3456", T::Bcd, true},             {"12.3.4", T::Bcd, false},
      {"whatever", 13, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidFieldValueText(c.text, c.type), c.expected) << c.text << " type " << int(c.type);
}

TEST(OrderingCallbacksTest, ThreeWayComparisons) {
  TBuffer buffer(nullptr);
  buffer.SetBlockNumber(7);
  EXPECT_EQ(CompareBufferBlock(buffer, 6), 1);
  EXPECT_EQ(CompareBufferBlock(buffer, 7), 0);
  EXPECT_EQ(CompareBufferBlock(buffer, 8), -1);
  EXPECT_EQ(CompareIntegers(-5, 3), -1);
  // This pair would give the wrong sign if the comparison subtracted and wrapped.
  EXPECT_EQ(CompareIntegers(INT32_MAX, INT32_MIN), 1);
  EXPECT_EQ(CompareTableEntryName("  People ", "PEOPLE"), 0);
  EXPECT_EQ(CompareTableEntryName("Alpha", "beta"), -1);
  EXPECT_EQ(CompareTableLockSlot(std::nullopt, std::nullopt), 0);
  EXPECT_EQ(CompareTableLockSlot(std::nullopt, 1), -1);
  EXPECT_EQ(CompareTableLockSlot(2, std::nullopt), 1);
  EXPECT_EQ(CompareTableLockSlot(3, 5), -1);
  EXPECT_EQ(CompareTableLockSlot(5, 3), 1);
}

}  // namespace
}  // namespace tarn
