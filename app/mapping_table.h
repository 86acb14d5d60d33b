// The mapping page's combo boxes: their tab, caption, item list, initial
// selection, the key (and its default) under which the mapping file keeps
// their selection, and the AddressBook column the import fills from them.
// The item lists hold ImportData column names, and the mapping file stores
// item indexes, so the lists keep their order; the items named "Other…" and
// "CallbackTelephoneNumber" name no ImportData column (the import refuses
// them, naming the field, before it writes anything).
#pragma once

#include <vector>

#include "app/main_form.h"

namespace app {

enum TMappingList { mlFixed, mlA, mlC, mlS, mlP, mlN, mlT, mlF, mlM, mlE, mlW };

struct TMappingEntry {
  int Tab;  // index into kMappingTabs
  const char* Label;
  const char* Combo;
  ui::TVnComboBox* TfrmMain::*Member;
  bool Editable;      // the user may type free text
  bool Fixed;         // disabled, one item
  TMappingList List;
  const char* FixedItem;  // the one item of a fixed box
  int Initial;            // -1: no selection
  const char* Key;        // nullptr: not kept in the mapping file
  int KeyDefault;
  const char* Column;     // nullptr: no column (the name is always the full name)
};

inline constexpr const char* kMappingTabs[] = {"Details", "Business Address", "Postal Address", "Home Address"};

inline constexpr TMappingEntry kMappingEntries[] = {
    {0, "Title:", "comTitle", &TfrmMain::comTitle, false, true, mlFixed, "Title", 0, nullptr, 0, "Title"},
    {0, "Name:", "comName", &TfrmMain::comName, false, true, mlFixed, "FullName", 0, nullptr, 0, nullptr},
    {0, "Position:", "comPosition", &TfrmMain::comPosition, false, true, mlFixed, "JobTitle", 0, nullptr, 0, "Position"},
    {0, "Company:", "comCompany", &TfrmMain::comCompany, false, true, mlFixed, "CompanyName", 0, nullptr, 0, "From"},
    {1, "Address 1:", "comAddress1", &TfrmMain::comAddress1, false, false, mlA, nullptr, 2, "Address1", 2, "Address1"},
    {1, "Address 2:", "comAddress2", &TfrmMain::comAddress2, false, false, mlA, nullptr, -1, "Address2", 0, "Address2"},
    {1, "City:", "comCity", &TfrmMain::comCity, false, false, mlC, nullptr, 1, "City", 1, "City"},
    {1, "State:", "comState", &TfrmMain::comState, false, false, mlS, nullptr, 1, "State", 1, "State"},
    {1, "Postal Code:", "comPostalCode", &TfrmMain::comPostalCode, false, false, mlP, nullptr, 1, "PostalCode", 1, "PostCode"},
    {1, "Country:", "comCountry", &TfrmMain::comCountry, false, false, mlN, nullptr, 1, "Country", 1, "Country"},
    {1, "Telephone:", "comTelephone", &TfrmMain::comTelephone, false, false, mlT, nullptr, 1, "Telephone", 1, "Telephone"},
    {1, "Alt. Phone:", "comAltPhone", &TfrmMain::comAltPhone, false, false, mlT, nullptr, 3, "AltPhone", 0, "AltPhone"},
    {1, "Fax:", "comFax", &TfrmMain::comFax, false, false, mlF, nullptr, 1, "Fax", 1, "Fax"},
    {1, "Cell/Mobile:", "comMobile", &TfrmMain::comMobile, false, false, mlM, nullptr, 0, nullptr, 0, "Mobile"},
    {1, "Email:", "comEmail", &TfrmMain::comEmail, false, false, mlE, nullptr, 1, "Email", 1, "Email"},
    {1, "Web:", "comWebSite", &TfrmMain::comWebSite, true, false, mlW, nullptr, -1, "Website", 1, "WebSite"},
    {2, "Address 1:", "comPostalAddress1", &TfrmMain::comPostalAddress1, true, false, mlA, nullptr, 5, "PostalAddress1", 6, "PostalAddress1"},
    {2, "Address 2:", "comPostalAddress2", &TfrmMain::comPostalAddress2, true, false, mlA, nullptr, -1, "PostalAddress2", 0, "PostalAddress2"},
    {2, "City:", "comPostalCity", &TfrmMain::comPostalCity, true, false, mlC, nullptr, 3, "PostalCity", 3, "PostalCity"},
    {2, "State:", "comPostalState", &TfrmMain::comPostalState, true, false, mlS, nullptr, 3, "PostalState", 3, "PostalState"},
    {2, "Postal Code:", "comPostalPostcode", &TfrmMain::comPostalPostcode, true, false, mlP, nullptr, 3, "PostalPostCode", 3, "PostalPostCode"},
    {2, "Country:", "comPostalCountry", &TfrmMain::comPostalCountry, true, false, mlN, nullptr, 3, "PostalCountry", 3, "PostalCountry"},
    {3, "Address 1:", "comHomeAddress1", &TfrmMain::comHomeAddress1, false, false, mlA, nullptr, 4, "HomeAddress1", 4, "HomeAddress1"},
    {3, "Address 2:", "comHomeAddress2", &TfrmMain::comHomeAddress2, false, false, mlA, nullptr, -1, "HomeAddress2", 0, "HomeAddress2"},
    {3, "City:", "comHomeCity", &TfrmMain::comHomeCity, false, false, mlC, nullptr, 2, "HomeCity", 2, "HomeCity"},
    {3, "State:", "comHomeState", &TfrmMain::comHomeState, false, false, mlS, nullptr, 2, "HomeState", 2, "HomeState"},
    {3, "Postal Code:", "comHomePostcode", &TfrmMain::comHomePostcode, false, false, mlP, nullptr, 2, nullptr, 0, "HomePostcode"},
    {3, "Country:", "comHomeCountry", &TfrmMain::comHomeCountry, false, false, mlN, nullptr, 2, "HomeCountry", 2, "HomeCountry"},
    {3, "Telephone:", "comHomeTelephone", &TfrmMain::comHomeTelephone, false, false, mlT, nullptr, 4, "HomeTelephone", 4, "HomeTelephone"},
    {3, "Alt. Phone:", "comHomeAltPhone", &TfrmMain::comHomeAltPhone, false, false, mlT, nullptr, 5, "HomeAltTelephone", 5, "HomeAltPhone"},
    {3, "Fax:", "comHomeFax", &TfrmMain::comHomeFax, false, false, mlF, nullptr, 2, "HomeFax", 2, "HomeFax"},
    {3, "Cell/Mobile:", "comHomeMobile", &TfrmMain::comHomeMobile, false, false, mlM, nullptr, 0, nullptr, 0, "HomeMobile"},
    {3, "Email:", "comHomeEmail", &TfrmMain::comHomeEmail, false, false, mlE, nullptr, 1, "HomeEmail", 2, "HomeEmail"},
    {3, "Web:", "comHomeWeb", &TfrmMain::comHomeWeb, true, false, mlW, nullptr, -1, "HomeWebsite", 1, "HomeWebSite"},
};

// The items of an entry's box, by index from 0 ("" is the empty item).
inline std::vector<const char*> MappingItems(const TMappingEntry& e) {
  switch (e.List) {
    case mlFixed: return {e.FixedItem};
    case mlA:
      return {"", "BusinessAddress", "BusinessAddressStreet", "HomeAddress", "HomeAddressStreet", "MailingAddress",
              "MailingAddressStreet", "OtherAddress", "OtherAddressStreet"};
    case mlC: return {"", "BusinessAddressCity", "HomeAddressCity", "MailingAddressCity", "OtherAddressCity"};
    case mlS: return {"", "BusinessAddressState", "HomeAddressState", "MailingAddressState", "OtherAddressState"};
    case mlP:
      return {"", "BusinessAddressPostalCode", "HomeAddressPostalCode", "MailingAddressPostalCode",
              "OtherAddressPostalCode"};
    case mlN:
      return {"", "BusinessAddressCountry", "HomeAddressCountry", "MailingAddressCountry", "OtherAddressCountry"};
    case mlT:
      return {"", "BusinessTelephoneNumber", "CallbackTelephoneNumber", "CompanyMainTelephoneNumber",
              "HomeTelephoneNumber", "Home2TelephoneNumber"};
    case mlF: return {"", "BusinessFaxNumber", "HomeFaxNumber"};
    case mlM: return {"MobileTelephoneNumber", "CarTelephoneNumber"};
    case mlE: return {"", "Email1Address", "Email2Address", "Email3Address"};
    case mlW: return {"", "PersonalHomePage", "WebPage"};
  }
  return {};
}

}  // namespace app
