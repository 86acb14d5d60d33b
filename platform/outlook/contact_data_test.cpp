/*
 * Checks the texts that ComposeContact and FormatAddress derive from a contact's raw fields: names
 * with and without company, address blocks, and which address becomes the mailing address. Rows of
 * a table give the input and the exact text wanted. Most rows leave some fields empty, since a
 * missing part must take its space, comma, bracket or line break with it.
 */
#include "platform/outlook/contact_data.h"

#include <gtest/gtest.h>

namespace outlook_app {
namespace {

TEST(ComposeContact, NameForms) {
  struct Case {
    std::u16string full, title, first, middle, last, suffix, company;
    // A given full name wins over the parts: "Annie Cole" stays although the first name is Ann,
    // while the last-first form is still built from the parts as "Cole, Ann". An empty full name
    // is put together from title, first, middle, last and suffix.
    std::u16string expect_full, expect_last_first, expect_company_full, expect_full_company;
  } cases[] = {
      {u"", u"Dr.", u"Ann", u"B.", u"Cole", u"Jr.", u"Acme", u"Dr. Ann B. Cole Jr.",
       u"Cole, Ann B.", u"Acme (Dr. Ann B. Cole Jr.)", u"Dr. Ann B. Cole Jr. (Acme)"},
      {u"Annie Cole", u"", u"Ann", u"", u"Cole", u"", u"", u"Annie Cole", u"Cole, Ann",
       u"Annie Cole", u"Annie Cole"},
      {u"", u"", u"", u"", u"Cole", u"", u"Acme", u"Cole", u"Cole", u"Acme (Cole)", u"Cole (Acme)"},
      {u"", u"", u"Ann", u"", u"", u"", u"", u"Ann", u"Ann", u"Ann", u"Ann"},
      // A company's own card is filed under the company.
      {u"", u"", u"", u"", u"", u"", u"Acme", u"Acme", u"", u"Acme", u"Acme"},
  };
  for (const auto& c : cases) {
    ContactData d;
    d.full_name = c.full;
    d.title = c.title;
    d.first = c.first;
    d.middle = c.middle;
    d.last = c.last;
    d.suffix = c.suffix;
    d.company = c.company;
    ContactValues v = ComposeContact(d);
    EXPECT_EQ(v[kFullName], c.expect_full);
    EXPECT_EQ(v[kLastNameAndFirstName], c.expect_last_first);
    EXPECT_EQ(v[kCompanyAndFullName], c.expect_company_full);
    EXPECT_EQ(v[kFullNameAndCompany], c.expect_full_company);
  }
}

TEST(ComposeContact, AddressForms) {
  struct Case {
    // The initialisers run PO box, street, city, state, postal code, country, but the text puts
    // the street before the box. The comma needs a city and something after it: "Oslo, 0150", yet
    // plain "IL 62701".
    PostalAddress a;
    std::u16string text;
  } cases[] = {
      {{u"", u"1 Main St", u"Springfield", u"IL", u"62701", u"USA"},
       u"1 Main St\r\nSpringfield, IL 62701\r\nUSA"},
      {{u"PO Box 9", u"1 Main St", u"Springfield", u"", u"", u""}, u"1 Main St\r\nPO Box 9\r\nSpringfield"},
      {{u"", u"", u"", u"IL", u"62701", u""}, u"IL 62701"},
      {{u"", u"", u"Oslo", u"", u"0150", u"Norway"}, u"Oslo, 0150\r\nNorway"},
      {{}, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatAddress(c.a), c.text);
}

TEST(ComposeContact, MailingAddressChoice) {
  PostalAddress business{u"", u"B St", u"", u"", u"", u""};
  PostalAddress home{u"", u"H St", u"", u"", u"", u""};
  PostalAddress other{u"", u"O St", u"", u"", u"", u""};
  struct Case {
    bool has_business, has_home, has_other;
    // With -1 there is no preference and the first filled address counts, in the order business,
    // home, other.
    int preferred;
    std::u16string street;
  } cases[] = {
      {true, true, true, -1, u"B St"},
      {false, true, true, -1, u"H St"},
      {false, false, true, -1, u"O St"},
      {true, true, true, kHomeAddressKind, u"H St"},
      {true, false, true, kOtherAddressKind, u"O St"},
      {false, false, false, -1, u""},
  };
  for (const auto& c : cases) {
    ContactData d;
    if (c.has_business) d.addresses[kBusinessAddressKind] = business;
    if (c.has_home) d.addresses[kHomeAddressKind] = home;
    if (c.has_other) d.addresses[kOtherAddressKind] = other;
    d.preferred_address = c.preferred;
    ContactValues v = ComposeContact(d);
    EXPECT_EQ(v[kMailingAddressStreet], c.street);
    // Only the street is filled, so the whole formatted address equals it and one expected text
    // serves both checks.
    EXPECT_EQ(v[kMailingAddress], c.street);
  }
}

}  // namespace
}  // namespace outlook_app
