// TOxContactItem: one Outlook contact item with 49 of its text properties as
// Windows-1252 strings, and its job title (JobTitle), read the same way.
//
// Each getter calls the item's get accessor; a failing HRESULT raises
// com::EOleSysError with the code's system text (the download loop skips such
// a contact); otherwise the BSTR is converted with "?" for characters the code
// page cannot hold (a missing value is ""), and freed in every case.  The
// wrapper holds one reference to the item and releases it when destroyed.
#pragma once

#include <string>

#include "platform/outlook/object_model.h"

namespace ox {

class TOxOutlookItem {
 public:
  virtual ~TOxOutlookItem() = default;
};

class TOxContactItem : public TOxOutlookItem {
 public:
  explicit TOxContactItem(outlook_app::_ContactItem* contact) : item_(contact) {}
  outlook_app::_ContactItem* Item() const { return item_.Get(); }

#define OX_CONTACT_GETTER(name) std::string name() const;
  OUTLOOK_CONTACT_PROPERTIES(OX_CONTACT_GETTER)
#undef OX_CONTACT_GETTER
  std::string JobTitle() const;

  // One of the 49 by its number (outlook_app::ContactProperty); "" for any
  // other number.
  std::string Property(int property) const;

 private:
  com::ComPtr<outlook_app::_ContactItem> item_;
};

}  // namespace ox
