// The exceptions and messages of the Outlook automation client.
//
// EOxOfficeError carries one of the layer's messages; EEventSinkException is
// raised when a sink cannot be registered with a server.  Failing HRESULTs of
// calls on the server raise com::EOleSysError instead.
#pragma once

#include "platform/rtl/exception.h"

namespace ox {

class EOxOfficeError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class EEventSinkException : public rtl::Exception {
 public:
  EEventSinkException() : rtl::Exception("Cannot Register Events") {}
};

inline constexpr const char* kMsgPropertyWhileConnected =
    "This property cannot be set while the server is connected.";
inline constexpr const char* kMsgInstallDcom =
    "You must install DCOM in order to run objects remotely.";
inline constexpr const char* kMsgCreateOutlookFailed = "Failed to create Outlook instance.";
inline constexpr const char* kMsgNoMapiNamespace = "Failed to find MAPI namespace.";
inline constexpr const char* kMsgConnectedForMethod =
    "You must be connected in order to call this method.";
inline constexpr const char* kMsgConnectedForProperty =
    "You must be connected in order to access this property.";
inline constexpr const char* kMsgOutlook97 =
    "Outlook 97 is not supported.  Please update to a newer version of Outlook.";

}  // namespace ox
