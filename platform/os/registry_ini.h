// TRegistryIniFile: the registry stand-in.  Keys live as sections of one INI file,
// "registry.ini" in the user's configuration folder ($XDG_CONFIG_HOME, else
// $HOME/.config, then "ferrovane"); a key's section is its root name and path
// joined with "\" (for example "HKEY_CURRENT_USER\Software\Temp\Ferrovane").
// Reads and writes name a subkey (the section argument) of the opened key and a
// value in it; missing keys and values give the default.  Key and value names
// match without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/ini_file.h"

namespace os {

// The predefined root keys.
inline constexpr std::uint32_t HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr std::uint32_t HKEY_CURRENT_USER = 0x80000001u;
inline constexpr std::uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr std::uint32_t HKEY_USERS = 0x80000003u;
inline constexpr std::uint32_t HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr std::uint32_t HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr std::uint32_t HKEY_DYN_DATA = 0x80000006u;

// The access mask of a key opened for reading.
inline constexpr std::uint32_t KEY_READ = 0x20019u;

// Name of a predefined root key ("HKEY_CURRENT_USER"); empty for other values.
std::string RootKeyName(std::uint32_t root);
// The file that holds the stand-in registry.
std::string RegistryFileName();

class TRegistryIniFile {
 public:
  explicit TRegistryIniFile(std::uint32_t access) : access_(access) {}

  std::uint32_t Access() const { return access_; }
  std::uint32_t RootKey() const { return root_; }
  void SetRootKey(std::uint32_t root) { root_ = root; }
  // Opens a key path below the root ("\" separated, leading "\" optional); with
  // can_create a missing key is created.  False when it cannot be opened.
  bool OpenKey(std::string_view path, bool can_create);
  bool KeyExists(std::string_view path) const;
  // Section name of the opened key, empty while none is open.
  const std::string& CurrentKey() const { return current_; }

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view default_value) const;
  int ReadInteger(std::string_view section, std::string_view ident, int default_value) const;
  bool ReadBool(std::string_view section, std::string_view ident, bool default_value) const;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);

 private:
  std::string KeySection(std::string_view path) const;
  std::string SubkeySection(std::string_view section) const;

  std::uint32_t access_;
  std::uint32_t root_ = HKEY_CURRENT_USER;
  std::string current_;
};

}  // namespace os
