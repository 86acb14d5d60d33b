// Reading contacts from vCard text (versions 2.1, 3.0 and 4.0).
//
// A file that starts with a UTF-16 byte-order mark is read as UTF-16 (its
// CHARSET parameters then do not apply); a UTF-8 mark is skipped.  Lines are
// unfolded (a line starting with a blank continues the previous one; a
// quoted-printable value ending in "=" continues on the next line); names and
// parameters are read without regard to case.  Parameters: TYPE lists
// (TYPE=work,voice; TYPE="home"), bare 2.1 types (TEL;WORK;FAX), PREF /
// PREF=n, ENCODING (QUOTED-PRINTABLE is decoded, BASE64/B values are
// skipped), CHARSET (see DecodeText).  A group prefix ("item1.TEL",
// "work.ADR") adds to the types what the group's name and its X-ABLabel say
// (LabelTypes: "work.ADR" is a work address, "item1.TEL" labelled
// "_$!<Mobile>!$_" a mobile number).  Escapes: 3.0 and 4.0 read \n \N
// (CR LF), \, \; and \\; 2.1 only \;.  Line breaks inside values become
// CR LF.  Nested cards (2.1 AGENT) are skipped; a card that the file ends in
// before its END:VCARD is read as far as it goes.  A card of KIND (or
// X-ADDRESSBOOKSERVER-KIND, X-KIND) "group" is a distribution list.
//
// Field mapping (contact_placing.h says where typed values land):
//   N        last; first; middle; title (prefix); suffix
//   FN       full name
//   ORG      company; department (further units ignored)
//   TITLE    job title (the item's JobTitle); ROLE profession
//   ADR      pobox; extended; street; city; region; postal code; country;
//            street is "street CR LF extended" (PlaceAddress)
//   TEL      PlacePhone; a "tel:" URI is read as a number with its extension
//   EMAIL    e-mail 1, 2, 3 in the order of the file
//   URL      PlaceWebAddress
#pragma once

#include <string_view>
#include <vector>

#include "platform/outlook/contact_data.h"

namespace outlook_app {

std::vector<ContactData> ReadVCards(std::string_view bytes);

}  // namespace outlook_app
