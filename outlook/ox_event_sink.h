// Event sinks: how a component receives the events a COM server raises.
//
// TOxEventSink is an IDispatch object registered with one server object for
// one event interface (through the server's connection point); every event
// call is handed to the event handler with the component, the interface, the
// DISPID and the arguments in their declared order.  Its lifetime belongs to
// its adapter: AddRef and Release answer 1 and change nothing.  Registration
// that fails raises EEventSinkException ("Cannot Register Events"); a failed
// unregistration is ignored.
//
// Arguments: COM passes them last first, named ones in front.  The handler
// gets one slot per argument: positional argument k in slot k, a named
// argument in the slot its DISPID gives (named arguments with other DISPIDs
// are left out), and any slot that nothing fills holds VT_ERROR with
// DISP_E_PARAMNOTFOUND (COM's "missing argument").  Slots are shallow copies
// of the caller's values; by-reference values still point into the caller.
// A handler that raises does not unwind into the server: Invoke answers
// DISP_E_EXCEPTION with the exception's message in the exception information.
//
// TOxEventAdapter keeps the sinks of one component and one server object, at
// most one per event interface, and frees (unregisters) them when freed.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/com/connection_point.h"
#include "platform/rtl/component.h"

namespace ox {

using TOxEventHandler = std::function<void(rtl::TComponent* component, const com::GUID& iid,
                                           com::DISPID id, std::span<com::VARIANT> args)>;

class TOxEventSink final : public com::IDispatch {
 public:
  TOxEventSink(com::IUnknown* server, const com::GUID& event_iid, TOxEventHandler handler,
               rtl::TComponent* component);
  ~TOxEventSink();
  TOxEventSink(const TOxEventSink&) = delete;
  TOxEventSink& operator=(const TOxEventSink&) = delete;

  const com::GUID& EventIID() const { return event_iid_; }
  std::uint32_t Cookie() const { return cookie_; }

  com::HRESULT QueryInterface(const com::GUID& iid, void** object) override;
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  com::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  com::HRESULT GetTypeInfo(std::uint32_t index, com::LCID lcid, com::ITypeInfo** info) override;
  com::HRESULT GetIDsOfNames(const com::GUID& iid, const char16_t* const* names,
                             std::uint32_t count, com::LCID lcid, com::DISPID* ids) override;
  com::HRESULT Invoke(com::DISPID id, const com::GUID& iid, com::LCID lcid, std::uint16_t flags,
                      com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excep,
                      std::uint32_t* arg_err) override;

 private:
  // Asks the server for the connection point of the event interface.
  com::HRESULT FindPoint(com::ComPtr<com::IConnectionPoint>* point) const;

  com::ComPtr<com::IUnknown> server_;
  TOxEventHandler handler_;
  rtl::TComponent* component_;
  com::GUID event_iid_;
  std::uint32_t cookie_ = 0;
};

class TOxEventAdapter {
 public:
  TOxEventAdapter(com::IUnknown* server, TOxEventHandler handler, rtl::TComponent* component);
  ~TOxEventAdapter();
  TOxEventAdapter(const TOxEventAdapter&) = delete;
  TOxEventAdapter& operator=(const TOxEventAdapter&) = delete;

  // Registers a sink for the interface unless one is there already.
  void AddSink(const com::GUID& event_iid);
  // Index of the (last) sink of the interface, or -1.
  int IndexOfSink(const com::GUID& event_iid) const;
  int SinkCount() const { return static_cast<int>(sinks_.size()); }
  TOxEventSink* Sink(int index) const { return sinks_.at(index).get(); }

 private:
  com::ComPtr<com::IUnknown> server_;
  TOxEventHandler handler_;
  rtl::TComponent* component_;
  std::vector<std::unique_ptr<TOxEventSink>> sinks_;
};

}  // namespace ox
