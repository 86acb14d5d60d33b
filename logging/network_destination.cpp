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
  else if (rtl::SameText(name, "RemoteDestinationDetails")) remote_ = std::string(value);
  else RaiseUnknownOption(DestName(), name);
}

std::string TNetworkDestination::GetDestinationString() const {
  if (!active_) return std::string();
  std::string out = DestName() + "[Host=" + host_ + ";Port=" + rtl::IntToStr(port_);
  if (!remote_.empty()) out += ";RemoteDestinationDetails=" + remote_;
  return out + "]";
}

}  // namespace beacon
