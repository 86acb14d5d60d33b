// The 49 text properties of a contact item that the client reads, in one list.
//
// OUTLOOK_CONTACT_PROPERTIES(X) expands X(Name) once per property, in
// alphabetical order; ContactProperty numbers them in that order and
// ContactPropertyName gives each its name.  The contact item also offers the
// job title as JobTitle; it is numbered after the 49 (kJobTitle), outside the
// list, so code that walks the 49 is unchanged.
#pragma once

#include <cstddef>

#define OUTLOOK_CONTACT_PROPERTIES(X)                                                   \
  X(Business2TelephoneNumber) X(BusinessAddress) X(BusinessAddressCity)                 \
  X(BusinessAddressCountry) X(BusinessAddressPostalCode) X(BusinessAddressPostOfficeBox) \
  X(BusinessAddressState) X(BusinessAddressStreet) X(BusinessFaxNumber)                 \
  X(BusinessHomePage) X(BusinessTelephoneNumber) X(CarTelephoneNumber)                  \
  X(CompanyAndFullName) X(CompanyMainTelephoneNumber) X(CompanyName) X(Department)      \
  X(Email1Address) X(Email2Address) X(Email3Address) X(FirstName) X(FullName)           \
  X(FullNameAndCompany) X(Home2TelephoneNumber) X(HomeAddress) X(HomeAddressCity)       \
  X(HomeAddressCountry) X(HomeAddressPostalCode) X(HomeAddressPostOfficeBox)            \
  X(HomeAddressState) X(HomeAddressStreet) X(HomeFaxNumber) X(HomeTelephoneNumber)      \
  X(LastName) X(LastNameAndFirstName) X(MailingAddress) X(MailingAddressCity)           \
  X(MailingAddressCountry) X(MailingAddressPostalCode) X(MailingAddressPostOfficeBox)   \
  X(MailingAddressState) X(MailingAddressStreet) X(MiddleName) X(MobileTelephoneNumber) \
  X(OfficeLocation) X(PersonalHomePage) X(PrimaryTelephoneNumber) X(Profession)         \
  X(Title) X(WebPage)

namespace outlook_app {

enum ContactProperty : int {
#define OUTLOOK_CONTACT_ENUM(name) k##name,
  OUTLOOK_CONTACT_PROPERTIES(OUTLOOK_CONTACT_ENUM)
#undef OUTLOOK_CONTACT_ENUM
  kContactPropertyCount
};

static_assert(kContactPropertyCount == 49);

// The contact's values: the 49 properties, then the job title.
inline constexpr int kJobTitle = kContactPropertyCount;
inline constexpr int kContactValueCount = kContactPropertyCount + 1;

inline const char* ContactPropertyName(int property) {
  static constexpr const char* kNames[] = {
#define OUTLOOK_CONTACT_NAME(name) #name,
      OUTLOOK_CONTACT_PROPERTIES(OUTLOOK_CONTACT_NAME)
#undef OUTLOOK_CONTACT_NAME
      "JobTitle",
  };
  return property >= 0 && property < kContactValueCount ? kNames[property] : "";
}

}  // namespace outlook_app
