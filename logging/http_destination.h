// THttpDestination: the "HTTP" kind of a destination description, a web server
// reached by URL under an alias, optionally through a proxy.  Validation fills
// an empty Alias with "Default".  Renders "HTTP[URL=..;Alias=..;ProxyServer=..;
// ProxyPort=..;ProxyUsername=..;ProxyPassword=..]", the proxy part only with a
// proxy server and the user and password only when set.
#pragma once

#include <string>

#include "logging/destination_kind.h"

namespace beacon {

class THttpDestination : public TBaseDestination {
 public:
  explicit THttpDestination(TBeaconDestination* owner) : TBaseDestination(owner, "HTTP") {
    Reset();
  }
  std::string ClassName() const override { return "THttpDestination"; }

  const std::string& URL() const { return url_; }
  void SetURL(const std::string& value) { Store(url_, value); }
  const std::string& Alias() const { return alias_; }
  void SetAlias(const std::string& value) { Store(alias_, value); }
  const std::string& ProxyServer() const { return proxy_server_; }
  void SetProxyServer(const std::string& value) { Store(proxy_server_, value); }
  int ProxyPort() const { return proxy_port_; }
  void SetProxyPort(int value) { Store(proxy_port_, value); }
  const std::string& ProxyUsername() const { return proxy_username_; }
  void SetProxyUsername(const std::string& value) { Store(proxy_username_, value); }
  const std::string& ProxyPassword() const { return proxy_password_; }
  void SetProxyPassword(const std::string& value) { Store(proxy_password_, value); }

  void Assign(const rtl::TPersistent* source) override;
  void Validate() override;
  void Reset() override;
  void SetOption(std::string_view name, std::string_view value) override;
  std::string GetDestinationString() const override;

 private:
  std::string url_;
  std::string alias_;
  std::string proxy_server_;
  int proxy_port_ = 0;
  std::string proxy_username_;
  std::string proxy_password_;
};

}  // namespace beacon
