/*
 * Stores named settings in an INI file or under a registry key, chosen by the path type. The
 * setters only record a change and raise refresh_; each read or write first calls OpenStorage,
 * which rebuilds the backing object if that flag is set. Afterwards exactly one of ini_ and
 * registry_ exists, and the call is passed on to it.
 */
#include "ui/reg_ini_file.h"

#include "ui/program_info.h"

namespace ui {

// kRights is indexed by TVnRegAccessKey, so its order must follow that enum. Rights overlap and
// are joined by OR: 0x20019 with 0x20006 gives 0x2001F.
std::uint32_t RegAccessMask(TVnRegAccess access) {
  static const std::uint32_t kRights[] = {0x1,     0x2,     0x4,     0x8,     0x10,
                                          0x20,    0x20019, 0x20006, 0x20019, 0xF003F};
  std::uint32_t mask = 0;
  for (int k = keyQueryValue; k <= keyAllAccess; ++k)
    if (access & (1u << k)) mask |= kRights[k];
  return mask;
}

TVnRegIniFile::TVnRegIniFile(rtl::TComponent* owner) : rtl::TComponent(owner) {}
TVnRegIniFile::~TVnRegIniFile() = default;

void TVnRegIniFile::SetPath(const std::string& value) {
  // An equal value keeps the open storage. The comparison is exact, so a change of letter case
  // counts as a change.
  if (value == path_) return;
  path_ = value;
  refresh_ = true;
}

void TVnRegIniFile::SetPathType(TVnPathType value) {
  if (value == path_type_) return;
  path_type_ = value;
  refresh_ = true;
}

void TVnRegIniFile::SetRegKey(TVnRegKey value) {
  if (value == reg_key_) return;
  reg_key_ = value;
  refresh_ = true;
}

void TVnRegIniFile::SetRegAccess(TVnRegAccess value) {
  if (value == reg_access_) return;
  reg_access_ = value;
  refresh_ = true;
}

void TVnRegIniFile::OpenStorage() {
  if (refresh_) {
    // Both are dropped because the path type may have changed, and the read and write methods
    // choose by whether registry_ is set.
    ini_.reset();
    registry_.reset();
    std::string working = path_;
    if (path_type_ == ptRegistry) {
      if (working.empty()) {
        std::string title = ApplicationTitle();
        working = "\\Software\\Temp\\" +
                  (!title.empty() ? title : BaseNameWithoutExt(ProgramFileName()));
      }
      registry_ = std::make_unique<TRegistryIniFile>(RegAccessMask(reg_access_));
      // Adds the enum position to the first root, so TVnRegKey must keep the order of the root key
      // constants.
      registry_->SetRootKey(HKEY_CLASSES_ROOT + static_cast<std::uint32_t>(reg_key_));
      registry_->OpenKey(working, true);  // a failure leaves reads at their defaults
    } else {
      if (working.empty()) working = ChangeFileExt(ProgramFileName(), ".ini");
      ini_ = std::make_unique<TIniFile>(working);
    }
    // A default path becomes the stored one, so path_ is no longer empty and a later change of
    // path type keeps it.
    path_ = working;
    ++builds_;
  }
  // Cleared last: if building throws, the flag stays set and the next call tries again.
  refresh_ = false;
}

bool TVnRegIniFile::ReadBool(std::string_view section, std::string_view ident,
                             bool default_value) {
  OpenStorage();
  return registry_ ? registry_->ReadBool(section, ident, default_value)
                   : ini_->ReadBool(section, ident, default_value);
}

void TVnRegIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  OpenStorage();
  if (registry_) registry_->WriteBool(section, ident, value);
  else ini_->WriteBool(section, ident, value);
}

int TVnRegIniFile::ReadInteger(std::string_view section, std::string_view ident,
                               int default_value) {
  OpenStorage();
  return registry_ ? registry_->ReadInteger(section, ident, default_value)
                   : ini_->ReadInteger(section, ident, default_value);
}

void TVnRegIniFile::WriteInteger(std::string_view section, std::string_view ident,
                                 int value) {
  OpenStorage();
  if (registry_) registry_->WriteInteger(section, ident, value);
  else ini_->WriteInteger(section, ident, value);
}

std::string TVnRegIniFile::ReadString(std::string_view section, std::string_view ident,
                                      std::string_view default_value) {
  OpenStorage();
  return registry_ ? registry_->ReadString(section, ident, default_value)
                   : ini_->ReadString(section, ident, default_value);
}

}  // namespace ui
