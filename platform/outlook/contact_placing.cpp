/*
 * Sorts phone numbers, addresses, web pages and e-mails into the fixed fields of a ContactData.
 * LabelTypes reduces a label to type words, and the Place functions test those words in a fixed
 * order to pick a field. They write only to empty fields, so the order of the calls decides which
 * value is kept. A phone number without a free field of its kind is tried as the other and the
 * primary number; surplus values of the remaining sorts are dropped.
 */
#include "platform/outlook/contact_placing.h"

#include <algorithm>

namespace outlook_app {

namespace {

struct LabelKind {
  const char* label;  // upper case, letters and digits only
  // A label with one type leaves the second entry null, which LabelTypes skips.
  const char* types[2];
};

// Labels of Apple's and Google's exports and the type words they stand for.
constexpr LabelKind kLabels[] = {
    {"MOBILE", {"CELL"}},        {"CELL", {"CELL"}},           {"IPHONE", {"CELL"}},
    {"WORKMOBILE", {"CELL"}},    {"WORK", {"WORK"}},           {"BUSINESS", {"WORK"}},
    {"OFFICE", {"WORK"}},        {"HOME", {"HOME"}},           {"PERSONAL", {"HOME"}},
    {"MAIN", {"MAIN"}},          {"COMPANYMAIN", {"MAIN"}},    {"WORKFAX", {"WORK", "FAX"}},
    {"BUSINESSFAX", {"WORK", "FAX"}}, {"HOMEFAX", {"HOME", "FAX"}}, {"FAX", {"FAX"}},
    {"OTHERFAX", {"FAX"}},       {"CAR", {"CAR"}},             {"PAGER", {"PAGER"}},
    {"WORKPAGER", {"PAGER"}},    {"OTHER", {"OTHER"}},
};

bool Has(const TypeWords& types, std::string_view word) {
  return std::find(types.begin(), types.end(), word) != types.end();
}

// The first value stays and later ones are ignored; an empty value leaves the slot free for the
// next call.
void SetFirst(std::u16string& slot, std::u16string_view value) {
  if (slot.empty()) slot = value;
}

// Gives -1 for a character that is no hex digit, so Unescaped can test both digits before it uses
// them.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// A "%" without two hex digits after it is copied as it stands. The bound i + 2 < size keeps both
// look-ahead reads inside the text.
std::u16string Unescaped(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      // For "%20" this is 2 * 16 + 0 = 32, a space.
      out += static_cast<char16_t>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Only the text is lowered, so the prefix must be passed in lower case. The length test comes
// first because the loop indexes the text by the prefix's length.
bool StartsWithNoCase(std::u16string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(prefix[i])) return false;
  }
  return true;
}

}  // namespace

// "* Work Fax" gives PREF, then WORK and FAX by way of the key WORKFAX. An unknown label with a
// star still gives PREF alone.
TypeWords LabelTypes(std::u16string_view label) {
  TypeWords types;
  std::size_t start = label.find_first_not_of(u' ');
  // An empty or all-blank label ends here, which also makes front() below valid.
  if (start == std::u16string_view::npos) return types;
  label = label.substr(start);
  if (label.front() == u'*') {
    types.push_back("PREF");
    label.remove_prefix(1);
  }
  // Apple wraps its own labels as "_$!<HomeFAX>!$_".
  if (auto open = label.find(u"_$!<"); open != std::u16string_view::npos) {
    label = label.substr(open + 4);
    // Without the closing mark, find gives npos and the rest of the label is kept whole.
    label = label.substr(0, label.find(u">!$_"));
  }
  // Dropping blanks and punctuation and raising the case lets "Work Fax" and "HomeFAX" meet the
  // table's spelling; "Mum's line" becomes MUMSLINE and matches nothing.
  std::string key;
  for (char16_t c : label) {
    if (c >= u'a' && c <= u'z') key += static_cast<char>(c - u'a' + 'A');
    else if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) key += static_cast<char>(c);
  }
  for (const LabelKind& k : kLabels) {
    if (key != k.label) continue;
    for (const char* type : k.types)
      if (type) types.emplace_back(type);
    break;
  }
  return types;
}

