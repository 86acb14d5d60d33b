// TVnRegIniFile: a non-visual component that reads and writes named settings in
// an INI file (PathType ptIniFile) or under a key of the registry stand-in
// (ptRegistry).  Any effective change of Path, PathType, RegKey or RegAccess marks
// the storage object for rebuilding; the next read or write builds it afresh
// (OpenStorage) and stores the path actually used back into Path.  The store
// reports nothing itself: missing values give the caller's default, and a refused
// INI write raises EIniFileException "Unable to write to <file>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/component.h"
#include "platform/os/ini_file.h"
#include "platform/os/registry_ini.h"

namespace ui {

// The store's INI files and registry stand-in are the platform's.
using os::EIniFileException;
using os::TIniFile;
using os::TRegistryIniFile;
using os::HKEY_CLASSES_ROOT;
using os::HKEY_CURRENT_USER;
using os::HKEY_LOCAL_MACHINE;

enum TVnPathType { ptIniFile, ptRegistry };
enum TVnRegKey {
  hkeyClassesRoot,
  hkeyCurrentUser,
  hkeyLocalMachine,
  hkeyUsers,
  hkeyPerformanceData,
  hkeyCurrentConfig,
  hkeyDynData
};
enum TVnRegAccessKey {
  keyQueryValue,
  keySetValue,
  keyCreateSubKey,
  keyEnumerateSubKeys,
  keyNotify,
  keyCreateLink,
  keyRead,
  keyWrite,
  keyExecute,
  keyAllAccess
};
// A set of TVnRegAccessKey, one bit per element.
using TVnRegAccess = std::uint32_t;
constexpr TVnRegAccess RegAccessOf(TVnRegAccessKey k) { return 1u << k; }
// The access mask that a set asks for.
std::uint32_t RegAccessMask(TVnRegAccess access);

class TVnRegIniFile : public rtl::TComponent {
 public:
  explicit TVnRegIniFile(rtl::TComponent* owner);
  ~TVnRegIniFile() override;
  std::string ClassName() const override { return "TVnRegIniFile"; }

  const std::string& Path() const { return path_; }
  void SetPath(const std::string& value);
  TVnPathType PathType() const { return path_type_; }
  void SetPathType(TVnPathType value);
  TVnRegKey RegKey() const { return reg_key_; }
  void SetRegKey(TVnRegKey value);
  TVnRegAccess RegAccess() const { return reg_access_; }
  void SetRegAccess(TVnRegAccess value);

  bool ReadBool(std::string_view section, std::string_view ident, bool default_value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);
  int ReadInteger(std::string_view section, std::string_view ident, int default_value);
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view default_value);

  // How often a storage object has been built (for callers that watch reuse).
  int StorageBuildCount() const { return builds_; }
  // The registry object while PathType is ptRegistry and storage is open.
  const TRegistryIniFile* Registry() const { return registry_.get(); }

 private:
  void OpenStorage();

  std::string path_;
  TVnPathType path_type_ = ptIniFile;
  TVnRegKey reg_key_ = hkeyCurrentUser;
  TVnRegAccess reg_access_ = RegAccessOf(keyAllAccess);
  bool refresh_ = true;
  std::unique_ptr<TIniFile> ini_;
  std::unique_ptr<TRegistryIniFile> registry_;
  int builds_ = 0;
};

}  // namespace ui
