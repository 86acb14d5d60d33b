// One entry of the stand-in's contacts folder as read from an export file, and
// the rules by which its 49 text properties are made from it.
//
// Plain properties are the read values.  The composite ones follow these rules
// (parts that are empty are left out together with their separators; lines are
// joined with CR LF):
//   FullName              the file's full name (vCard FN); without one
//                         "Title First Middle Last Suffix"; without a
//                         name at all the company, as Outlook files a
//                         company's card
//   LastNameAndFirstName  "Last, First Middle"; only one side: that side
//   CompanyAndFullName    "Company (FullName)"; only one of them, or the
//                         full name being the company: that one
//   FullNameAndCompany    "FullName (Company)"; the same
//   BusinessTelephone…    the business number; without one the company's
//                         main number, else the number of no known kind,
//                         else the primary number unless that is one of
//                         the contact's numbers of a kind
//   PersonalHomePage      the personal home page; without one the web page,
//                         else the business home page
//   …Address (full)       street line(s); post office box; "City, State
//                         PostalCode"; country
//   MailingAddress…       the address marked preferred (vCard PREF), else the
//                         first non-empty of business, home, other
// Text is UTF-16 as it came from the file; a distribution list has only a name.
#pragma once

#include <array>
#include <string>

#include "platform/outlook/contact_properties.h"

namespace outlook_app {

struct PostalAddress {
  std::u16string po_box, street, city, state, postal_code, country;
  bool Empty() const;
};

enum AddressKind : int { kBusinessAddressKind, kHomeAddressKind, kOtherAddressKind };

struct ContactData {
  bool distribution_list = false;
  std::u16string full_name;  // as given by the file; may be empty
  std::u16string title, first, middle, last, suffix;
  std::u16string company, department, job_title, profession, office_location;
  std::array<PostalAddress, 3> addresses;  // by AddressKind
  int preferred_address = -1;              // AddressKind marked preferred, or -1
  std::u16string business_phone, business_phone2, business_fax, home_phone, home_phone2,
      home_fax, mobile_phone, car_phone, company_main_phone, primary_phone;
  std::u16string other_phone;  // the first number of no kind above (pager, other, untyped)
  std::array<std::u16string, 3> emails;
  std::u16string web_page, business_home_page, personal_home_page;
};

using ContactValues = std::array<std::u16string, kContactValueCount>;

// The 49 property values of a contact by the rules above, then its job title.
ContactValues ComposeContact(const ContactData& data);

// Joins the non-empty parts with the separator.
std::u16string JoinNonEmpty(std::u16string_view separator,
                            std::initializer_list<std::u16string_view> parts);

std::u16string FormatAddress(const PostalAddress& address);

}  // namespace outlook_app
