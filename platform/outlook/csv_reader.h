// Reading contacts from Outlook's comma-separated export.
//
// The file's text is decoded by DecodeFileText (byte-order mark, else UTF-8
// when valid, else Windows-1252).  Fields are separated by commas; a field in
// double quotes may hold commas, line breaks (read as CR LF) and doubled
// quotes.  The first record names the columns (compared ignoring case); blank
// records are skipped and every other record is one contact.  Unknown columns
// are ignored; a first record that names none of the columns below is not an
// Outlook export and raises EContactFileError (kNotAnOutlookExport).
//
// Column mapping:
//   Title, First Name, Middle Name, Last Name, Suffix     name parts
//   Company, Department, Job Title, Profession, Office Location
//   Business|Home|Other Street (with "… Street 2", "… Street 3" as further
//   lines), City, State, Postal Code, Country/Region (the web export's
//   "Country" too), and
//   "Business|Home|Other Address PO Box"                 the three addresses
//   Business Phone, Business Phone 2, Business Fax, Home Phone, Home Phone 2,
//   Home Fax, Mobile Phone, Car Phone, Company Main Phone, Primary Phone
//   E-mail Address, E-mail 2 Address, E-mail 3 Address, Web Page
// "Callback" and the other columns have no property among the 49 and are
// read past.  The export carries no full name and no preferred address, so
// both follow the composition rules of ContactData.
#pragma once

#include <string_view>
#include <vector>

#include "platform/outlook/contact_data.h"
#include "platform/outlook/contact_file_error.h"

namespace outlook_app {

std::vector<ContactData> ReadOutlookCsv(std::string_view bytes);

// The records of CSV text, each a list of fields.
std::vector<std::vector<std::u16string>> SplitCsv(std::u16string_view text);

}  // namespace outlook_app
