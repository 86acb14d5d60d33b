// Connection points: how a server calls back the event sinks of its clients.
//
// IConnectionPointContainer::FindConnectionPoint answers the connection point
// of one outgoing (event) interface.  IConnectionPoint::Advise asks the sink
// for that interface, keeps the answer and hands back a cookie (1, 2, ...
// per point); Unadvise with the cookie drops it (CONNECT_E_NOCONNECTION for an
// unknown cookie).  ConnectionPoint is the server-side implementation: Fire
// calls Invoke on every connected sink, on a snapshot of the list so a sink may
// unadvise while being called.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/com/dispatch.h"

namespace com {

class IConnectionPointContainer;

class IConnectionPoint : public IUnknown {
 public:
  static constexpr GUID kIID =
      MakeGuid(0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  virtual HRESULT GetConnectionInterface(GUID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

 protected:
  ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown {
 public:
  static constexpr GUID kIID =
      MakeGuid(0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  virtual HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

class ConnectionPoint final : public ComObject<IConnectionPoint> {
 public:
  // container is not counted: it owns the point and outlives it.
  ConnectionPoint(IConnectionPointContainer* container, const GUID& iid)
      : container_(container), iid_(iid) {}

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  HRESULT GetConnectionInterface(GUID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
  HRESULT Unadvise(std::uint32_t cookie) override;

  // Calls every sink with the event's arguments (last first, as Invoke wants).
  void Fire(DISPID id, DISPPARAMS* params);
  std::size_t SinkCount() const;
  // Drops every sink (the server shuts down).
  void Clear();

 private:
  struct Connection {
    std::uint32_t cookie;
    ComPtr<IDispatch> sink;
  };
  IConnectionPointContainer* container_;
  GUID iid_;
  mutable std::mutex lock_;
  std::vector<Connection> connections_;
  std::uint32_t next_cookie_ = 1;
};

}  // namespace com