std::u16string ReadableTelephone(std::u16string_view value) {
  if (!StartsWithNoCase(value, "tel:")) return std::u16string(value);
  std::u16string_view rest = value.substr(4);
  std::size_t semicolon = rest.find(u';');
  // The split at ";" comes before the escapes are undone, so an escaped semicolon does not end the
  // number. With no parameter, npos takes all of the rest.
  std::u16string number = Unescaped(rest.substr(0, semicolon));
  // Each round cuts off one parameter, and npos marks the last one. Parameters other than a
  // non-empty ext are passed over.
  while (semicolon != std::u16string_view::npos) {
    rest = rest.substr(semicolon + 1);
    semicolon = rest.find(u';');
    std::u16string_view parameter = rest.substr(0, semicolon);
    if (StartsWithNoCase(parameter, "ext=") && parameter.size() > 4)
      number += u" x" + Unescaped(parameter.substr(4));
  }
  return number;
}

// The order of the tests matters: a WORK and CELL number is a mobile, and a HOME and FAX number
// must reach the fax test before the home test.
void PlacePhone(ContactData& c, const TypeWords& types, std::u16string_view value) {
  std::u16string number = ReadableTelephone(value);
  if (number.empty()) return;
  std::u16string* slot = nullptr;
  auto free = [](std::u16string& s) { return s.empty() ? &s : nullptr; };
  if (Has(types, "CELL") || Has(types, "IPHONE")) slot = free(c.mobile_phone);
  else if (Has(types, "CAR")) slot = free(c.car_phone);
  else if (Has(types, "FAX")) slot = free(Has(types, "HOME") ? c.home_fax : c.business_fax);
  else if (Has(types, "MAIN")) slot = free(c.company_main_phone);
  else if (Has(types, "HOME")) slot = c.home_phone.empty() ? &c.home_phone : free(c.home_phone2);
  else if (Has(types, "WORK"))
    slot = c.business_phone.empty() ? &c.business_phone : free(c.business_phone2);
  // A null slot means either that no kind matched or that the fields of the kind are taken; both
  // cases go to the other number.
  if (slot) *slot = number;
  else SetFirst(c.other_phone, number);
  // The other number may already be taken as well; the number is still offered to the primary
  // field, and is lost if that is filled too.
  if (Has(types, "PREF") || !slot) SetFirst(c.primary_phone, number);
}

void PlaceAddress(ContactData& c, const TypeWords& types, const PostalAddress& address) {
  // An empty address must not pass, or its PREF could make an unfilled kind the mailing address.
  if (address.Empty()) return;
  int kind = Has(types, "WORK") ? kBusinessAddressKind
             : Has(types, "HOME") ? kHomeAddressKind
                                  : kOtherAddressKind;
  if (!c.addresses[kind].Empty()) return;
  c.addresses[kind] = address;
  // Reached only when the address was stored, so a preferred address that was dropped cannot mark
  // another one of its kind. The first preference stays.
  if (Has(types, "PREF") && c.preferred_address < 0) c.preferred_address = kind;
}

void PlaceWebAddress(ContactData& c, const TypeWords& types, std::u16string_view url) {
  if (url.empty()) return;
  if (Has(types, "WORK")) SetFirst(c.business_home_page, url);
  else if (Has(types, "HOME")) SetFirst(c.personal_home_page, url);
  else SetFirst(c.web_page, url);
}

// A fourth address is dropped. Repeats are not looked for, so the same address given twice takes
// two slots.
void PlaceEmail(ContactData& c, std::u16string_view address) {
  if (address.empty()) return;
  for (auto& slot : c.emails) {
    if (slot.empty()) {
      slot = address;
      return;
    }
  }
}

}  // namespace outlook_app
