#include "logging/dispatcher_path.h"

#include <cstdlib>
#include <fstream>

#include "logging/destination_syntax.h"
#include "platform/rtl/ansi_case.h"

namespace beacon {

std::string RegistryStandInFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/ferrovane/registry.ini";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/ferrovane/registry.ini";
}

bool ReadRegistryValue(const std::string& key, const std::string& name, std::string& value) {
  value.clear();
  std::ifstream in(RegistryStandInFile(), std::ios::binary);
  bool in_key = false;
  bool found_key = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = TrimText(line);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
      if (found_key) break;  // the first section of that name holds the key
      in_key = rtl::SameText(TrimText(std::string_view(text).substr(1, text.size() - 2)), key);
      found_key = in_key;
      continue;
    }
    if (!in_key) continue;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || !rtl::SameText(TrimText(text.substr(0, eq)), name)) continue;
    std::string v = TrimText(text.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    value = v;
    break;
  }
  return found_key;
}

std::string GetDispatcherPath() {
  std::string path;
  if (!ReadRegistryValue(kDispatcherKey, "Dispatcher", path))
    ReadRegistryValue(kDispatcherPolicyKey, "Dispatcher", path);
  return path.empty() ? std::string(kDefaultDispatcherProgram) : path;
}

}  // namespace beacon
