// Labels, telephone URIs and where typed values land.
#include <gtest/gtest.h>

#include "platform/com/wide_text.h"
#include "platform/outlook/contact_placing.h"

namespace outlook_app {
namespace {

// An empty list is the answer for a label that unwraps well but is not in the table, such as
// HomePage, and for a group name like item1 that says nothing about the kind.
TEST(ContactPlacing, LabelsGiveTypeWords) {
  struct Case {
    std::u16string label;
    TypeWords types;
  } cases[] = {
      {u"_$!<Mobile>!$_", {"CELL"}},       {u"_$!<HomeFAX>!$_", {"HOME", "FAX"}},
      {u"_$!<HomePage>!$_", {}},           {u"_$!<Other>!$_", {"OTHER"}},
      {u"* Mobile", {"PREF", "CELL"}},     {u"Work Fax", {"WORK", "FAX"}},
      {u"work", {"WORK"}},                 {u"item1", {}},
      {u"Main", {"MAIN"}},                 {u"Mum's line", {}},
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(LabelTypes(c.label), c.types) << com::WideToUtf8(c.label);
}

// Parameters other than ext vanish, the scheme matches in either case, and text without the scheme
// keeps even its ";ext=5".
TEST(ContactPlacing, TelephoneUrisBecomeReadableNumbers) {
  struct Case {
    std::u16string value, number;
  } cases[] = {
      {u"tel:+1-418-656-9254;ext=102", u"+1-418-656-9254 x102"},
      {u"TEL:+1-555-0100", u"+1-555-0100"},
      {u"tel:0123;phone-context=example.com", u"0123"},
      {u"tel:+44%2020%207555%200100", u"+44 20 7555 0100"},
      {u"+1 555 0100;ext=5", u"+1 555 0100;ext=5"},  // no URI: kept as written
  };
  for (const auto& c : cases) EXPECT_EQ(ReadableTelephone(c.value), c.number) << com::WideToUtf8(c.value);
}

TEST(ContactPlacing, NumbersOfTakenOrUnknownKindsAreOtherAndPrimary) {
  ContactData c;
  PlacePhone(c, {"CELL"}, u"1");
  PlacePhone(c, {"CELL"}, u"2");  // the mobile is taken
  PlacePhone(c, {"PAGER"}, u"3");
  // The home field is free and takes the number, but the primary field already holds "2" from the
  // second mobile, so PREF changes nothing there.
  PlacePhone(c, {"HOME", "PREF"}, u"4");
  EXPECT_EQ(c.mobile_phone, u"1");
  EXPECT_EQ(c.other_phone, u"2");
  EXPECT_EQ(c.primary_phone, u"2");
  EXPECT_EQ(c.home_phone, u"4");
  ContactValues v = ComposeContact(c);
  // No business number was placed, so the composed value falls back to "2", here both the other
  // and the primary number. The next case shows that a primary number which is the home number
  // does not serve.
  EXPECT_EQ(v[kBusinessTelephoneNumber], u"2");
  // A preferred home number is not also the business number.
  ContactData home;
  PlacePhone(home, {"HOME", "PREF"}, u"5");
  EXPECT_EQ(ComposeContact(home)[kBusinessTelephoneNumber], u"");
  EXPECT_EQ(ComposeContact(home)[kPrimaryTelephoneNumber], u"5");
}

}  // namespace
}  // namespace outlook_app
