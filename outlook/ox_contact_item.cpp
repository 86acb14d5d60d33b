/*
 * Reads contact texts along one path: the named getters and Text hand an accessor's member pointer
 * to Read, which calls it, checks the result and converts the string.
 */
#include "outlook/ox_contact_item.h"

#include "platform/com/ole_error.h"

namespace ox {

outlook_app::AnsiText TOxContactItem::Read(com::HRESULT (outlook_app::_ContactItem::*getter)(com::BSTR*)) const {
  com::Bstr value;
  com::HRESULT hr = (item_.Get()->*getter)(value.Put());
  // Must precede the conversion: a failed call throws here, before value is looked at.
  com::OleCheck(hr);
  return ansi_->Convert(value.View());
}

#define OX_CONTACT_GETTER_BODY(name)                                 \
  std::string TOxContactItem::name() const {                         \
    return Read(&outlook_app::_ContactItem::get_##name).text;        \
  }
OUTLOOK_CONTACT_PROPERTIES(OX_CONTACT_GETTER_BODY)
#undef OX_CONTACT_GETTER_BODY

std::string TOxContactItem::JobTitle() const { return Read(&outlook_app::_ContactItem::get_JobTitle).text; }

std::string TOxContactItem::Property(int property) const { return Text(property).text; }

outlook_app::AnsiText TOxContactItem::Text(int property) const {
  // The macro expands to one case per listed property; JobTitle stands outside that list, so no
  // case here returns it.
  switch (property) {
#define OX_CONTACT_CASE(name) \
  case outlook_app::k##name:  \
    return Read(&outlook_app::_ContactItem::get_##name);
    OUTLOOK_CONTACT_PROPERTIES(OX_CONTACT_CASE)
#undef OX_CONTACT_CASE
    default: return {};
  }
}

}  // namespace ox
