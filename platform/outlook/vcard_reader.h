// Reading contacts from vCard text (versions 2.1, 3.0 and 4.0).
//
// Lines are unfolded (a line starting with a blank continues the previous
// one; a quoted-printable value ending in "=" continues on the next line);
// names and parameters are read without regard to case and a group prefix
// ("item1.TEL") is dropped.  Parameters: TYPE lists (TYPE=work,voice;
// TYPE="home"), bare 2.1 types (TEL;WORK;FAX), PREF / PREF=n, ENCODING
// (QUOTED-PRINTABLE is decoded, BASE64/B values are skipped), CHARSET (see
// DecodeText).  Escapes: 3.0 and 4.0 read \n \N (CR LF), \, \; and \\; 2.1 only
// \;.  Line breaks inside values become CR LF.  Nested cards (2.1 AGENT) are
// skipped; a card that the file ends in before its END:VCARD is read as far
// as it goes.  A card of KIND (or X-ADDRESSBOOKSERVER-KIND, X-KIND) "group" is a
// distribution list.
//
// Field mapping:
//   N        last; first; middle; title (prefix); suffix
//   FN       full name
//   ORG      company; department (further units ignored)
//   TITLE    job title (the item's JobTitle); ROLE profession
//   ADR      pobox; extended; street; city; region; postal code; country -
//            type WORK business, HOME home, anything else other; street is
//            "street CR LF extended"; PREF marks the mailing address; the
//            first address of a kind wins
//   TEL      CELL mobile; CAR car; FAX with HOME home fax, else business fax;
//            MAIN company main; HOME home, a second one home 2; WORK business,
//            a second one business 2; a number with PREF, or with no type but
//            VOICE, is also (or only) the primary number while that is empty;
//            a "tel:" URI prefix is dropped
//   EMAIL    e-mail 1, 2, 3 in the order of the file
//   URL      WORK business home page; HOME personal home page; else web page
#pragma once

#include <string_view>
#include <vector>

#include "platform/outlook/contact_data.h"

namespace outlook_app {

std::vector<ContactData> ReadVCards(std::string_view bytes);

}  // namespace outlook_app
