#include "outlook/ox_contact_item.h"

#include "platform/com/ole_error.h"

namespace ox {

namespace {

template <class Getter>
std::string Read(outlook_app::_ContactItem* item, Getter getter) {
  com::Bstr value;
  com::HRESULT hr = (item->*getter)(value.Put());
  com::OleCheck(hr);
  return value.ToAnsi();
}

}  // namespace

#define OX_CONTACT_GETTER_BODY(name)                                   \
  std::string TOxContactItem::name() const {                           \
    return Read(item_.Get(), &outlook_app::_ContactItem::get_##name);  \
  }
OUTLOOK_CONTACT_PROPERTIES(OX_CONTACT_GETTER_BODY)
#undef OX_CONTACT_GETTER_BODY

std::string TOxContactItem::JobTitle() const {
  return Read(item_.Get(), &outlook_app::_ContactItem::get_JobTitle);
}

std::string TOxContactItem::Property(int property) const {
  switch (property) {
#define OX_CONTACT_CASE(name)    \
  case outlook_app::k##name: \
    return name();
    OUTLOOK_CONTACT_PROPERTIES(OX_CONTACT_CASE)
#undef OX_CONTACT_CASE
    default: return {};
  }
}

}  // namespace ox
