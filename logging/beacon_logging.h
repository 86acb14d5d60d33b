// The logging client's process-wide objects and their start-up and shut-down.
//
// InitializeBeaconLogging creates the manager, then the global logger (no
// owner, enabled, the manager's default destination) and installs
// BeaconAssertHandler as the assertion hook.  FinalizeBeaconLogging undoes this
// in reverse: it first puts the previous hook back, so no assertion can reach
// the freed objects, then frees the global logger and the manager (which
// unregisters every dispatch id).  Both are called once, in the program's
// start-up and shut-down sequence; TBeaconLoggingScope does the pair.
#pragma once

#include <string>

#include "logging/logger.h"
#include "logging/manager.h"

namespace beacon {

// nullptr before start-up and after shut-down.
TBeaconManager* BeaconManager();
TBeaconLogger* BeaconLogger();

void InitializeBeaconLogging();
void FinalizeBeaconLogging();

class TBeaconLoggingScope {
 public:
  TBeaconLoggingScope() { InitializeBeaconLogging(); }
  ~TBeaconLoggingScope() { FinalizeBeaconLogging(); }
  TBeaconLoggingScope(const TBeaconLoggingScope&) = delete;
  TBeaconLoggingScope& operator=(const TBeaconLoggingScope&) = delete;
};

// The assertion hook: by the manager's AssertMode, 1 or 2 log the failure
// through the global logger as an error ("Assertion Failed: %s\rFile: %s\r
// Line: %d\rAddress: %p"), 0 or 2 raise EAssertionFailed.  Without a manager
// it raises.
void BeaconAssertHandler(const std::string& message, const std::string& file_name,
                         int line_number, const void* error_addr);

}  // namespace beacon
