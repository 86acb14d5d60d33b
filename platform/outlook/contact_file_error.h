// The error of a contact file that the stand-in cannot read as contacts: its
// message says what is wrong with the file (the caller adds the file's name).
#pragma once

#include "platform/rtl/exception.h"

namespace outlook_app {

class EContactFileError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// A CSV file whose first line names none of the columns that give a contact
// its name.
inline constexpr const char* kNotAnOutlookExport =
    "not a contact export that Outlook can read: its first line names none of the columns "
    "expected, \"First Name\", \"Last Name\" or \"Company\" of Outlook's CSV export (or the "
    "same in a German, French, Spanish, Italian, Dutch or Portuguese Outlook: \"Vorname\", "
    "\"Nachname\", \"Firma\", \"Nom\", \"Nombre\", \"Cognome\", \"Achternaam\", "
    "\"Sobrenome\", ...), or \"First Name\", \"Last Name\" or \"Organization Name\" of a "
    "Google Contacts export";

// A file in which no contact could be read (empty, or not contacts at all).
inline constexpr const char* kNoReadableContact = "holds no contact that can be read";

}  // namespace outlook_app
