/*
 * Finds the program to start by trying two registry keys in turn and then a built-in name.
 */
#include "logging/dispatcher_path.h"

#include "platform/os/registry_ini.h"

namespace beacon {

bool ReadRegistryValue(const std::string& key, const std::string& name, std::string& value) {
  os::TRegistryIniFile registry(os::KEY_READ);
  registry.SetRootKey(os::HKEY_LOCAL_MACHINE);
  value.clear();
  if (!registry.OpenKey(key, false)) return false;
  value = registry.ReadString("", name, "");
  return true;
}

std::string GetDispatcherPath() {
  std::string path;
  // The second key is tried when the first is missing, not when it merely lacks the value; that
  // case leaves path empty and gives the default name.
  if (!ReadRegistryValue(kDispatcherKey, "Dispatcher", path))
    ReadRegistryValue(kDispatcherPolicyKey, "Dispatcher", path);
  return path.empty() ? std::string(kDefaultDispatcherProgram) : path;
}

}  // namespace beacon
