// TNetworkDestination and its two kinds, TTcpDestination ("TCP", port 3434) and
// TUdpDestination ("UDP", port 3435): a remote dispatcher reached over the
// network, which files the messages by RemoteDestinationString.  Host starts as
// the loopback host name.  Renders "TCP[Host=..;Port=..;RemoteDestinationDetails=..]".
#pragma once

#include <string>

#include "logging/destination_kind.h"

namespace beacon {

// The local machine's loopback host name.
inline constexpr const char* kLoopbackHostName = "localhost";

class TNetworkDestination : public TBaseDestination {
 public:
  TNetworkDestination(TBeaconDestination* owner, std::string dest_name, int default_port)
      : TBaseDestination(owner, std::move(dest_name)), default_port_(default_port) {
    Reset();
  }
  std::string ClassName() const override { return "TNetworkDestination"; }

  const std::string& Host() const { return host_; }
  void SetHost(const std::string& value) { Store(host_, value); }
  int Port() const { return port_; }
  void SetPort(int value) { Store(port_, value); }
  const std::string& RemoteDestinationString() const { return remote_; }
  void SetRemoteDestinationString(const std::string& value) { Store(remote_, value); }

  void Assign(const rtl::TPersistent* source) override;
  void Validate() override;
  void Reset() override;
  void SetOption(std::string_view name, std::string_view value) override;
  std::string GetDestinationString() const override;

 private:
  int default_port_;
  std::string host_;
  int port_ = 0;
  std::string remote_;
};

class TTcpDestination : public TNetworkDestination {
 public:
  explicit TTcpDestination(TBeaconDestination* owner) : TNetworkDestination(owner, "TCP", 3434) {}
  std::string ClassName() const override { return "TTcpDestination"; }
};

class TUdpDestination : public TNetworkDestination {
 public:
  explicit TUdpDestination(TBeaconDestination* owner) : TNetworkDestination(owner, "UDP", 3435) {}
  std::string ClassName() const override { return "TUdpDestination"; }
};

}  // namespace beacon
