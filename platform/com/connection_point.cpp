/*
 * Keeps the connected event sinks in one list under a mutex and delivers events to them. Advise
 * adds an entry under a fresh cookie, Unadvise and Clear take entries out, and Fire works on a
 * copy of the list. Sinks are queried, invoked and released outside the mutex, because a sink that
 * called back into the point would otherwise block on a lock its own thread holds.
 */
#include "platform/com/connection_point.h"

namespace com {

HRESULT ConnectionPoint::QueryInterface(const GUID& iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IUnknown::kIID || iid == IConnectionPoint::kIID)
    return ReturnInterface<IConnectionPoint>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(GUID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = container_;
  // The caller gets a counted reference and must release it, although the point itself holds none.
  if (container_) container_->AddRef();
  return container_ ? S_OK : E_UNEXPECTED;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  void* events = nullptr;
  // The sink answers the event interface with its dispatch interface.
  if (Failed(sink->QueryInterface(iid_, &events)) || !events) return CONNECT_E_CANNOTCONNECT;
  auto dispatch = ComPtr<IDispatch>::Attach(static_cast<IDispatch*>(events));
  std::lock_guard guard(lock_);
  *cookie = next_cookie_++;
  connections_.push_back({*cookie, std::move(dispatch)});
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t cookie) {
  ComPtr<IDispatch> dropped;  // released outside the lock
  std::lock_guard guard(lock_);
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->cookie == cookie) {
      dropped = std::move(it->sink);
      connections_.erase(it);
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

void ConnectionPoint::Fire(DISPID id, DISPPARAMS* params) {
  // Each copy counts its own reference, so a sink that unadvises during the loop stays alive, and
  // is still called if its turn has not come.
  std::vector<ComPtr<IDispatch>> sinks;
  {
    std::lock_guard guard(lock_);
    for (auto& c : connections_) sinks.push_back(c.sink);
  }
  for (auto& sink : sinks) {
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep;
    std::uint32_t arg_err = 0;
    sink->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, &result, &excep,
                 &arg_err);
    VariantClear(&result);
    // The caller owns these strings. The HRESULT is not looked at, so one failing sink does not
    // stop the rest.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
  }
}

std::size_t ConnectionPoint::SinkCount() const {
  std::lock_guard guard(lock_);
  return connections_.size();
}

void ConnectionPoint::Clear() {
  // Declared before the guard and so destroyed after it: the sinks are released once the mutex is
  // free.
  std::vector<Connection> dropped;
  std::lock_guard guard(lock_);
  dropped.swap(connections_);
}

}  // namespace com
