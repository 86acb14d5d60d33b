/*
 * Builds the message texts of EBeaconInvalidDestination in one place and throws it; none of the
 * functions returns, so a caller such as KindOf needs no value after the call.
 */
#include "logging/destination_error.h"

namespace beacon {

void RaiseMissingParameter(std::string_view kind, std::string_view parameter) {
  throw EBeaconInvalidDestination("Invalid " + std::string(kind) +
                                  " Destination -- missing or incorrect " +
                                  std::string(parameter) + " parameter");
}

// An empty option name leaves two blanks in the text: "unknown  parameter".
void RaiseUnknownOption(std::string_view kind, std::string_view option) {
  throw EBeaconInvalidDestination("Invalid " + std::string(kind) +
                                  " Destination Option -- unknown " + std::string(option) +
                                  " parameter");
}

void RaiseUnknownKind(std::string_view kind_text) {
  throw EBeaconInvalidDestination("Invalid Destination Type -- " + std::string(kind_text) +
                                  " is not recognized");
}

}  // namespace beacon
