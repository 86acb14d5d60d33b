/*
 * Answers a client that calls the application either directly or by name, where GetIDsOfNames
 * gives the number that Invoke then forwards to the same getters. The options in the shared state
 * decide what the getters and GetNamespace return. Each object enters a process-wide list when
 * constructed and leaves it when destroyed, and the static lookups read that list under its mutex.
 * Events go the other way: the Fire helpers build arguments and FireEvent passes them to the
 * connection point.
 */
#include "platform/outlook/stand_in_application.h"

#include <algorithm>
#include <mutex>

#include "platform/com/wide_text.h"
#include "platform/outlook/stand_in_items.h"
#include "platform/rtl/ansi_case.h"

namespace outlook_app {

namespace {

// The list holds plain pointers in order of creation, without references, so being listed does not
// keep an application alive. The created number never goes down.
struct Tracker {
  std::mutex lock;
  std::vector<StandInApplication*> live;
  int created = 0;
};

Tracker& TheTracker() {
  static Tracker tracker;
  return tracker;
}

}  // namespace

StandInApplication::StandInApplication(StandInStatePtr state)
    : state_(std::move(state)), events_(new com::ConnectionPoint(this, kApplicationEventsIID)) {
  Tracker& t = TheTracker();
  std::lock_guard guard(t.lock);
  t.live.push_back(this);
  ++t.created;
}

StandInApplication::~StandInApplication() {
  events_->Clear();
  Tracker& t = TheTracker();
  std::lock_guard guard(t.lock);
  t.live.erase(std::remove(t.live.begin(), t.live.end(), this), t.live.end());
}

HRESULT StandInApplication::QueryInterface(const com::GUID& iid, void** object) {
  if (!object) return com::E_POINTER;
  // The object has two interface bases, each with its own IUnknown. Answering IUnknown always
  // through _Application gives the one stable pointer by which COM clients compare identity.
  if (iid == com::IUnknown::kIID || iid == com::IDispatch::kIID || iid == _Application::kIID)
    return com::ReturnInterface<_Application>(this, object);
  if (iid == com::IConnectionPointContainer::kIID)
    return com::ReturnInterface<com::IConnectionPointContainer>(this, object);
  *object = nullptr;
  return com::E_NOINTERFACE;
}

HRESULT StandInApplication::GetIDsOfNames(const com::GUID&, const char16_t* const* names,
                                          std::uint32_t count, com::LCID, com::DISPID* ids) {
  HRESULT hr = com::S_OK;
  // Names are resolved independently: asking for "Name" and "Foo" fills in 0x3001 and
  // DISPID_UNKNOWN and returns DISP_E_UNKNOWNNAME. Withholding "Version" affects this lookup only;
  // Invoke still accepts its number.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name = com::WideToAnsi(names[i]);
    ids[i] = com::DISPID_UNKNOWN;
    if (rtl::SameText(name, "Version") && state_->options.answers_version_name) ids[i] = kDispVersion;
    else if (rtl::SameText(name, "Name")) ids[i] = kDispName;
    else if (rtl::SameText(name, "GetNamespace")) ids[i] = kDispGetNamespace;
    if (ids[i] == com::DISPID_UNKNOWN) hr = com::DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT StandInApplication::Invoke(com::DISPID id, const com::GUID&, com::LCID,
                                   std::uint16_t flags, com::DISPPARAMS* params,
                                   com::VARIANT* result, com::EXCEPINFO*,
                                   std::uint32_t* arg_err) {
  com::VARIANT value;
  com::VariantInit(&value);
  HRESULT hr;
  // The flags are a bit mask, and a caller may set the method and property bits together, so
  // single bits are tested.
  if ((id == kDispVersion || id == kDispName) && (flags & com::DISPATCH_PROPERTYGET)) {
    value.vt = com::VT_BSTR;
    hr = id == kDispVersion ? get_Version(&value.bstrVal) : get_Name(&value.bstrVal);
    if (com::Failed(hr)) value.vt = com::VT_EMPTY;
  } else if (id == kDispGetNamespace && (flags & com::DISPATCH_METHOD)) {
    if (!params || params->cArgs != 1) return com::DISP_E_BADPARAMCOUNT;
    if (params->rgvarg[0].vt != com::VT_BSTR) {
      if (arg_err) *arg_err = 0;
      return com::DISP_E_TYPEMISMATCH;
    }
    _NameSpace* ns = nullptr;
    hr = GetNamespace(params->rgvarg[0].bstrVal, &ns);
    // The reference in ns passes to value. With namespace_missing set, the call succeeds and the
    // result is a VT_DISPATCH holding null.
    value.vt = com::VT_DISPATCH;
    value.pdispVal = ns;
  } else {
    return com::DISP_E_MEMBERNOTFOUND;
  }
  if (com::Failed(hr)) return hr;
  if (result) {
    // Whatever the caller's variant held is freed first. The plain copy then hands over the string
    // or reference, so value must not be cleared on this path, only on the one without a result.
    com::VariantClear(result);
    *result = value;
  } else {
    com::VariantClear(&value);
  }
  return com::S_OK;
}

HRESULT StandInApplication::get_Version(BSTR* value) {
  if (!value) return com::E_POINTER;
  *value = com::SysAllocString(com::AnsiToWide(state_->options.version));
  return com::S_OK;
}

HRESULT StandInApplication::get_Name(BSTR* value) {
  if (!value) return com::E_POINTER;
  *value = com::SysAllocString(com::AnsiToWide(state_->options.name));
  return com::S_OK;
}

HRESULT StandInApplication::GetNamespace(BSTR type, _NameSpace** result) {
  if (!result) return com::E_POINTER;
  *result = nullptr;
  std::u16string_view name = type ? std::u16string_view(type, com::SysStringLen(type)) : u"";
  // A null type counts as an empty name and is refused here like any other wrong one.
  if (!rtl::SameText(com::WideToAnsi(name), "MAPI")) return com::E_INVALIDARG;
  const StandInOptions& o = state_->options;
  if (com::Failed(o.namespace_result)) return o.namespace_result;
  if (o.namespace_missing) return com::S_OK;
  return com::ReturnInterface<_NameSpace>(new StandInNameSpace(state_),
                                          reinterpret_cast<void**>(result));
}

HRESULT StandInApplication::FindConnectionPoint(const com::GUID& iid,
                                                com::IConnectionPoint** point) {
  if (!point) return com::E_POINTER;
  *point = nullptr;
  if (iid != kApplicationEventsIID) return com::CONNECT_E_NOCONNECTION;
  return com::ReturnInterface<com::IConnectionPoint>(events_.Get(),
                                                     reinterpret_cast<void**>(point));
}

void StandInApplication::FireEvent(com::DISPID id, std::span<com::OleVariant> args) {
  std::vector<com::VARIANT> raw;
  // These are shallow copies that args still owns, so they are not cleared. For ItemSend, raw[0]
  // is the Cancel flag and raw[1] the item.
  for (auto it = args.rbegin(); it != args.rend(); ++it) raw.push_back(*it->Ptr());
  com::DISPPARAMS params;
  params.rgvarg = raw.empty() ? nullptr : raw.data();
  params.cArgs = static_cast<std::uint32_t>(raw.size());
  events_->Fire(id, &params);
}

bool StandInApplication::FireItemSend(com::IDispatch* item, bool cancel) {
  // Passed by reference, so sinks write into this local; any value other than VARIANT_FALSE counts
  // as cancelled.
  com::VARIANT_BOOL flag = cancel ? com::VARIANT_TRUE : com::VARIANT_FALSE;
  com::OleVariant args[] = {com::OleVariant::Dispatch(item), com::OleVariant::BoolRef(&flag)};
  FireEvent(kEventItemSend, args);
  return flag != com::VARIANT_FALSE;
}

void StandInApplication::FireNewMail() { FireEvent(kEventNewMail, {}); }

void StandInApplication::FireReminder(com::IDispatch* item) {
  com::OleVariant args[] = {com::OleVariant::Dispatch(item)};
  FireEvent(kEventReminder, args);
}

void StandInApplication::FireOptionsPagesAdd(com::IDispatch* pages) {
  com::OleVariant args[] = {com::OleVariant::Dispatch(pages)};
  FireEvent(kEventOptionsPagesAdd, args);
}

void StandInApplication::FireStartup() { FireEvent(kEventStartup, {}); }
void StandInApplication::FireQuit() { FireEvent(kEventQuit, {}); }

std::vector<com::ComPtr<StandInApplication>> StandInApplication::Live() {
  Tracker& t = TheTracker();
  std::lock_guard guard(t.lock);
  std::vector<com::ComPtr<StandInApplication>> out;
  for (auto* app : t.live) out.emplace_back(app);
  return out;
}

// The newest application still alive: if the third of three is destroyed, this answers the second.
// It is empty when none is left.
com::ComPtr<StandInApplication> StandInApplication::Latest() {
  Tracker& t = TheTracker();
  std::lock_guard guard(t.lock);
  return t.live.empty() ? com::ComPtr<StandInApplication>()
                        : com::ComPtr<StandInApplication>(t.live.back());
}

int StandInApplication::CreatedCount() {
  Tracker& t = TheTracker();
  std::lock_guard guard(t.lock);
  return t.created;
}

}  // namespace outlook_app
