// EBeaconInvalidDestination: the one error of destination descriptions, with the
// three message forms (a missing or wrong parameter, an unknown option, an
// unknown destination kind).
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/exception.h"

namespace beacon {

class EBeaconInvalidDestination : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// "Invalid <kind> Destination -- missing or incorrect <parameter> parameter"
[[noreturn]] void RaiseMissingParameter(std::string_view kind, std::string_view parameter);
// "Invalid <kind> Destination Option -- unknown <option> parameter"
[[noreturn]] void RaiseUnknownOption(std::string_view kind, std::string_view option);
// "Invalid Destination Type -- <kind text> is not recognized"
[[noreturn]] void RaiseUnknownKind(std::string_view kind_text);

}  // namespace beacon
