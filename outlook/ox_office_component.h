// TOxOfficeComponent: the base of components that drive an Office application
// running as a COM server.
//
// Connected := True runs DoConnect, the after-connect step and OnOxConnect;
// Connected := False runs OnOxDisconnect, DoDisconnect and clears the version
// code.  An unchanged value does nothing; while the component is being loaded
// the value is only kept and Loaded applies it.  A failed connect leaves the
// component disconnected with version code 0 and passes the error on.
//
// CreateServerObject makes the server object: from OnGetInstance when its
// handler supplies one (asked for the requested interface), else through the
// class registry on this machine (class context 5), or, with a MachineName,
// through the extended creation routine (remote only, 16, when the name is not
// this computer's; 21 otherwise), which must have been found at the layer's
// start-up ("You must install DCOM in order to run objects remotely.").
// Creation failures are reported by the HRESULT.
//
// The version code: 0 unknown, then 2, 3, 4 as the descendant or
// VersionFromString sets it; valid only while connected.
//
// C++ cannot call a descendant's operations from a base destructor, so each
// concrete descendant disconnects (Connected := False) in its own destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "outlook/ox_base_component.h"
#include "outlook/ox_event_sink.h"
#include "platform/com/dispatch.h"
#include "platform/rtl/strings.h"

namespace ox {

enum TOxPropDirection { pdToServer, pdFromServer };

using TOxNotifyEvent = std::function<void(rtl::TComponent* sender)>;
using TOxGetInstanceEvent =
    std::function<void(rtl::TComponent* sender, com::ComPtr<com::IDispatch>& instance,
                       const com::GUID& clsid, const com::GUID& iid)>;

class TOxOfficeComponent : public TOxBaseComponent {
 public:
  explicit TOxOfficeComponent(rtl::TComponent* owner) : TOxBaseComponent(owner) {}
  std::string ClassName() const override { return "TOxOfficeComponent"; }

  bool Connected() { return GetConnected(); }
  void SetConnected(bool value);
  // Whether connected; when not and raise is set, raises the method or the
  // property message.
  bool CheckConnected(bool raise, bool for_property);

  const std::string& MachineName() const { return machine_name_; }
  void SetMachineName(const std::string& value);
  TOxPropDirection PropDirection() const { return prop_direction_; }
  void SetPropDirection(TOxPropDirection value) { prop_direction_ = value; }
  // True while a connect or a disconnect runs.
  bool Changing() const { return changing_; }

  TOxNotifyEvent OnOxConnect;
  TOxNotifyEvent OnOxDisconnect;
  TOxGetInstanceEvent OnGetInstance;

  void Loaded() override;

  // The virtual operations, in their order.
  virtual std::uint8_t VersionFromString(const std::string& text);
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  virtual void DoOxConnect();
  virtual void DoOxDisconnect();
  virtual void DoGetInstance(const com::GUID& clsid, const com::GUID& iid,
                             com::ComPtr<com::IDispatch>& instance);
  virtual void AfterConnect() {}
  virtual std::uint8_t OfficeVersion();
  virtual std::string ServerVersionText() { return {}; }
  virtual void ConnectEvents(com::IUnknown* server, const com::GUID& event_iid);
  virtual bool GetConnected() = 0;
  virtual com::HRESULT CreateServerObject(const com::GUID& clsid, const com::GUID& iid,
                                          void** object);
  virtual com::ComPtr<com::IDispatch> GetServerObject(int index) = 0;
  virtual void GetServerInfo(rtl::TStrings& lines) = 0;
  virtual void GetFileFilter(std::string& filter, std::string& extension);
  virtual void DispatchEvent(const com::GUID& event_iid, com::DISPID id,
                             std::span<com::VARIANT> args) = 0;

  TOxEventAdapter* EventAdapter() const { return adapter_.get(); }

 protected:
  // Frees the event adapter, which unregisters its sinks.
  void FreeEventAdapter() { adapter_.reset(); }
  std::uint8_t version_code_ = 0;

 private:
  std::string machine_name_;
  TOxPropDirection prop_direction_ = pdToServer;
  bool loaded_connected_ = false;
  bool changing_ = false;
  std::unique_ptr<TOxEventAdapter> adapter_;
};

}  // namespace ox
