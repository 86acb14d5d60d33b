/*
 * Maps a table extension selector to the string in the settings object that holds it, so one
 * routine serves both reading and changing a setting.
 */
#include "db/engine/core/engine_settings.h"

namespace tarn {

// The const overload casts away const and calls this, so the body must not modify a member.
std::string& TEngineSettings::Extension(TTableExtension which) {
  switch (which) {
    case TTableExtension::Data: return TableDataExtension;
    case TTableExtension::Index: return TableIndexExtension;
    case TTableExtension::Blob: return TableBlobExtension;
    case TTableExtension::DataBackup: return TableDataBackupExtension;
    case TTableExtension::IndexBackup: return TableIndexBackupExtension;
    case TTableExtension::BlobBackup: return TableBlobBackupExtension;
    case TTableExtension::DataUpgrade: return TableDataUpgradeExtension;
    case TTableExtension::IndexUpgrade: return TableIndexUpgradeExtension;
    case TTableExtension::BlobUpgrade: return TableBlobUpgradeExtension;
    case TTableExtension::DataTemp: return TableDataTempExtension;
    case TTableExtension::IndexTemp: return TableIndexTempExtension;
    case TTableExtension::BlobTemp: return TableBlobTempExtension;
  }
  // Reached only by a value outside the enumerators 0 to 11, such as a cast 12; a write through
  // the result then changes the data extension.
  return TableDataExtension;
}

}  // namespace tarn
