// The stand-in's contacts folder: the namespace, the default contacts folder,
// its Items collection and the items themselves.
//
// GetDefaultFolder answers the contacts folder for kind 10 and E_INVALIDARG
// for any other kind.  Items.Item takes a whole number from 1 to Count
// (DISP_E_BADINDEX outside, DISP_E_TYPEMISMATCH for a non-number) and makes a
// new item object each time: a contact, which offers _ContactItem (the 49
// properties and JobTitle), or a
// distribution list, which offers only IDispatch (E_NOINTERFACE for
// _ContactItem).  A contact's getter answers the property's text as a new
// BSTR, or fails with StandInOptions::failing_result when the options name
// that property for that item.  Contacts also answer their property names
// through IDispatch (property get only).
#pragma once

#include "platform/outlook/dispatch_base.h"
#include "platform/outlook/object_model.h"
#include "platform/outlook/stand_in_state.h"

namespace outlook_app {

class StandInNameSpace final : public DispatchBase<_NameSpace> {
 public:
  explicit StandInNameSpace(StandInStatePtr state) : state_(std::move(state)) {}
  HRESULT QueryInterface(const com::GUID& iid, void** object) override;
  HRESULT GetDefaultFolder(std::int32_t folder_type, MAPIFolder** folder) override;
  HRESULT Logoff() override;

 private:
  StandInStatePtr state_;
};

class StandInContactsFolder final : public DispatchBase<MAPIFolder> {
 public:
  explicit StandInContactsFolder(StandInStatePtr state) : state_(std::move(state)) {}
  HRESULT QueryInterface(const com::GUID& iid, void** object) override;
  HRESULT get_Items(_Items** items) override;

 private:
  StandInStatePtr state_;
};

class StandInItems final : public DispatchBase<_Items> {
 public:
  explicit StandInItems(StandInStatePtr state) : state_(std::move(state)) {}
  HRESULT QueryInterface(const com::GUID& iid, void** object) override;
  HRESULT get_Count(std::int32_t* count) override;
  HRESULT Item(com::VARIANT index, com::IDispatch** item) override;

 private:
  StandInStatePtr state_;
};

class StandInContactItem final : public DispatchBase<_ContactItem> {
 public:
  // index: the item's 1-based position in the folder.
  StandInContactItem(StandInStatePtr state, int index) : state_(std::move(state)), index_(index) {}
  HRESULT QueryInterface(const com::GUID& iid, void** object) override;
  HRESULT GetIDsOfNames(const com::GUID& iid, const char16_t* const* names, std::uint32_t count,
                        com::LCID lcid, com::DISPID* ids) override;
  HRESULT Invoke(com::DISPID id, const com::GUID& iid, com::LCID lcid, std::uint16_t flags,
                 com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excep,
                 std::uint32_t* arg_err) override;
#define OUTLOOK_STAND_IN_GETTER(name) \
  HRESULT get_##name(BSTR* value) override { return Get(k##name, value); }
  OUTLOOK_CONTACT_PROPERTIES(OUTLOOK_STAND_IN_GETTER)
#undef OUTLOOK_STAND_IN_GETTER
  HRESULT get_JobTitle(BSTR* value) override { return Get(kJobTitle, value); }

 private:
  HRESULT Get(int property, BSTR* value);
  StandInStatePtr state_;
  int index_;
};

class StandInListItem final : public DispatchBase<com::IDispatch> {
 public:
  HRESULT QueryInterface(const com::GUID& iid, void** object) override;
};

}  // namespace outlook_app
