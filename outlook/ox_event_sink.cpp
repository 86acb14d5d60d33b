/*
 * Connects a handler function to the events of a COM server and turns each Invoke into one call of
 * it. Creating a sink finds the server's connection point for the event interface and keeps the
 * cookie that Advise gives; destroying it finds the point again and hands that cookie back. The
 * adapter passes its server, handler and component to each sink and owns the sinks, so events
 * arrive only while it lives.
 */
#include "outlook/ox_event_sink.h"

#include <algorithm>
#include <exception>

#include "outlook/ox_errors.h"
#include "platform/com/connection_point.h"
#include "platform/com/wide_text.h"

namespace ox {

TOxEventSink::TOxEventSink(com::IUnknown* server, const com::GUID& event_iid,
                           TOxEventHandler handler, rtl::TComponent* component)
    : server_(server), handler_(std::move(handler)), component_(component), event_iid_(event_iid) {
  com::ComPtr<com::IConnectionPoint> point;
  std::uint32_t cookie = 0;
  // Throwing here means the destructor never runs, so Unadvise is not called without a cookie; the
  // members already built, the server reference among them, are still released.
  if (com::Failed(FindPoint(&point)) ||
      com::Failed(point->Advise(static_cast<com::IDispatch*>(this), &cookie)))
    throw EEventSinkException();
  cookie_ = cookie;
}

TOxEventSink::~TOxEventSink() {
  com::ComPtr<com::IConnectionPoint> point;
  if (com::Succeeded(FindPoint(&point))) point->Unadvise(cookie_);
}

com::HRESULT TOxEventSink::FindPoint(com::ComPtr<com::IConnectionPoint>* point) const {
  if (!server_) return com::E_POINTER;
  com::ComPtr<com::IConnectionPointContainer> container;
  com::HRESULT hr = server_->QueryInterface(com::IConnectionPointContainer::kIID, container.PutVoid());
  if (com::Failed(hr) || !container) return com::Failed(hr) ? hr : com::E_NOINTERFACE;
  hr = container->FindConnectionPoint(event_iid_, point->Put());
  // A success code with a null point becomes a failure, so callers may use the point whenever the
  // result succeeded.
  if (com::Succeeded(hr) && !*point) hr = com::E_POINTER;
  return hr;
}

com::HRESULT TOxEventSink::QueryInterface(const com::GUID& iid, void** object) {
  if (!object) return com::E_POINTER;
  if (iid == com::IUnknown::kIID || iid == com::IDispatch::kIID || iid == event_iid_) {
    *object = static_cast<com::IDispatch*>(this);
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

com::HRESULT TOxEventSink::GetTypeInfoCount(std::uint32_t* count) {
  if (count) *count = 0;
  return com::E_NOTIMPL;
}

com::HRESULT TOxEventSink::GetTypeInfo(std::uint32_t, com::LCID, com::ITypeInfo** info) {
  if (info) *info = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT TOxEventSink::GetIDsOfNames(const com::GUID&, const char16_t* const*, std::uint32_t,
                                         com::LCID, com::DISPID*) {
  return com::E_NOTIMPL;
}

com::HRESULT TOxEventSink::Invoke(com::DISPID id, const com::GUID&, com::LCID, std::uint16_t,
                                  com::DISPPARAMS* params, com::VARIANT*, com::EXCEPINFO* excep,
                                  std::uint32_t*) {
  std::uint32_t count = params ? params->cArgs : 0;
  // Capping named at count keeps the unsigned count - named below from wrapping round.
  std::uint32_t named = params ? std::min(params->cNamedArgs, count) : 0;
  std::vector<com::VARIANT> args(count);
  for (auto& slot : args) {
    com::VariantInit(&slot);
    slot.vt = com::VT_ERROR;
    slot.scode = com::DISP_E_PARAMNOTFOUND;
  }
  // Positional arguments follow the named ones in rgvarg, last first.
  for (std::uint32_t i = 0; i < count - named; ++i) args[i] = params->rgvarg[count - 1 - i];
  for (std::uint32_t j = 0; j < named; ++j) {
    // Without an array of names each named argument gets -1 and is left out.
    com::DISPID at = params->rgdispidNamedArgs ? params->rgdispidNamedArgs[j] : -1;
    if (at >= 0 && static_cast<std::uint32_t>(at) < count) args[at] = params->rgvarg[j];
  }
  try {
    // With an empty handler the event is dropped and still answers S_OK.
    if (handler_) handler_(component_, event_iid_, id, args);
  } catch (const std::exception& e) {
    if (excep) {
      *excep = com::EXCEPINFO();
      // The string passes to the caller, who frees it under COM's rules.
      excep->bstrDescription = com::SysAllocString(com::AnsiToWide(e.what()));
      excep->scode = com::E_FAIL;
    }
    return com::DISP_E_EXCEPTION;
  }
  return com::S_OK;
}

TOxEventAdapter::TOxEventAdapter(com::IUnknown* server, TOxEventHandler handler,
                                 rtl::TComponent* component)
    : server_(server), handler_(std::move(handler)), component_(component) {}

TOxEventAdapter::~TOxEventAdapter() { sinks_.clear(); }

void TOxEventAdapter::AddSink(const com::GUID& event_iid) {
  if (IndexOfSink(event_iid) >= 0) return;
  // If registration throws, nothing has been added yet, so sinks_ stays as it was.
  sinks_.push_back(std::make_unique<TOxEventSink>(server_.Get(), event_iid, handler_, component_));
}

int TOxEventAdapter::IndexOfSink(const com::GUID& event_iid) const {
  int found = -1;
  for (int i = 0; i < static_cast<int>(sinks_.size()); ++i)
    if (sinks_[i]->EventIID() == event_iid) found = i;
  return found;
}

}  // namespace ox
