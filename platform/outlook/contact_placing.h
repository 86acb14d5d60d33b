// Where a phone number, postal address, e-mail or web address that an export
// gives with its kind lands among a contact's fields, for every reader alike.
//
// Kinds are upper-case type words as vCard TYPE parameters give them (WORK,
// HOME, CELL, FAX, CAR, MAIN, PREF, ...).  LabelTypes turns a label of Apple's
// or Google's exports (X-ABLabel "_$!<HomeFAX>!$_", a vCard group name such as
// "work", Google's CSV type "* Mobile") into such words: "*" (Google's mark of
// the preferred value) gives PREF; a label it does not know gives none.
//
// PlacePhone: CELL (and IPHONE) mobile; CAR car; FAX with HOME home fax, else
// business fax; MAIN company main; HOME home, then home 2; WORK business,
// then business 2.  A number of no such kind (untyped, VOICE, OTHER, PAGER, a
// label of the user's own) or whose fields are taken is the "other" number.
// A number with PREF, or an other number, is also the primary number while
// that is empty.  A "tel:" URI is made readable first (ReadableTelephone).
// PlaceAddress: WORK business, HOME home, anything else other; the first
// address of a kind wins; PREF marks it as the mailing address.  PlaceWebAddress: WORK business home page, HOME personal
// home page, else web page; a taken field keeps its first value.
// PlaceEmail: the first free of the three e-mail addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/outlook/contact_data.h"

namespace outlook_app {

using TypeWords = std::vector<std::string>;

TypeWords LabelTypes(std::u16string_view label);

// "tel:+1-418-656-9254;ext=102" gives "+1-418-656-9254 x102": the URI's
// scheme and parameters go, an extension stays as " x" and its digits, and
// %XX escapes are undone.  Text that is no "tel:" URI is kept as it is.
std::u16string ReadableTelephone(std::u16string_view value);

void PlacePhone(ContactData& contact, const TypeWords& types, std::u16string_view number);
void PlaceAddress(ContactData& contact, const TypeWords& types, const PostalAddress& address);
void PlaceWebAddress(ContactData& contact, const TypeWords& types, std::u16string_view url);
void PlaceEmail(ContactData& contact, std::u16string_view address);

}  // namespace outlook_app
