// TOxContactItem: one Outlook contact item with 49 of its text properties as
// Windows-1252 strings, and its job title (JobTitle), read the same way.
//
// Each getter calls the item's get accessor; a failing HRESULT raises
// com::EOleSysError with the code's system text (the download loop skips such
// a contact); otherwise the BSTR is converted to Windows-1252, characters the
// code page cannot hold in Latin letters where they have such a form and "?"
// where not (outlook_app::ReadableAnsi; a missing value is ""), and freed in
// every case.  Text(p) also tells whether the conversion replaced anything.
// The conversions go through the converter given at creation (one for a whole
// download keeps its transliterator), else through the wrapper's own.  The
// wrapper holds one reference to the item and releases it when destroyed.
#pragma once

#include <string>

#include "platform/outlook/object_model.h"
#include "platform/outlook/readable_ansi.h"

namespace ox {

class TOxOutlookItem {
 public:
  virtual ~TOxOutlookItem() = default;
};

class TOxContactItem : public TOxOutlookItem {
 public:
  explicit TOxContactItem(outlook_app::_ContactItem* contact, outlook_app::ReadableAnsi* ansi = nullptr)
      : item_(contact), ansi_(ansi != nullptr ? ansi : &own_ansi_) {}
  TOxContactItem(const TOxContactItem&) = delete;
  TOxContactItem& operator=(const TOxContactItem&) = delete;
  outlook_app::_ContactItem* Item() const { return item_.Get(); }

#define OX_CONTACT_GETTER(name) std::string name() const;
  OUTLOOK_CONTACT_PROPERTIES(OX_CONTACT_GETTER)
#undef OX_CONTACT_GETTER
  std::string JobTitle() const;

  // One of the 49 by its number (outlook_app::ContactProperty); "" for any
  // other number.
  std::string Property(int property) const;
  // The same with whether its conversion replaced characters.
  outlook_app::AnsiText Text(int property) const;

 private:
  outlook_app::AnsiText Read(com::HRESULT (outlook_app::_ContactItem::*getter)(com::BSTR*)) const;

  com::ComPtr<outlook_app::_ContactItem> item_;
  mutable outlook_app::ReadableAnsi own_ansi_;
  outlook_app::ReadableAnsi* ansi_;
};

}  // namespace ox
