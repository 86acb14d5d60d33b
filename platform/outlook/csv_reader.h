// Reading contacts from the comma-separated exports of Outlook (desktop, in
// English, German, French, Spanish, Italian, Dutch or Portuguese, and on the
// web) and of Google Contacts.
//
// The file's text is decoded by DecodeFileText (byte-order mark, else UTF-8
// when valid, else Windows-1252).  Fields are separated by commas (by
// semicolons when the first line holds more of those); a field in double
// quotes may hold separators, line breaks (read as CR LF) and doubled quotes.
// The first record names the columns (compared ignoring case and surrounding
// blanks); blank records are skipped and every other record is one contact.
// A first record that names no column giving a contact its name (first,
// middle, last or full name, or company, in any of the exports) is not a
// contact export and raises EContactFileError (kNotAnOutlookExport).
//
// Column mapping: csv_columns.cpp lists the named columns of every export and
// language and the field each fills ("Business Street 2", "... 3" add lines to
// the street; "Other Phone" and "Pager" are the number of no other kind).
// Google's numbered columns are read by their pattern "<Kind> <n> - <Part>":
// "E-mail n - Value", "Phone n - Type"/"Value", "Website n - Type"/"Value"
// (several values in one cell joined by " ::: "), "Address n - Type",
// "Street", "Extended Address", "PO Box", "City", "Region", "Postal Code",
// "Country" (or "Formatted" alone), and "Organization n - Name", "Title",
// "Department"; their types are labels (LabelTypes) and they land as
// contact_placing.h says.  Other columns are read past.  The exports carry no
// preferred address, so the mailing address follows the composition rules of
// ContactData.
#pragma once

#include <string_view>
#include <vector>

#include "platform/outlook/contact_data.h"
#include "platform/outlook/contact_file_error.h"

namespace outlook_app {

std::vector<ContactData> ReadOutlookCsv(std::string_view bytes);

// The records of CSV text, each a list of fields.
std::vector<std::vector<std::u16string>> SplitCsv(std::u16string_view text,
                                                  char16_t separator = u',');

}  // namespace outlook_app
