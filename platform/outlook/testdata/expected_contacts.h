// The property values, in Windows-1252, of the three contacts of contacts.vcf
// and contacts.csv (the same people in both files, in file order; the vCard
// file also holds a distribution list as its second entry).
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/outlook/contact_properties.h"

namespace outlook_app::testing {

using ExpectedValues = std::array<std::string, kContactPropertyCount>;

// Builds a full set of values from the properties that are filled. The strings start empty, so a
// property left out of the list is expected to be empty, not ignored. The enumerator is the array
// index, and if a property were listed twice the later text would stay.
inline ExpectedValues Expect(std::initializer_list<std::pair<ContactProperty, const char*>> set) {
  ExpectedValues v;
  for (const auto& [p, text] : set) v[p] = text;
  return v;
}

// The result is indexed by contact, not by folder position, so a test on the vCard file has to
// step over its distribution list. The texts are single-byte strings, to be compared with ToAnsi
// results and not with UTF-8.
inline std::vector<ExpectedValues> FixtureContacts() {
  const char* jose_full = "Dr. Jos\xE9 Luis M\xFCller";
  // The literal is closed after \xD1 because a hex escape takes in every hex digit that follows:
  // the a of "and" would otherwise become part of the number. \xFA needs no break, as a space
  // comes next. The same split follows \xF1 in the country name.
  const char* cafe = "Caf\xE9 \xD1" "and\xFA S.A.";
  // An address is its street lines, a line with the city, state and postal code, and the country,
  // joined with CR LF. There is no state here, so the comma is followed directly by the postal
  // code: "Madrid, 28013".
  const char* madrid = "Calle Mayor 5\r\nEdificio B\r\nMadrid, 28013\r\nEspa\xF1" "a";
  // The question marks are the expected text itself and are compared literally: they stand where a
  // character has no place in Windows-1252. Where such a name comes just before a closing bracket,
  // the literal is split, because two question marks and a bracket form a trigraph for ] in
  // compilers that still replace them.
  const char* irina_full = "????? ????????? ???????";
  // \x8C is one byte in Windows-1252, the capital OE ligature. In ISO 8859-1 the same byte is a
  // control character, so the two code pages cannot be exchanged here.
  const char* oeuvre = "\x8C" "uvre, Fils & Co";
  // The full name begins with the title, but the form with the last name first leaves it out:
  // "O'Brien, Zo\xEB". With no middle name, no extra space appears in either.
  const char* zoe_full = "Ms. Zo\xEB O'Brien";
  // With a state, the middle line reads city, comma, state, postal code.
  const char* springfield = "1 Main St\r\nSpringfield, IL 62701\r\nUSA";
  // Several values repeat or combine others, so a change to one has to be carried through. The
  // mailing address equals the business address for the first and third contacts and the home
  // address for the second, which has no business address. The two combined names put the second
  // part in brackets, as in "Brightwater Ltd. (Ms. Zo\xEB O'Brien)" and its reverse. The web page
  // appears again as the personal home page, and the second contact's primary number also as its
  // business number.
  return {
      Expect({{kTitle, "Dr."},
              {kFirstName, "Jos\xE9"},
              {kMiddleName, "Luis"},
              {kLastName, "M\xFCller"},
              {kFullName, jose_full},
              {kLastNameAndFirstName, "M\xFCller, Jos\xE9 Luis"},
              {kCompanyName, cafe},
              {kDepartment, "Ventas"},
              {kCompanyAndFullName, "Caf\xE9 \xD1" "and\xFA S.A. (Dr. Jos\xE9 Luis M\xFCller)"},
              {kFullNameAndCompany, "Dr. Jos\xE9 Luis M\xFCller (Caf\xE9 \xD1" "and\xFA S.A.)"},
              {kProfession, "Ingeniero"},
              {kBusinessAddress, madrid},
              {kBusinessAddressStreet, "Calle Mayor 5\r\nEdificio B"},
              {kBusinessAddressCity, "Madrid"},
              {kBusinessAddressPostalCode, "28013"},
              {kBusinessAddressCountry, "Espa\xF1" "a"},
              {kMailingAddress, madrid},
              {kMailingAddressStreet, "Calle Mayor 5\r\nEdificio B"},
              {kMailingAddressCity, "Madrid"},
              {kMailingAddressPostalCode, "28013"},
              {kMailingAddressCountry, "Espa\xF1" "a"},
              {kHomeAddress, "Rue de l'\xC9glise 3\r\nGen\xE8ve, GE 1204\r\nSuisse"},
              {kHomeAddressStreet, "Rue de l'\xC9glise 3"},
              {kHomeAddressCity, "Gen\xE8ve"},
              {kHomeAddressState, "GE"},
              {kHomeAddressPostalCode, "1204"},
              {kHomeAddressCountry, "Suisse"},
              {kBusinessTelephoneNumber, "+34 91 555 0101"},
              {kBusiness2TelephoneNumber, "+34 91 555 0102"},
              {kBusinessFaxNumber, "+34 91 555 0109"},
              {kHomeTelephoneNumber, "+41 22 555 0199"},
              {kMobileTelephoneNumber, "+34 600 555 010"},
              {kEmail1Address, "jose.muller@cafe-nandu.example"},
              {kEmail2Address, "jlm@example.org"},
              {kEmail3Address, "jose@example.net"},
              {kWebPage, "http://www.cafe-nandu.example/"},
              {kPersonalHomePage, "http://www.cafe-nandu.example/"}}),
      Expect({{kFirstName, "?????"},
              {kMiddleName, "?????????"},
              {kLastName, "???????"},
              {kFullName, irina_full},
              {kLastNameAndFirstName, "???????, ????? ?????????"},
              {kCompanyName, oeuvre},
              {kDepartment, "????? \x80"},
              {kCompanyAndFullName, "\x8C" "uvre, Fils & Co (????? ????????? ???????" ")"},
              {kFullNameAndCompany, "????? ????????? ??????? (\x8C" "uvre, Fils & Co)"},
              {kProfession, "Translator"},
              {kHomeAddress, "Nevsky pr. 1\r\nkv. 5\r\nPO Box 12\r\nSankt-Peterburg, 191186\r\nRussia"},
              {kHomeAddressStreet, "Nevsky pr. 1\r\nkv. 5"},
              {kHomeAddressPostOfficeBox, "PO Box 12"},
              {kHomeAddressCity, "Sankt-Peterburg"},
              {kHomeAddressPostalCode, "191186"},
              {kHomeAddressCountry, "Russia"},
              {kMailingAddress, "Nevsky pr. 1\r\nkv. 5\r\nPO Box 12\r\nSankt-Peterburg, 191186\r\nRussia"},
              {kMailingAddressStreet, "Nevsky pr. 1\r\nkv. 5"},
              {kMailingAddressPostOfficeBox, "PO Box 12"},
              {kMailingAddressCity, "Sankt-Peterburg"},
              {kMailingAddressPostalCode, "191186"},
              {kMailingAddressCountry, "Russia"},
              {kCarTelephoneNumber, "+7 921 555 0001"},
              {kHomeTelephoneNumber, "+7 812 555 0002"},
              {kHome2TelephoneNumber, "+7 812 555 0003"},
              {kPrimaryTelephoneNumber, "+7 812 555 0000"},
              {kBusinessTelephoneNumber, "+7 812 555 0000"},
              {kEmail1Address, "irina@example.ru"},
              {kWebPage, "https://example.ru/irina"},
              {kPersonalHomePage, "https://example.ru/irina"}}),
      Expect({{kTitle, "Ms."},
              {kFirstName, "Zo\xEB"},
              {kLastName, "O'Brien"},
              {kFullName, zoe_full},
              {kLastNameAndFirstName, "O'Brien, Zo\xEB"},
              {kCompanyName, "Brightwater Ltd."},
              {kCompanyAndFullName, "Brightwater Ltd. (Ms. Zo\xEB O'Brien)"},
              {kFullNameAndCompany, "Ms. Zo\xEB O'Brien (Brightwater Ltd.)"},
              {kProfession, "Architect"},
              {kBusinessAddress, springfield},
              {kBusinessAddressStreet, "1 Main St"},
              {kBusinessAddressCity, "Springfield"},
              {kBusinessAddressState, "IL"},
              {kBusinessAddressPostalCode, "62701"},
              {kBusinessAddressCountry, "USA"},
              {kMailingAddress, springfield},
              {kMailingAddressStreet, "1 Main St"},
              {kMailingAddressCity, "Springfield"},
              {kMailingAddressState, "IL"},
              {kMailingAddressPostalCode, "62701"},
              {kMailingAddressCountry, "USA"},
              {kBusinessTelephoneNumber, "+1-555-0100"},
              {kCompanyMainTelephoneNumber, "+1-555-0000"},
              {kHomeFaxNumber, "+1-555-0199"},
              {kEmail1Address, "zoe@brightwater.example"},
              {kWebPage, "https://brightwater.example"},
              {kPersonalHomePage, "https://brightwater.example"}}),
  };
}

}  // namespace outlook_app::testing
