/*
 * Keeps registry-like keys as sections of one INI file and reads or writes values in them. A path
 * is normalised and joined to the root name to form a section name; OpenKey stores that name in
 * current_, and later reads and writes add their subkey to it. The typed calls go through the
 * string calls. The file is searched again at each key check, so keys added by others in the
 * meantime are seen.
 */
#include "platform/os/registry_ini.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/rtl/ansi_case.h"

namespace os {
namespace {

// The order must follow the HKEY_ constants, because RootKeyName uses the distance from the first
// as index: 0x80000001 gives 1, HKEY_CURRENT_USER.
const char* const kRootNames[] = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",      "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is passed over in favour of HOME.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/ferrovane";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/ferrovane";
}

void MakeFolders(const std::string& folder) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    // For /a/b this makes /a and then /a/b, parents first. mkdir fails for a folder that exists,
    // so its result is not used.
    if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0700);
  }
}

// "a\\b\" -> "a\b": separators collapsed, no leading or trailing one.
std::string NormalisePath(std::string_view path) {
  std::string out;
  for (char c : path) {
    // Both slashes separate, so /Software//Temp/ becomes Software\Temp.
    char d = c == '/' ? '\\' : c;
    if (d == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += d;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool SectionExists(const std::string& section) {
  std::ifstream in(RegistryFileName(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // getline removes the line feed alone, and the carriage return would hide the closing bracket.
    // A file that cannot be opened yields no lines and so no section.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']' &&
        rtl::SameText(std::string_view(line).substr(1, line.size() - 2), section))
      return true;
  }
  return false;
}

}  // namespace

std::string RootKeyName(std::uint32_t root) {
  if (root < HKEY_CLASSES_ROOT || root > HKEY_DYN_DATA) return "";
  return kRootNames[root - HKEY_CLASSES_ROOT];
}

std::string RegistryFileName() { return ConfigFolder() + "/registry.ini"; }

std::string TRegistryIniFile::KeySection(std::string_view path) const {
  std::string root = RootKeyName(root_);
  std::string rest = NormalisePath(path);
  // An unknown root gives an empty name, which KeyExists and OpenKey take as failure.
  if (root.empty()) return "";
  return rest.empty() ? root : root + "\\" + rest;
}

std::string TRegistryIniFile::SubkeySection(std::string_view section) const {
  std::string sub = NormalisePath(section);
  // With no key open, the subkey is taken directly below the root.
  if (current_.empty()) return KeySection(sub);
  return sub.empty() ? current_ : current_ + "\\" + sub;
}

bool TRegistryIniFile::KeyExists(std::string_view path) const {
  std::string section = KeySection(path);
  return !section.empty() && SectionExists(section);
}

bool TRegistryIniFile::OpenKey(std::string_view path, bool can_create) {
  std::string section = KeySection(path);
  if (section.empty()) return false;
  if (!SectionExists(section)) {
    if (!can_create) return false;
    try {
      MakeFolders(ConfigFolder());
      // A key is created by writing its header; a placeholder entry is needed
      // because the INI writer creates sections through an entry.
      std::vector<std::string> lines;
      {
        std::ifstream in(RegistryFileName(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          lines.push_back(line);
        }
      }
      // Opening with trunc empties the file, so the old lines have to be in memory by now. They
      // are written back in order, with the new header last.
      std::ofstream out(RegistryFileName(), std::ios::binary | std::ios::trunc);
      if (!out) return false;
      for (const std::string& l : lines) out << l << "\r\n";
      out << "[" << section << "]\r\n";
      if (!out) return false;
    } catch (const rtl::Exception&) {
      return false;
    }
  }
  // Reached on success alone, so a failed open leaves the earlier key current. The stored name
  // includes the root, so a later SetRootKey does not move it.
  current_ = section;
  return true;
}

std::string TRegistryIniFile::ReadString(std::string_view section, std::string_view ident,
                                         std::string_view default_value) const {
  return TIniFile(RegistryFileName()).ReadString(SubkeySection(section), ident, default_value);
}

int TRegistryIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                  int default_value) const {
  return IniTextToInteger(ReadString(section, ident, ""), default_value);
}

bool TRegistryIniFile::ReadBool(std::string_view section, std::string_view ident,
                                bool default_value) const {
  // Any number other than 0 reads as true.
  return ReadInteger(section, ident, default_value ? 1 : 0) != 0;
}

void TRegistryIniFile::WriteString(std::string_view section, std::string_view ident,
                                   std::string_view value) {
  // Values can be written without OpenKey having made the folder, so it is made here first.
  MakeFolders(ConfigFolder());
  TIniFile(RegistryFileName()).WriteString(SubkeySection(section), ident, value);
}

void TRegistryIniFile::WriteInteger(std::string_view section, std::string_view ident,
                                    int value) {
  WriteString(section, ident, std::to_string(value));
}

void TRegistryIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

}  // namespace os
