/*
 * Turns one contact record into the fixed array of text properties. ComposeContact settles the
 * full name first, because the paired name and company values build on it, then fills addresses,
 * phones, mail and web entries. The small helpers drop empty parts, so missing data leaves no
 * stray separators or brackets.
 */
#include "platform/outlook/contact_data.h"

namespace outlook_app {

bool PostalAddress::Empty() const {
  return po_box.empty() && street.empty() && city.empty() && state.empty() &&
         postal_code.empty() && country.empty();
}

std::u16string JoinNonEmpty(std::u16string_view separator,
                            std::initializer_list<std::u16string_view> parts) {
  std::u16string out;
  for (auto part : parts) {
    if (part.empty()) continue;
    // Testing the output rather than the position keeps a separator from leading the text when the
    // first parts are empty.
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::u16string FormatAddress(const PostalAddress& a) {
  // State and postal code are joined first so that they count as one part after the city: Bonn
  // with no state and code 53111 gives "Bonn, 53111".
  std::u16string region = JoinNonEmpty(u" ", {a.state, a.postal_code});
  std::u16string town = JoinNonEmpty(u", ", {a.city, region});
  return JoinNonEmpty(u"\r\n", {a.street, a.po_box, town, a.country});
}

namespace {

std::u16string Paired(const std::u16string& outer, const std::u16string& inner) {
  // Equal texts collapse to one, which also covers both being empty.
  if (outer.empty() || outer == inner) return inner;
  if (inner.empty()) return outer;
  return outer + u" (" + inner + u")";
}

// The slot numbers are plain ints in an order unlike the fields of PostalAddress, so a swapped
// pair of arguments would still compile.
void PutAddress(ContactValues& v, const PostalAddress& a, int whole, int city, int country,
                int postal, int po_box, int state, int street) {
  v[whole] = FormatAddress(a);
  v[city] = a.city;
  v[country] = a.country;
  v[postal] = a.postal_code;
  v[po_box] = a.po_box;
  v[state] = a.state;
  v[street] = a.street;
}

std::u16string FirstNonEmpty(std::initializer_list<const std::u16string*> values) {
  for (const std::u16string* value : values)
    if (!value->empty()) return *value;
  return {};
}

// The business number, else the company's main number, else one of no known
// kind, else the primary number unless it is one of the contact's numbers
// of a kind (a home number marked preferred stays the home number).
std::u16string BusinessNumber(const ContactData& d) {
  std::u16string number = FirstNonEmpty({&d.business_phone, &d.company_main_phone, &d.other_phone});
  if (!number.empty()) return number;
  // The numbers tried above are all empty by now and need no comparison. The match is on exact
  // text, so the same number written differently counts as another one and is returned.
  for (const std::u16string* n : {&d.business_phone2, &d.business_fax, &d.home_phone, &d.home_phone2,
                                  &d.home_fax, &d.mobile_phone, &d.car_phone})
    if (*n == d.primary_phone) return {};
  return d.primary_phone;
}

}  // namespace

ContactValues ComposeContact(const ContactData& d) {
  // Every slot starts as an empty string, so a property that is not assigned below reads as empty.
  ContactValues v;
  std::u16string full = d.full_name;
  if (full.empty()) full = JoinNonEmpty(u" ", {d.title, d.first, d.middle, d.last, d.suffix});
  // From here a nameless card carries the company as its name, so both paired values come out as
  // the company alone, not "Acme (Acme)".
  if (full.empty()) full = d.company;
  v[kFullName] = full;
  v[kTitle] = d.title;
  v[kFirstName] = d.first;
  v[kMiddleName] = d.middle;
  v[kLastName] = d.last;
  v[kLastNameAndFirstName] = JoinNonEmpty(u", ", {d.last, JoinNonEmpty(u" ", {d.first, d.middle})});
  v[kCompanyName] = d.company;
  v[kDepartment] = d.department;
  v[kCompanyAndFullName] = Paired(d.company, full);
  v[kFullNameAndCompany] = Paired(full, d.company);
  v[kProfession] = d.profession;
  v[kJobTitle] = d.job_title;
  v[kOfficeLocation] = d.office_location;

  const auto& business = d.addresses[kBusinessAddressKind];
  const auto& home = d.addresses[kHomeAddressKind];
  PutAddress(v, business, kBusinessAddress, kBusinessAddressCity, kBusinessAddressCountry,
             kBusinessAddressPostalCode, kBusinessAddressPostOfficeBox, kBusinessAddressState,
             kBusinessAddressStreet);
  PutAddress(v, home, kHomeAddress, kHomeAddressCity, kHomeAddressCountry, kHomeAddressPostalCode,
             kHomeAddressPostOfficeBox, kHomeAddressState, kHomeAddressStreet);
  // A marked address is taken even when it is empty; the search runs only for a negative value and
  // stops at the first kind with any field filled. The value is used as an index, so it must stay
  // below 3.
  int mailing = d.preferred_address;
  for (int kind = 0; mailing < 0 && kind < 3; ++kind)
    if (!d.addresses[kind].Empty()) mailing = kind;
  // With no address at all the value is still -1 and the mailing slots stay empty. This is also
  // the only way an address of the other kind reaches the result.
  if (mailing >= 0)
    PutAddress(v, d.addresses[mailing], kMailingAddress, kMailingAddressCity,
               kMailingAddressCountry, kMailingAddressPostalCode, kMailingAddressPostOfficeBox,
               kMailingAddressState, kMailingAddressStreet);

  v[kBusinessTelephoneNumber] = BusinessNumber(d);
  v[kBusiness2TelephoneNumber] = d.business_phone2;
  v[kBusinessFaxNumber] = d.business_fax;
  v[kHomeTelephoneNumber] = d.home_phone;
  v[kHome2TelephoneNumber] = d.home_phone2;
  v[kHomeFaxNumber] = d.home_fax;
  v[kMobileTelephoneNumber] = d.mobile_phone;
  v[kCarTelephoneNumber] = d.car_phone;
  v[kCompanyMainTelephoneNumber] = d.company_main_phone;
  v[kPrimaryTelephoneNumber] = d.primary_phone;
  v[kEmail1Address] = d.emails[0];
  v[kEmail2Address] = d.emails[1];
  v[kEmail3Address] = d.emails[2];
  v[kWebPage] = d.web_page;
  v[kBusinessHomePage] = d.business_home_page;
  v[kPersonalHomePage] =
      FirstNonEmpty({&d.personal_home_page, &d.web_page, &d.business_home_page});
  return v;
}

}  // namespace outlook_app
