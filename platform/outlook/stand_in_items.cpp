/*
 * Serves the loaded contacts to an automation client as a chain of COM objects: the namespace
 * gives the contacts folder, the folder gives its collection, and the collection gives an item by
 * position. The objects that need data hold a counted pointer to one shared state, so a collection
 * or an item stays usable after the object that made it is released. A property read through a
 * typed getter or through Invoke ends in StandInContactItem::Get, so both routes give the same
 * text and the same configured failure.
 */
#include "platform/outlook/stand_in_items.h"

#include "platform/com/wide_text.h"
#include "platform/rtl/ansi_case.h"

namespace outlook_app {

using com::ReturnInterface;

HRESULT StandInNameSpace::QueryInterface(const com::GUID& iid, void** object) {
  if (!object) return com::E_POINTER;
  if (iid == com::IUnknown::kIID || iid == com::IDispatch::kIID || iid == _NameSpace::kIID)
    return ReturnInterface<_NameSpace>(this, object);
  *object = nullptr;
  return com::E_NOINTERFACE;
}

HRESULT StandInNameSpace::GetDefaultFolder(std::int32_t folder_type, MAPIFolder** folder) {
  if (!folder) return com::E_POINTER;
  *folder = nullptr;
  // Tested before the configured failure, so a wrong kind gets E_INVALIDARG whatever folder_result
  // holds.
  if (folder_type != olFolderContacts) return com::E_INVALIDARG;
  if (com::Failed(state_->options.folder_result)) return state_->options.folder_result;
  return ReturnInterface<MAPIFolder>(new StandInContactsFolder(state_),
                                     reinterpret_cast<void**>(folder));
}

HRESULT StandInNameSpace::Logoff() {
  // state_ points to const data; the counter can still change because it is mutable, and it is
  // atomic.
  ++state_->logoffs;
  return com::S_OK;
}

HRESULT StandInContactsFolder::QueryInterface(const com::GUID& iid, void** object) {
  if (!object) return com::E_POINTER;
  if (iid == com::IUnknown::kIID || iid == com::IDispatch::kIID || iid == MAPIFolder::kIID)
    return ReturnInterface<MAPIFolder>(this, object);
  *object = nullptr;
  return com::E_NOINTERFACE;
}

HRESULT StandInContactsFolder::get_Items(_Items** items) {
  if (!items) return com::E_POINTER;
  return ReturnInterface<_Items>(new StandInItems(state_), reinterpret_cast<void**>(items));
}

HRESULT StandInItems::QueryInterface(const com::GUID& iid, void** object) {
  if (!object) return com::E_POINTER;
  if (iid == com::IUnknown::kIID || iid == com::IDispatch::kIID || iid == _Items::kIID)
    return ReturnInterface<_Items>(this, object);
  *object = nullptr;
  return com::E_NOINTERFACE;
}

HRESULT StandInItems::get_Count(std::int32_t* count) {
  if (!count) return com::E_POINTER;
  *count = static_cast<std::int32_t>(state_->entries.size());
  return com::S_OK;
}

HRESULT StandInItems::Item(com::VARIANT index, com::IDispatch** item) {
  if (!item) return com::E_POINTER;
  *item = nullptr;
  std::int32_t i = 0;
  if (com::Failed(com::VariantToInt32(index, &i))) return com::DISP_E_TYPEMISMATCH;
  // Zero must be refused here because the entry is read at i - 1. With four entries, 1 to 4 pass.
  if (i < 1 || static_cast<std::size_t>(i) > state_->entries.size()) return com::DISP_E_BADINDEX;
  if (state_->entries[i - 1].distribution_list)
    return ReturnInterface<com::IDispatch>(new StandInListItem, reinterpret_cast<void**>(item));
  // The item keeps the 1-based position, since failing_item is compared with it; Get subtracts one
  // to reach the entry.
  return ReturnInterface<com::IDispatch>(new StandInContactItem(state_, i),
                                         reinterpret_cast<void**>(item));
}

HRESULT StandInContactItem::QueryInterface(const com::GUID& iid, void** object) {
  if (!object) return com::E_POINTER;
  if (iid == com::IUnknown::kIID || iid == com::IDispatch::kIID || iid == _ContactItem::kIID)
    return ReturnInterface<_ContactItem>(this, object);
  *object = nullptr;
  return com::E_NOINTERFACE;
}

// property is a zero-based index into the entry's values and is not checked here: the getters pass
// constants and Invoke checks its id first. On failure *value stays null.
HRESULT StandInContactItem::Get(int property, BSTR* value) {
  if (!value) return com::E_POINTER;
  *value = nullptr;
  const StandInOptions& o = state_->options;
  // The name is matched without regard to case. With "companyname" and item 3, CompanyName fails
  // on item 3 and still answers on item 1.
  if (!o.failing_property.empty() && rtl::SameText(o.failing_property, ContactPropertyName(property)) &&
      (o.failing_item == 0 || o.failing_item == index_))
    return o.failing_result;
  *value = com::SysAllocString(state_->entries[index_ - 1].values[property]);
  return com::S_OK;
}

HRESULT StandInContactItem::GetIDsOfNames(const com::GUID&, const char16_t* const* names,
                                          std::uint32_t count, com::LCID, com::DISPID* ids) {
  HRESULT hr = com::S_OK;
  // An id is the property's index plus one, so index 0 becomes 1. An unknown name does not stop
  // the loop: the other names still get their ids, and the call as a whole answers
  // DISP_E_UNKNOWNNAME.
  for (std::uint32_t i = 0; i < count; ++i) {
    ids[i] = com::DISPID_UNKNOWN;
    std::string name = com::WideToAnsi(names[i]);
    for (int p = 0; p < kContactValueCount; ++p)
      if (rtl::SameText(name, ContactPropertyName(p))) ids[i] = p + 1;
    if (ids[i] == com::DISPID_UNKNOWN) hr = com::DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT StandInContactItem::Invoke(com::DISPID id, const com::GUID&, com::LCID,
                                   std::uint16_t flags, com::DISPPARAMS*, com::VARIANT* result,
                                   com::EXCEPINFO*, std::uint32_t*) {
  // This range check keeps id - 1 inside the values array.
  if (id < 1 || id > kContactValueCount) return com::DISP_E_MEMBERNOTFOUND;
  if (!(flags & com::DISPATCH_PROPERTYGET)) return com::DISP_E_MEMBERNOTFOUND;
  BSTR text = nullptr;
  HRESULT hr = Get(id - 1, &text);
  if (com::Failed(hr)) return hr;
  // The caller wants no value, so the string just allocated has no other owner and is freed here.
  if (!result) {
    com::SysFreeString(text);
    return com::S_OK;
  }
  // VariantClear reads the old type, so the caller must pass an initialised VARIANT. The string's
  // ownership then moves to the caller.
  com::VariantClear(result);
  result->vt = com::VT_BSTR;
  result->bstrVal = text;
  return com::S_OK;
}

HRESULT StandInListItem::QueryInterface(const com::GUID& iid, void** object) {
  if (!object) return com::E_POINTER;
  if (iid == com::IUnknown::kIID || iid == com::IDispatch::kIID)
    return ReturnInterface<com::IDispatch>(this, object);
  *object = nullptr;
  return com::E_NOINTERFACE;
}

}  // namespace outlook_app
