// The column names of the CSV contact exports that the stand-in reads: the
// desktop Outlook's export in its English, German, French, Spanish, Italian,
// Dutch and Portuguese installations, Outlook on the web's export and the
// single (unnumbered) columns of Google Contacts' export, each with the
// contact field it fills.  Address parts carry the address's kind.  Names are
// UTF-8 and are compared without regard to case.
//
// Google's numbered columns ("Phone 1 - Type", "Phone 1 - Value", "Address 2
// - City", ...) are read by the CSV reader from their pattern, not from here.
#pragma once

#include <span>
#include <string>

namespace outlook_app {

enum class CsvField : unsigned char {
  kTitle, kFirst, kMiddle, kLast, kSuffix, kFullName, kCompany, kDepartment, kJobTitle,
  kProfession, kOffice,
  // address parts (with a kind); further street columns add lines
  kStreet, kCity, kState, kPostalCode, kCountry, kPoBox,
  kBusinessPhone, kBusinessPhone2, kBusinessFax, kHomePhone, kHomePhone2, kHomeFax, kMobile,
  kCar, kCompanyMain, kPrimary, kOtherPhone,
  kEmail1, kEmail2, kEmail3, kWebPage, kPersonalWebPage,
};

struct CsvColumn {
  std::string name;
  CsvField field;
  signed char kind;  // AddressKind of an address part, else -1
};

// Every known column, all languages together.
std::span<const CsvColumn> CsvColumns();

}  // namespace outlook_app
