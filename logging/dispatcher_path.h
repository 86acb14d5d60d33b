// GetDispatcherPath: the dispatcher program to start, as the registry names it.
//
// The registry stand-in is the settings store's INI file:
// $XDG_CONFIG_HOME/ferrovane/registry.ini (XDG_CONFIG_HOME when absolute), else
// $HOME/.config/ferrovane/registry.ini; a key is the section named by its root
// and path ("HKEY_LOCAL_MACHINE\Software\Zorer\Beacon\4.0"), names match without
// regard to case, values lose surrounding blanks and one pair of quotes.
// The value "Dispatcher" is read from the key "\Software\Zorer\Beacon\4.0", and
// only when that key does not exist from "\Software\Policies\Zorer\Beacon\4.0",
// both under HKEY_LOCAL_MACHINE.  An empty result gives the bare program name
// "beacon_dispatcher", which the start-up looks up on PATH.
#pragma once

#include <string>

namespace beacon {

inline constexpr const char* kDefaultDispatcherProgram = "beacon_dispatcher";
inline constexpr const char* kDispatcherKey = "HKEY_LOCAL_MACHINE\\Software\\Zorer\\Beacon\\4.0";
inline constexpr const char* kDispatcherPolicyKey =
    "HKEY_LOCAL_MACHINE\\Software\\Policies\\Zorer\\Beacon\\4.0";

std::string RegistryStandInFile();
// False when the key's section is missing; value is empty when the key exists
// without that value.
bool ReadRegistryValue(const std::string& key, const std::string& name, std::string& value);
std::string GetDispatcherPath();

}  // namespace beacon
