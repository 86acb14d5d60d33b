/*
 * Maps class identifiers to factories and creates objects through them. Both creation calls end in
 * Create, which copies the factory out, checks the request, runs the factory and records the
 * outcome. The extended call then asks the first object for the remaining interfaces. One mutex
 * guards the whole registry and is held only for short reads and writes.
 */
#include "platform/com/class_registry.h"

#include <mutex>
#include <unordered_map>

#include "platform/com/computer_name.h"
#include "platform/com/ole_init.h"
#include "platform/com/wide_text.h"
#include "platform/rtl/ansi_case.h"

namespace com {

namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<GUID, ClassFactory, GuidHash> classes;
  bool extended = false;
  CreationRecord last;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

HRESULT Create(const GUID& clsid, IUnknown* outer, std::uint32_t context,
               const std::string& machine, const GUID& iid, void** object) {
  *object = nullptr;
  Registry& r = TheRegistry();
  ClassFactory factory;
  HRESULT hr = S_OK;
  {
    // The factory is copied so that it can run without the lock. The mutex is not recursive, so a
    // factory that used the registry would otherwise deadlock, and unregistering the class
    // meanwhile cannot destroy the running copy.
    std::lock_guard guard(r.lock);
    auto it = r.classes.find(clsid);
    if (it != r.classes.end()) factory = it->second;
  }
  bool here = machine.empty() || rtl::SameText(machine, ComputerName());
  // The first failing test decides the answer: an unregistered class on another machine reports
  // the missing server, not the missing class.
  if (OleInitCount() == 0) hr = CO_E_NOTINITIALIZED;
  else if (outer) hr = CLASS_E_NOAGGREGATION;
  else if (!here || (context & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)) == 0)
    hr = HRESULT_RPC_S_SERVER_UNAVAILABLE;
  else if (!factory) hr = REGDB_E_CLASSNOTREG;
  else hr = factory(iid, object);
  if (Failed(hr)) *object = nullptr;
  std::lock_guard guard(r.lock);
  // Failures are recorded too, but requests that the public functions refuse for bad pointers or a
  // zero count never get here.
  r.last = CreationRecord{clsid, context, machine, hr};
  return hr;
}

}  // namespace

void RegisterClassFactory(const GUID& clsid, ClassFactory factory) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.classes[clsid] = std::move(factory);
}

void UnregisterClassFactory(const GUID& clsid) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.classes.erase(clsid);
}

bool IsClassRegistered(const GUID& clsid) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  return r.classes.count(clsid) != 0;
}

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, std::uint32_t context,
                         const GUID& iid, void** object) {
  if (!object) return E_POINTER;
  return Create(clsid, outer, context, std::string(), iid, object);
}

HRESULT CoCreateInstanceEx(const GUID& clsid, IUnknown* outer, std::uint32_t context,
                           COSERVERINFO* server, std::uint32_t count, MULTI_QI* results) {
  if (count == 0 || !results) return E_INVALIDARG;
  std::string machine;
  if (server && server->pwszName) machine = WideToAnsi(server->pwszName);
  void* object = nullptr;
  HRESULT hr = Create(clsid, outer, context, machine, *results[0].pIID, &object);
  for (std::uint32_t i = 0; i < count; ++i) results[i].pItf = nullptr;
  if (Failed(hr)) {
    for (std::uint32_t i = 0; i < count; ++i) results[i].hr = hr;
    return hr;
  }
  auto* first = static_cast<IUnknown*>(object);
  results[0].pItf = first;
  results[0].hr = S_OK;
  bool all = true;
  for (std::uint32_t i = 1; i < count; ++i) {
    void* other = nullptr;
    // Each success adds a reference that the caller must release separately.
    results[i].hr = first->QueryInterface(*results[i].pIID, &other);
    results[i].pItf = static_cast<IUnknown*>(other);
    all = all && Succeeded(results[i].hr);
  }
  // This is a success code: if the second of two interfaces is refused, the first is still handed
  // over, so callers must check each hr.
  return all ? S_OK : MakeHResult(0x00040012u);  // CO_S_NOTALLINTERFACES
}

void SetExtendedCreationAvailable(bool available) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.extended = available;
}

CoCreateInstanceExProc FindCoCreateInstanceEx() {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  return r.extended ? &CoCreateInstanceEx : nullptr;
}

CreationRecord LastCreation() {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  return r.last;
}

}  // namespace com
