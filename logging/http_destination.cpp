/*
 * Holds the settings of a web server destination and converts between option text and fields.
 * SetOption stores single options as they come, without checking how they fit together; Validate
 * does that afterwards and also fills in the default alias. GetDestinationString then renders the
 * fields in the option names that SetOption accepts.
 */
#include "logging/http_destination.h"

#include "logging/destination_error.h"
#include "logging/log_file_destination.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/number_text.h"

namespace beacon {

void THttpDestination::Assign(const rtl::TPersistent* source) {
  TBaseDestination::Assign(source);
  // A source of another kind fails the cast, and then just the base class part is assigned.
  if (const auto* other = dynamic_cast<const THttpDestination*>(source)) {
    SetURL(other->URL());
    SetAlias(other->Alias());
    SetProxyServer(other->ProxyServer());
    SetProxyPort(other->ProxyPort());
    SetProxyUsername(other->ProxyUsername());
    SetProxyPassword(other->ProxyPassword());
  }
}

void THttpDestination::Validate() {
  // An inactive destination may be incomplete: nothing is checked and the alias is not filled in.
  if (!active_) return;
  if (url_.empty()) RaiseMissingParameter(DestName(), "URL");
  if (alias_.empty()) alias_ = "Default";
  // Port 0 means not set. Text that is not a number also becomes 0 in SetOption, so with a proxy
  // server it is refused here.
  if (!proxy_server_.empty() && proxy_port_ == 0) RaiseMissingParameter(DestName(), "ProxyPort");
}

void THttpDestination::Reset() {
  TBaseDestination::Reset();
  url_.clear();
  alias_.clear();
  proxy_server_.clear();
  proxy_port_ = 0;
  proxy_username_.clear();
  proxy_password_.clear();
}

void THttpDestination::SetOption(std::string_view name, std::string_view value) {
  const std::string text(value);
  if (rtl::SameText(name, "URL")) url_ = text;
  else if (rtl::SameText(name, "Alias")) alias_ = text;
  else if (rtl::SameText(name, "ProxyServer")) proxy_server_ = text;
  else if (rtl::SameText(name, "ProxyPort")) proxy_port_ = OptionToInt(value);
  else if (rtl::SameText(name, "ProxyUsername")) proxy_username_ = text;
  else if (rtl::SameText(name, "ProxyPassword")) proxy_password_ = text;
  else RaiseUnknownOption(DestName(), name);
}

std::string THttpDestination::GetDestinationString() const {
  if (!active_) return std::string();
  std::string out = DestName() + "[URL=" + url_ + ";Alias=" + alias_;
  // Port, user name and password are rendered just with a proxy server; without one they stay in
  // the fields but are missing from the text.
  if (!proxy_server_.empty()) {
    out += ";ProxyServer=" + proxy_server_ + ";ProxyPort=" + rtl::IntToStr(proxy_port_);
    if (!proxy_username_.empty()) out += ";ProxyUsername=" + proxy_username_;
    if (!proxy_password_.empty()) out += ";ProxyPassword=" + proxy_password_;
  }
  return out + "]";
}

}  // namespace beacon
