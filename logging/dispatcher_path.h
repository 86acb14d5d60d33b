// GetDispatcherPath: the dispatcher program to start, as the registry names it.
//
// The keys are read from the platform's registry stand-in (os::TRegistryIniFile).
// The value "Dispatcher" is read from the key "\Software\Zorer\Beacon\4.0", and
// only when that key does not exist from "\Software\Policies\Zorer\Beacon\4.0",
// both under HKEY_LOCAL_MACHINE.  An empty result gives the bare program name
// "beacon_dispatcher", which the start-up looks up on PATH.
#pragma once

#include <string>

namespace beacon {

inline constexpr const char* kDefaultDispatcherProgram = "beacon_dispatcher";
// Keys below HKEY_LOCAL_MACHINE.
inline constexpr const char* kDispatcherKey = "\\Software\\Zorer\\Beacon\\4.0";
inline constexpr const char* kDispatcherPolicyKey = "\\Software\\Policies\\Zorer\\Beacon\\4.0";

// Reads a value of a key below HKEY_LOCAL_MACHINE.  False when the key is
// missing; value is empty when the key exists without that value.
bool ReadRegistryValue(const std::string& key, const std::string& name, std::string& value);
std::string GetDispatcherPath();

}  // namespace beacon
