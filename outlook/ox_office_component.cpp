/*
 * Carries a component through connecting and disconnecting, and creates the COM object it drives.
 * SetConnected fixes the order of steps and leaves the real work to the descendant's DoConnect and
 * DoDisconnect, which in turn can call CreateServerObject and ConnectEvents here. Events come back
 * through the adapter into the descendant's DispatchEvent. The steps share version_code_, which
 * has a meaning only while connected, and changing_, which is set for the length of a change.
 */
#include "outlook/ox_office_component.h"

#include "outlook/ox_errors.h"
#include "outlook/ox_shared.h"
#include "platform/com/class_registry.h"
#include "platform/com/computer_name.h"
#include "platform/com/wide_text.h"
#include "platform/rtl/ansi_case.h"

namespace ox {

void TOxOfficeComponent::SetConnected(bool value) {
  if (HasState(rtl::csLoading)) {
    loaded_connected_ = value;
    return;
  }
  if (value == GetConnected()) return;
  // Clears changing_ on every way out, including an exception from DoConnect or from a handler.
  struct Flag {
    bool& flag;
    explicit Flag(bool& f) : flag(f) { flag = true; }
    ~Flag() { flag = false; }
  } changing(changing_);
  if (value) {
    try {
      DoConnect();
    } catch (...) {
      version_code_ = 0;
      throw;
    }
    // Outside the try block: an error from here on is passed to the caller, but the component
    // stays connected and keeps its version code.
    AfterConnect();
    DoOxConnect();
  } else {
    // The handler runs first so that it can still use the server, which DoDisconnect then
    // releases.
    DoOxDisconnect();
    DoDisconnect();
    version_code_ = 0;
  }
}

bool TOxOfficeComponent::CheckConnected(bool raise, bool for_property) {
  bool connected = GetConnected();
  if (!connected && raise)
    throw EOxOfficeError(for_property ? kMsgConnectedForProperty : kMsgConnectedForMethod);
  return connected;
}

void TOxOfficeComponent::SetMachineName(const std::string& value) {
  // The comparison ignores case and comes before the connected check, so setting the same name
  // again is allowed while connected, and a change of case alone keeps the old spelling.
  if (rtl::SameText(value, machine_name_)) return;
  if (GetConnected()) throw EOxOfficeError(kMsgPropertyWhileConnected);
  machine_name_ = value;
}

void TOxOfficeComponent::Loaded() {
  // The base must end the loading state first, or SetConnected would only store the value again.
  TOxBaseComponent::Loaded();
  if (loaded_connected_) SetConnected(true);
}

std::uint8_t TOxOfficeComponent::VersionFromString(const std::string& text) {
  if (text.empty()) return 0;
  std::size_t dot = text.find('.');
  // A leading dot does not split the text: ".9" is read whole, fails at the dot and gives 1, while
  // "9.0" gives the major "9" and code 3.
  std::string major = (dot == std::string::npos || dot == 0) ? text : text.substr(0, dot);
  // A decimal integer, optionally signed.
  std::size_t i = (major[0] == '+' || major[0] == '-') ? 1 : 0;
  if (i == major.size()) return 1;
  long value = 0;
  for (; i < major.size(); ++i) {
    if (major[i] < '0' || major[i] > '9') return 1;
    value = value * 10 + (major[i] - '0');
    // Stops long before value could overflow a long, however many digits follow.
    if (value > 1000000) return 1;
  }
  if (major[0] == '-') return 1;
  return value == 9 ? 3 : value == 10 ? 4 : 1;
}

void TOxOfficeComponent::DoOxConnect() {
  if (OnOxConnect) OnOxConnect(this);
}

void TOxOfficeComponent::DoOxDisconnect() {
  if (OnOxDisconnect) OnOxDisconnect(this);
}

void TOxOfficeComponent::DoGetInstance(const com::GUID& clsid, const com::GUID& iid,
                                       com::ComPtr<com::IDispatch>& instance) {
  if (OnGetInstance) OnGetInstance(this, instance, clsid, iid);
}

std::uint8_t TOxOfficeComponent::OfficeVersion() {
  if (GetConnected() && version_code_ == 0) version_code_ = VersionFromString(ServerVersionText());
  return version_code_;
}

void TOxOfficeComponent::ConnectEvents(com::IUnknown* server, const com::GUID& event_iid) {
  adapter_ = std::make_unique<TOxEventAdapter>(
      server,
      [](rtl::TComponent* component, const com::GUID& iid, com::DISPID id,
         std::span<com::VARIANT> args) {
        static_cast<TOxOfficeComponent*>(component)->DispatchEvent(iid, id, args);
      },
      this);
  // If this raises, adapter_ is already set, and the descendant's clean-up has to free it.
  adapter_->AddSink(event_iid);
}

com::HRESULT TOxOfficeComponent::CreateServerObject(const com::GUID& clsid, const com::GUID& iid,
                                                    void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  com::ComPtr<com::IDispatch> instance;
  DoGetInstance(clsid, iid, instance);
  if (instance) {
    // The handler's object must offer the interface the caller will use.
    return instance->QueryInterface(iid, object);
  }
  if (machine_name_.empty())
    return com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER | com::CLSCTX_LOCAL_SERVER,
                                 iid, object);
  com::CoCreateInstanceExProc create_ex = OxCreateInstanceEx();
  if (!create_ex) throw EOxOfficeError(kMsgInstallDcom);
  std::string computer = com::ComputerName();
  // An unknown computer name counts as a possible match and leaves the local contexts open.
  std::uint32_t context = (!computer.empty() && !rtl::SameText(computer, machine_name_))
                              ? com::CLSCTX_REMOTE_SERVER
                              : com::CLSCTX_INPROC_SERVER | com::CLSCTX_LOCAL_SERVER |
                                    com::CLSCTX_REMOTE_SERVER;
  // Must outlive the creation call, because server.pwszName points into it.
  std::u16string machine = com::AnsiToWide(machine_name_);
  com::COSERVERINFO server;
  server.pwszName = machine.c_str();
  com::MULTI_QI request;
  request.pIID = &iid;
  com::HRESULT hr = create_ex(clsid, nullptr, context, &server, 1, &request);
  // The call can succeed while the one requested interface fails, so that interface's own result
  // decides.
  if (com::Succeeded(hr)) hr = request.hr;
  if (com::Succeeded(hr)) {
    *object = request.pItf;
  } else if (request.pItf) {
    request.pItf->Release();
  }
  return hr;
}

void TOxOfficeComponent::GetFileFilter(std::string& filter, std::string& extension) {
  filter = "All Files|*.*";
  extension.clear();
}

}  // namespace ox
