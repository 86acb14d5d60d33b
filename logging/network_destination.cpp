#include "logging/network_destination.h"

#include "logging/destination_error.h"
#include "logging/log_file_destination.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/number_text.h"

namespace beacon {

void TNetworkDestination::Assign(const rtl::TPersistent* source) {
  TBaseDestination::Assign(source);
  const auto* other = dynamic_cast<const TNetworkDestination*>(source);
  if (other != nullptr && other->ClassName() == ClassName()) {
    SetHost(other->Host());
    SetPort(other->Port());
    SetRemoteDestinationString(other->RemoteDestinationString());
  }
}

void TNetworkDestination::Validate() {
  if (active_ && host_.empty()) RaiseMissingParameter(DestName(), "Host");
}

void TNetworkDestination::Reset() {
  TBaseDestination::Reset();
  host_ = kLoopbackHostName;
  port_ = default_port_;
  remote_ = "Viewer";
}

void TNetworkDestination::SetOption(std::string_view name, std::string_view value) {
  if (rtl::SameText(name, "Host")) host_ = std::string(value);
  else if (rtl::SameText(name, "Port")) port_ = OptionToInt(value);
  // An empty value is the reset one: the destination string leaves empty
  // details out, so a text that gave empty details would read back as the
  // reset destination instead.
  else if (rtl::SameText(name, "RemoteDestinationDetails"))
    remote_ = value.empty() ? std::string("Viewer") : std::string(value);
  else RaiseUnknownOption(DestName(), name);
}

std::string TNetworkDestination::GetDestinationString() const {
  if (!active_) return std::string();
  std::string out = DestName() + "[Host=" + host_ + ";Port=" + rtl::IntToStr(port_);
  if (!remote_.empty()) out += ";RemoteDestinationDetails=" + remote_;
  return out + "]";
}

}  // namespace beacon
